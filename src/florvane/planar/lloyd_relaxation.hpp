#pragma once

#include <Eigen/Core>
#include <vector>

namespace florvane {

/// Moves the rows of `points`, but for the `fixed` ones, towards the centroids of their Voronoi cells in the domain
/// (`V`, `F`). More than 10 Lloyd iterations are followed by as many quasi-Newton ones. Only x and y change, and
/// nothing does in a domain without triangles.
void lloyd_relaxation(Eigen::MatrixXd& points, const std::vector<int>& fixed, int iterations, const Eigen::MatrixXd& V,
                      const Eigen::MatrixXi& F);

/// The same within the bounding rectangle of the points.
void lloyd_relaxation(Eigen::MatrixXd& points, const std::vector<int>& fixed, int iterations);

}  // namespace florvane
