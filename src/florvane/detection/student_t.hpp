#pragma once

#include <Eigen/Core>

namespace student_t {

/// P(T <= x) for Student's t with `v` degrees of freedom, which need not be whole. NaN if x is NaN or v is not
/// positive.
double tcdf(double x, double v);

/// The same, entry by entry in column-major order. The result has the smaller number of rows and of columns.
Eigen::MatrixXd tcdf(const Eigen::MatrixXd& x, const Eigen::MatrixXd& v);

/// The x with P(T > x) = `level`, for a level between 0 and 1 and positive `v`.
double critical_value(double level, double v);

}  // namespace student_t
