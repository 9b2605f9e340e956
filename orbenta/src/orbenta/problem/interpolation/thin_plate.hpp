#pragma once

#include <Eigen/Core>
#include <cmath>

// Thin-plate splines in the plane at the size of a camera frame, where the n x n matrix would not fit in memory.
// Centres and points are finite and n x 2; weights and values have one row per centre and any number of columns.

namespace orbenta {

/// φ = r² ln r, from r².
inline double thin_plate_kernel(double r2) { return r2 < 1e-20 ? 0 : r2 * std::log(r2) / 2; }

/// Σ wᵢ φ(|x − cᵢ|) at every point x, exact to rounding and the same on any number of threads.
Eigen::MatrixXd thin_plate_sum(const Eigen::MatrixXd& centers, const Eigen::MatrixXd& weights,
                               const Eigen::MatrixXd& points);

/// The weights whose sum takes `values` at the centres, found by iteration. The caller checks that they do.
Eigen::MatrixXd thin_plate_weights(const Eigen::MatrixXd& centers, const Eigen::MatrixXd& values);

}  // namespace orbenta
