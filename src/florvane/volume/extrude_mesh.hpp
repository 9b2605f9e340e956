#pragma once

#include <Eigen/Core>

#include "geometry/tetrahedralize.hpp"

namespace florvane {

/// A slab of tetrahedra between a triangle mesh that fills its bounding rectangle and that rectangle moved by `depth`
/// along z. The mesh is flattened to its mean z, or lies at 0 if `V` has two columns. Prints "n = " and its number of
/// vertices. Throws if there is no such slab, or if it is so thin that its elements would not fit in memory.
geometry::TetMesh extrude_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double depth);

}  // namespace florvane
