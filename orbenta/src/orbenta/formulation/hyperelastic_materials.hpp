#pragma once

#include <vector>

#include "orbenta/formulation/HyperelasticMaterial.hpp"
#include "orbenta/formulation/material_parameters.hpp"

// In the formulas J = det F, and d is the dimension.

namespace orbenta {

/// ψ = μ/2 (tr FᵀF − d − 2 ln J) + λ/2 (ln J)²
class NeoHookeanElasticity final : public DifferentiatedMaterial<NeoHookeanElasticity> {
 public:
  void set_parameters(const nlohmann::json& params) override;
  void set_lambda_mu(double lambda, double mu) { lame_ = {lambda, mu}; }

  template <class T, int Dim>
  T density(const Eigen::Matrix<T, Dim, Dim>& F) const;

 private:
  LameParameters lame_;
};

/// ψ = ½ E : D : E with the Green strain E = ½ (FᵀF − I). The stiffness D is zero until the parameters are set.
class SaintVenantElasticity final : public DifferentiatedMaterial<SaintVenantElasticity> {
 public:
  /// Also sets the stiffness to zero.
  void set_size(int size) override;
  void set_parameters(const nlohmann::json& params) override;

  template <class T, int Dim>
  T density(const Eigen::Matrix<T, Dim, Dim>& F) const;

 private:
  ElasticityTensor elasticity_tensor_;
};

/// ψ = Σ_n 2μ_n/α_n² (Σ_k λ_k^α_n − d) + Σ_n (J − 1)^(2n+2) / D_n, where λ_k are the principal stretches of
/// J^(−1/d) F and n counts from 0.
class OgdenElasticity final : public DifferentiatedMaterial<OgdenElasticity> {
 public:
  /// Reads "alphas", "mus" and "Ds", each of which keeps its last value when absent. "E" and "nu" play no part.
  /// Throws `std::invalid_argument` when there are fewer "mus" than "alphas".
  void set_parameters(const nlohmann::json& params) override;

  /// Empty: this material has no manufactured loads.
  PointVector<double> compute_rhs(const PointVector<PointScalar2>& /*u*/) const override { return {}; }

  template <class T, int Dim>
  T density(const Eigen::Matrix<T, Dim, Dim>& F) const;

 private:
  std::vector<double> alphas_ = {1};
  std::vector<double> mus_ = {1};
  std::vector<double> Ds_ = {1};
};

extern template class DifferentiatedMaterial<NeoHookeanElasticity>;
extern template class DifferentiatedMaterial<SaintVenantElasticity>;
extern template class DifferentiatedMaterial<OgdenElasticity>;

}  // namespace orbenta
