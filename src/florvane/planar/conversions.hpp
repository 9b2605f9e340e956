#pragma once

#include <Eigen/Core>

#include "geometry/IndexedMesh.hpp"

namespace florvane {

/// A mesh of the vertices `V` (n x 2 gets z = 0, or n x 3), the triangles or quads `F` and the tetrahedra `T`.
/// Throws std::runtime_error unless `F` has three or four columns and `T` has four columns or no rows.
geometry::IndexedMesh to_geogram_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                      const Eigen::MatrixXi& T = {});

/// The reverse, for triangles and tetrahedra: `V` becomes n x 3, `F` m x 3 and `T` k x 4.
void from_geogram_mesh(const geometry::IndexedMesh& mesh, Eigen::MatrixXd& V, Eigen::MatrixXi& F, Eigen::MatrixXi& T);

}  // namespace florvane
