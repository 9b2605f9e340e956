#pragma once

#include <Eigen/Core>

#include "orbenta/formulation/ElasticMaterial.hpp"

namespace orbenta {

/// A material that stores the energy ψ(F) per unit of rest volume, where F = I + ∇u.
///
/// F is affine in an element's unknowns, so the element's gradient and Hessian follow from the derivatives of ψ by the
/// 4 or 9 entries of F. Local unknown `i * size + d` is component d of local basis i. Where ψ is not defined, as on an
/// inverted element, the results are not finite and nothing is thrown: load stepping relies on that.
class HyperelasticMaterial : public LocalAssembler, public ElasticMaterial {
 public:
  HyperelasticMaterial() : LocalAssembler(2) {}

  void set_parameters(const nlohmann::json& params) override;

  virtual double energy_density(const MatrixNd& grad_u) const = 0;

  /// ∂²ψ/∂F², the derivative of `stress`.
  virtual Tangent tangent(const MatrixNd& grad_u) const = 0;

  double compute_energy(const ElementAssemblyValues& vals, const Coefficients& displacement,
                        const Eigen::VectorXd& da) const;

  /// Writes the gradient of the element's energy.
  void assemble(const ElementAssemblyValues& vals, const Coefficients& displacement, const Eigen::VectorXd& da,
                Eigen::Ref<Eigen::VectorXd> gradient) const;

  /// Writes the Hessian of the element's energy.
  void assemble_grad(const ElementAssemblyValues& vals, const Coefficients& displacement, const Eigen::VectorXd& da,
                     Eigen::Ref<Eigen::MatrixXd> hessian) const;

  PointVector<double> compute_rhs(const PointVector<PointScalar2>& u) const override;
};

/// Derives the stress and the tangent from `Material::density(F)`, a template over scalar and dimension.
/// Defined beside the densities, in hyperelastic_materials.cpp.
template <class Material>
class DifferentiatedMaterial : public HyperelasticMaterial {
 public:
  double energy_density(const MatrixNd& grad_u) const final;
  MatrixNd stress(const MatrixNd& grad_u) const final;
  Tangent tangent(const MatrixNd& grad_u) const final;

 private:
  /// ψ in the scalar type T, whose variables are the entries of F.
  template <class T, int Dim>
  T evaluate(const MatrixNd& grad_u) const;
};

}  // namespace orbenta
