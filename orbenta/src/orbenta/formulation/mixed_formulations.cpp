/*
 * Computes the element blocks of mixed formulations for Stokes flow, incompressible elasticity and
 * the bilaplacian. Coupling blocks pair a scalar basis i with a main basis j and return one entry
 * per main component, while the other blocks pair bases of a single field.
 */
#include "orbenta/formulation/mixed_formulations.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "orbenta/formulation/integrals.hpp"

namespace orbenta {

PointVector<double> DivergenceCoupling::assemble(const ElementAssemblyValues& psi, const ElementAssemblyValues& phi,
                                                 int i, int j, const Eigen::VectorXd& da) const {
  // The divergence of φ_j times unit vector c is ∂φ_j/∂x_c, so one product yields all components.
  // At a single point with weight 0.5, ψ = 1 and gradient (2, 3), the result is (−1, −1.5).
  return -phi.basis_data[j].physical_gradients.transpose().lazyProduct(psi.basis_data[i].values.cwiseProduct(da));
}

void StokesVelocity::set_parameters(const nlohmann::json& params) {
  set_size(read_size(params));
  viscosity_ = params.value("viscosity", viscosity_);
}

LocalBlock StokesVelocity::assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const {
  // Velocity components do not couple to each other, so the scalar Laplacian entry is repeated
  // along the diagonal.
  return viscosity_ * Laplacian().assemble(vals, i, j, da).value() * LocalBlock::Identity(size(), size());
}

PointVector<double> StokesVelocity::compute_rhs(const PointVector<PointScalar2>& u) const {
  return u.unaryExpr([&](const PointScalar2& component) { return viscosity_ * component.hessian.trace(); });
}

Eigen::MatrixXd StokesVelocity::compute_scalar_value(const ElementAssemblyValues& vals, const Coefficients& fun) const {
  return vals.field_values(fun, size()).rowwise().norm();
}

Eigen::MatrixXd StokesVelocity::compute_tensor_value(const ElementAssemblyValues& vals, const Coefficients& fun) const {
  return vals.field_values(fun, size());
}

LocalBlock IncompressibleLinearElasticityDispacement::assemble(const ElementAssemblyValues& vals, int i, int j,
                                                               const Eigen::VectorXd& da) const {
  // Leaves out the λ G that `LinearElasticity::assemble` adds, or the pressure blocks would count
  // that term twice.
  return shear_block(gradient_products(vals.basis_data[i], vals.basis_data[j], da)).topLeftCorner(size(), size());
}

LocalBlock IncompressibleLinearElasticityPressure::assemble(const ElementAssemblyValues& vals, int i, int j,
                                                            const Eigen::VectorXd& da) const {
  if (lambda_ == 0) throw std::invalid_argument("[IncompressibleLinearElasticity] \"lambda\" or \"nu\" must not be 0");
  // The sign matches `DivergenceCoupling`: the pressure equation then gives p = −λ div u, and −∫ p
  // div v restores λ ∫ div u div v.
  return Mass::assemble(vals, i, j, da) / -lambda_;
}

PointVector<double> BilaplacianMixed::assemble(const ElementAssemblyValues& psi, const ElementAssemblyValues& phi,
                                               int i, int j, const Eigen::VectorXd& da) const {
  // The trace of the gradient products is ∫ ∇ψ·∇φ. The main field is scalar, hence a single entry.
  return PointVector<double>::Constant(1, gradient_products(psi.basis_data[i], phi.basis_data[j], da).trace());
}

}  // namespace orbenta
