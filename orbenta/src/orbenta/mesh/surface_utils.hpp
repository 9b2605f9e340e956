#pragma once

#include <Eigen/Core>

// Triangle surfaces in space: `V` is n x 3, `F` is m x 3. A closed surface is outward when its triangles wind
// counter-clockwise seen from outside.

namespace orbenta {

/// The enclosed volume, positive for an outward surface.
double signed_volume(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

/// Reverses every triangle if the enclosed volume does not have the requested sign.
void orient_closed_surface(const Eigen::MatrixXd& V, Eigen::MatrixXi& F, bool positive = true);

/// The squared distance of each row of `queries` to a closed outward surface, negative inside.
/// An inward surface has no inside.
Eigen::VectorXd signed_squared_distances(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                         const Eigen::MatrixXd& queries);

struct TetrahedralFan {
  Eigen::MatrixXd vertices;    ///< `V`, then the kernel point.
  Eigen::MatrixXi triangles;   ///< `F`.
  Eigen::MatrixXi tetrahedra;  ///< Per triangle the kernel point, then its corners: positive if the surface is outward.
};

/// Fills a closed surface with one tetrahedron per triangle. All of it must be visible from `kernel`.
TetrahedralFan tertrahedralize_star_shaped_surface(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                                   const Eigen::RowVector3d& kernel);

struct SurfaceSamples {
  Eigen::MatrixXd points, normals;  ///< One row per sample; the normals have length 1.
};

/// Spreads `n_samples` points evenly over a surface, as the sites of a centroidal Voronoi tessellation. Both counts
/// are run as Lloyd steps. The result is repeatable. Throws `std::invalid_argument` for a surface without area.
SurfaceSamples sample_surface(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int n_samples,
                              int lloyd_iterations = 10, int newton_iterations = 10);

}  // namespace orbenta
