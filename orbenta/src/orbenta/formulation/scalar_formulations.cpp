/*
 * Computes element matrix blocks, right-hand sides and fundamental solutions for scalar operators.
 * The Helmholtz block is the Laplacian block minus k² times the mass block, so a change to either
 * of those reaches it too. `compute_rhs` works pointwise on the value and second derivatives of a
 * given u.
 */
#include "orbenta/formulation/scalar_formulations.hpp"

#include <nlohmann/json.hpp>
#include <numbers>

#include "orbenta/formulation/bessel.hpp"
#include "orbenta/formulation/integrals.hpp"

namespace orbenta {

using std::numbers::pi;

LocalBlock Laplacian::assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const {
  return LocalBlock::Constant(1, 1, gradient_products(vals.basis_data[i], vals.basis_data[j], da).trace());
}

PointVector<double> Laplacian::compute_rhs(const PointVector<PointScalar2>& u) const {
  return PointVector<double>::Constant(1, u(0).hessian.trace());
}

PointScalar1 Laplacian::kernel(int dim, const PointScalar1& r) const {
  if (dim == 2) return log(r) * (-1 / (2 * pi));
  if (dim == 3) return inverse(4 * pi * r);
  return 0.0;
}

void Helmholtz::set_parameters(const nlohmann::json& params) { k_ = params.value("k", k_); }

LocalBlock Helmholtz::assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const {
  return Laplacian().assemble(vals, i, j, da) - k_ * k_ * Mass().assemble(vals, i, j, da);
}

PointVector<double> Helmholtz::compute_rhs(const PointVector<PointScalar2>& u) const {
  // Opposite in sign to the weak form: integration by parts turns −(Δu + k²u)v into ∇u·∇v − k²uv.
  return PointVector<double>::Constant(1, u(0).hessian.trace() + k_ * k_ * u(0).value);
}

PointScalar1 Helmholtz::kernel(int dim, const PointScalar1& r) const {
  if (dim == 2) return -0.25 * bessel_y0(k_ * r);
  if (dim == 3) return cos(k_ * r) / (4 * pi * r);
  return 0.0;
}

LocalBlock Mass::assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const {
  // The identity leaves the components uncoupled. Helmholtz subtracts a default `Mass` block from
  // a 1 x 1 one, so that default must have one component.
  return value_product(vals.basis_data[i], vals.basis_data[j], da) * LocalBlock::Identity(size(), size());
}

}  // namespace orbenta
