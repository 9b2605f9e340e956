#pragma once

#include <Eigen/Core>

namespace orbenta {

/// The X with C X = D that minimises |A X - B|, column by column. C may have no rows, or rows that depend on each
/// other.
///
/// Where A can hardly tell its columns apart, X stays small, and leaves all it can to those after the first
/// `n_reluctant`. What those columns alone can match is therefore matched to rounding.
Eigen::MatrixXd constrained_least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const Eigen::MatrixXd& C,
                                          const Eigen::MatrixXd& D, Eigen::Index n_reluctant);

}  // namespace orbenta
