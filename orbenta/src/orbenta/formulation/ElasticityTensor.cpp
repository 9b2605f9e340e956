/*
 * Fills the Voigt matrix of a linear elastic material from different sets of constants. The
 * dimension chosen in `resize` fixes the layout, and each setter then replaces the whole upper
 * triangle, which is the part the accessors read. Input that does not fit the dimension is
 * rejected before an entry is changed.
 */
#include "orbenta/formulation/ElasticityTensor.hpp"

#include <stdexcept>
#include <string>

#include "orbenta/formulation/material_parameters.hpp"

namespace orbenta {

void ElasticityTensor::resize(int size) {
  size_ = size;
  const int n = size == 2 ? 3 : 6;
  stiffness_.setZero(n, n);
}

void ElasticityTensor::set_from_entries(const std::vector<double>& entries) {
  const Eigen::Index n = stiffness_.rows();
  // Surplus entries are ignored. In the plane n is 3, and the 6 entries go to (0,0), (0,1), (0,2),
  // (1,1), (1,2) and (2,2) in that order.
  if (const Eigen::Index needed = n * (n + 1) / 2; std::ssize(entries) < needed) {
    throw std::invalid_argument("[params] \"elasticity_tensor\" needs " + std::to_string(needed) + " entries");
  }
  auto entry = entries.begin();
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) stiffness_(i, j) = *entry++;
  }
}

void ElasticityTensor::set_from_lambda_mu(double lambda, double mu) {
  stiffness_.setZero();
  stiffness_.topLeftCorner(size_, size_).setConstant(lambda);
  // Shear strains arrive doubled, so their diagonal entries take mu instead of 2 mu. With lambda =
  // 1 and mu = 2 in the plane, the diagonal is (5, 5, 2).
  for (int k = 0; k < stiffness_.rows(); ++k) stiffness_(k, k) += k < size_ ? 2 * mu : mu;
}

void ElasticityTensor::set_from_young_poisson(double young, double nu) {
  set_from_lambda_mu(convert_to_lambda(size_ == 3, young, nu), convert_to_mu(young, nu));
}

void ElasticityTensor::set_orthotropic(double Ex, double Ey, double Ez, double nu_yx, double nu_zx, double nu_zy,
                                       double mu_yz, double mu_xz, double mu_xy) {
  require_size(3);
  stiffness_.setZero();
  stiffness_.diagonal() << 1 / Ex, 1 / Ey, 1 / Ez, 1 / mu_yz, 1 / mu_xz, 1 / mu_xy;
  stiffness_(0, 1) = -nu_yx / Ey;
  stiffness_(0, 2) = -nu_zx / Ez;
  stiffness_(1, 2) = -nu_zy / Ez;
}

void ElasticityTensor::set_orthotropic(double Ex, double Ey, double nu_yx, double mu_xy) {
  require_size(2);
  set_from_entries({1 / Ex, -nu_yx / Ey, 0, 1 / Ey, 0, 1 / mu_xy});
}

void ElasticityTensor::require_size(int size) const {
  if (size != size_) throw std::invalid_argument("[ElasticityTensor] these constants are for another dimension");
}

}  // namespace orbenta
