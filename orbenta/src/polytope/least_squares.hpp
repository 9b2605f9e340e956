#pragma once

#include <Eigen/Core>

namespace orbenta {

/// The shortest X that minimises |A X - B|, column by column. Directions that A hardly sees are left out.
Eigen::MatrixXd least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B);

/// The same among the X with C X = D. The rows of C may depend on each other.
Eigen::MatrixXd constrained_least_squares(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const Eigen::MatrixXd& C,
                                          const Eigen::MatrixXd& D);

}  // namespace orbenta
