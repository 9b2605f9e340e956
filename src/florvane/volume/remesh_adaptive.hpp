#pragma once

#include <Eigen/Core>

#include <string>

#include "florvane/volume/MmgOptions.hpp"
#include "geometry/mesh_polygon.hpp"
#include "geometry/tetrahedralize.hpp"

// Remeshing towards `sizes`, one target edge length per row of `V`. The sizes are first clamped to [hmin, hmax], and
// lowered until they grow by at most the factor `hgrad` from one element to the next. Both functions throw when they
// fail, and when the result would not fit in memory for an analysis in the material `formulation`.

namespace florvane {

/// A new mesh of the outline of the triangles `F`.
geometry::TriangleMesh remesh_adaptive_2d(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                          const Eigen::VectorXd& sizes, const MmgOptions& options,
                                          const std::string& formulation);

/// About how many tetrahedra `remesh_adaptive_3d` will make of a slab `thickness` deep under the triangles `F`, whose
/// vertices want the sizes `sizes` on the top face. Under each triangle the size grows with the depth as fast as the
/// gradation allows, up to the largest size at the bottom. Cheap enough to ask before the slab is meshed.
double expected_slab_tetrahedra(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXd& sizes,
                                double thickness, double hgrad);

/// A refinement of the tetrahedra `T`.
geometry::TetMesh remesh_adaptive_3d(const Eigen::MatrixXd& V, const Eigen::MatrixXi& T, const Eigen::VectorXd& sizes,
                                     const MmgOptions& options, const std::string& formulation);

}  // namespace florvane
