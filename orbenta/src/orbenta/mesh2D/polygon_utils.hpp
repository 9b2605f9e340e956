#pragma once

#include <Eigen/Core>
#include <optional>
#include <vector>

// A polygon is an n x 2 matrix of its corners in order, the first one not repeated.

namespace orbenta {

/// What a convex polygon has in the closed half-plane to the left of the line from `q1` to `q2`.
Eigen::MatrixXd clip_polygon_by_half_plane(const Eigen::MatrixXd& polygon, const Eigen::RowVector2d& q1,
                                           const Eigen::RowVector2d& q2);

/// The convex region from which all of a counter-clockwise polygon is visible. It may be empty or degenerate.
Eigen::MatrixXd compute_visibility_kernel(const Eigen::MatrixXd& polygon);

/// The mean of the corners of the kernel, or nothing if the polygon is not star-shaped or is clockwise.
std::optional<Eigen::RowVector2d> is_star_shaped(const Eigen::MatrixXd& polygon);

/// The polygon grown by `eps` with squared-off corners, on a grid of 2^-23. Empty if nothing is left of it.
Eigen::MatrixXd offset_polygon(const Eigen::MatrixXd& polygon, double eps);

/// Sets one flag per row of `queries` and returns how many are inside.
int is_inside(const Eigen::MatrixXd& polygon, const Eigen::MatrixXd& queries, std::vector<bool>& inside);

/// `n_samples` points evenly spaced along the boundary, the first in the middle of the longest edge.
/// The polygon may have any number of columns.
Eigen::MatrixXd sample_polygon(const Eigen::MatrixXd& polygon, int n_samples);

}  // namespace orbenta
