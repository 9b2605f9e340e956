#pragma once

#include <Eigen/Core>

#include "orbenta/basis/AssemblyValues.hpp"

// The two integrals over an element of which every bilinear form here is made.

namespace orbenta {

/// ∫ a b
inline double value_product(const AssemblyValues& a, const AssemblyValues& b, const Eigen::VectorXd& da) {
  return a.values.cwiseProduct(b.values).dot(da);
}

/// The physical gradient at one point. In the plane its third entry is zero.
inline Eigen::Vector3d gradient_at(const AssemblyValues& basis, Eigen::Index point) {
  const Eigen::MatrixXd& gradients = basis.physical_gradients;
  return {gradients(point, 0), gradients(point, 1), gradients.cols() == 3 ? gradients(point, 2) : 0};
}

/// Entry (c, f) is ∫ ∂a/∂x_c ∂b/∂x_f.
inline Eigen::Matrix3d gradient_products(const AssemblyValues& a, const AssemblyValues& b, const Eigen::VectorXd& da) {
  Eigen::Matrix3d sum = Eigen::Matrix3d::Zero();
  for (Eigen::Index q = 0; q < da.size(); ++q)
    sum += gradient_at(a, q).lazyProduct(gradient_at(b, q).transpose()) * da(q);
  return sum;
}

}  // namespace orbenta
