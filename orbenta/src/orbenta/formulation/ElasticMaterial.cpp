/*
 * Derives point values from the stress law that a concrete material supplies. Both `compute`
 * methods go through `stress_at`, so the scalar and the tensor output rest on the same stress. The
 * two free functions need no material object: one reduces a stress to its von Mises value, the
 * other applies a tangent to second derivatives.
 */
#include "orbenta/formulation/ElasticMaterial.hpp"

#include <cmath>

namespace orbenta {

MatrixNd ElasticMaterial::stress_at(const ElementAssemblyValues& vals, const Coefficients& displacement,
                                    Eigen::Index point) const {
  return stress(vals.field_gradient(displacement, static_cast<int>(vals.mapped_points.cols()), point));
}

Eigen::MatrixXd ElasticMaterial::compute_scalar_value(const ElementAssemblyValues& vals,
                                                      const Coefficients& fun) const {
  Eigen::MatrixXd result(vals.mapped_points.rows(), 1);
  for (Eigen::Index p = 0; p < result.rows(); ++p)
    result(p) = von_mises_stress_for_stress_tensor(stress_at(vals, fun, p));
  return result;
}

Eigen::MatrixXd ElasticMaterial::compute_tensor_value(const ElementAssemblyValues& vals,
                                                      const Coefficients& fun) const {
  const Eigen::Index size = vals.mapped_points.cols();
  Eigen::MatrixXd result(vals.mapped_points.rows(), size * size);
  for (Eigen::Index p = 0; p < result.rows(); ++p) result.row(p) = stress_at(vals, fun, p).reshaped().transpose();
  return result;
}

double von_mises_stress_for_stress_tensor(const MatrixNd& stress) {
  Eigen::Matrix3d s = Eigen::Matrix3d::Zero();
  s.topLeftCorner(stress.rows(), stress.cols()) = stress;
  // The zero padding supplies the third normal stress in the plane. For diag(100, 0) the
  // differences are (100, 0, -100), and half their squared norm is 10000, which gives 100.
  const Eigen::Vector3d differences(s(0, 0) - s(1, 1), s(1, 1) - s(2, 2), s(2, 2) - s(0, 0));
  const double shear = s(0, 1) * s(1, 0) + s(2, 0) * s(2, 0) + s(2, 1) * s(2, 1);
  // The product of unequal off-diagonal entries can be negative, so the absolute value keeps the
  // root real.
  return std::sqrt(std::abs(differences.squaredNorm() / 2 + 3 * shear));
}

PointVector<double> stress_divergence(const Tangent& tangent, const PointVector<PointScalar2>& u) {
  const Eigen::Index size = u.size();
  PointVector<double> divergence = PointVector<double>::Zero(size);
  for (int k = 0; k < size; ++k) {
    for (int l = 0; l < size; ++l) {
      for (int j = 0; j < size; ++j) {
        // By the chain rule, ∂P_ik/∂x_k sums ∂P_ik/∂G_jl · ∂²u_j/∂x_k∂x_l. The segment holds that
        // derivative for every i at once. Ordering k and l means that the upper triangle of the
        // Hessian suffices.
        divergence += tangent.col(j + size * l).segment(size * k, size) * u(j).hessian(std::min(k, l), std::max(k, l));
      }
    }
  }
  return divergence;
}

}  // namespace orbenta
