#pragma once

#include <Eigen/Core>

#include "orbenta/polytope/HarmonicBases.hpp"
#include "orbenta/polytope/PolytopeBoundary.hpp"

namespace orbenta {

struct TriangleSurface {
  Eigen::MatrixXd points;
  Eigen::MatrixXi triangles;  ///< wound outward
};

/// The surface of a polyhedron, with one vertex for each kernel that it may get.
TriangleSurface kernel_surface(const PolytopeBoundary& polyhedron);

/// The centres, the collocation points, the values and the quadrature of a polyhedron that is all visible from
/// `star_center`. The centres lie outside it by `epsilon` times the cube root of its volume.
HarmonicFit sample_polyhedra(const PolytopeBoundary& polyhedron, const Eigen::RowVector3d& star_center, double epsilon,
                             int quadrature_order);

}  // namespace orbenta
