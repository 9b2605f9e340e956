#pragma once

#include <Eigen/Core>

namespace geometry {

/// The edges of `simplices` (one triangle or tetrahedron per row), each once: rows (a, b) with a < b, ascending.
Eigen::MatrixXi unique_edges(const Eigen::MatrixXi& simplices);

/// The edges that belong to exactly one of `triangles`, directed as in that triangle and ordered as `unique_edges`.
Eigen::MatrixXi border_edges(const Eigen::MatrixXi& triangles);

}  // namespace geometry
