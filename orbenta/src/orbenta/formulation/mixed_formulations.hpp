#pragma once

#include "orbenta/formulation/linear_elasticity.hpp"
#include "orbenta/formulation/scalar_formulations.hpp"

// A mixed formulation solves [A B; Bᵀ P] for a main field u and a scalar field p, and has one class for each block.

namespace orbenta {

/// The block of a field that is not coupled to itself.
class ZeroBlock : public LinearLocalAssembler {
 public:
  LocalBlock assemble(const ElementAssemblyValues&, int, int, const Eigen::VectorXd&) const override {
    return LocalBlock::Zero(1, 1);
  }
};

/// −∫ p div u
class DivergenceCoupling final : public MixedLocalAssembler {
 public:
  PointVector<double> assemble(const ElementAssemblyValues& psi, const ElementAssemblyValues& phi, int i, int j,
                               const Eigen::VectorXd& da) const override;
};

/// viscosity · ∫ ∇u : ∇v
class StokesVelocity final : public LinearLocalAssembler, public DerivedValues {
 public:
  StokesVelocity() : LinearLocalAssembler(2) {}

  /// "viscosity" keeps its last value when absent.
  void set_parameters(const nlohmann::json& params) override;

  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
  PointVector<double> compute_rhs(const PointVector<PointScalar2>& u) const override;

  /// The speed, and the velocity itself in place of a stress.
  Eigen::MatrixXd compute_scalar_value(const ElementAssemblyValues& vals, const Coefficients& fun) const override;
  Eigen::MatrixXd compute_tensor_value(const ElementAssemblyValues& vals, const Coefficients& fun) const override;

 private:
  double viscosity_ = 1;
};

using StokesMixed = DivergenceCoupling;
using StokesPressure = ZeroBlock;

/// 2μ ∫ ε(u) : ε(v). The pressure stands for the term in λ, but stresses are still those of the displacement alone.
class IncompressibleLinearElasticityDispacement final : public LinearElasticity {
 public:
  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
};

using IncompressibleLinearElasticityMixed = DivergenceCoupling;

/// −(1/λ) ∫ p q
class IncompressibleLinearElasticityPressure final : public Mass {
 public:
  void set_parameters(const nlohmann::json& params) override { lambda_ = read_lame_parameters(params).lambda; }

  /// Throws `std::invalid_argument` when λ is zero.
  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;

 private:
  double lambda_ = 1;
};

/// The main block of Δ²u = f, split in two equations of second order with the auxiliary field p = Δu.
class BilaplacianMain final : public ZeroBlock {
 public:
  /// Zero: the operator needs fourth derivatives, which `u` does not carry.
  PointVector<double> compute_rhs(const PointVector<PointScalar2>&) const override {
    return PointVector<double>::Zero(1);
  }
};

/// ∫ ∇p·∇u
class BilaplacianMixed final : public MixedLocalAssembler {
 public:
  PointVector<double> assemble(const ElementAssemblyValues& psi, const ElementAssemblyValues& phi, int i, int j,
                               const Eigen::VectorXd& da) const override;
};

using BilaplacianAux = Mass;

}  // namespace orbenta
