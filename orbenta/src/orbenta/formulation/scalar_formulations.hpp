#pragma once

#include "orbenta/formulation/LocalAssembler.hpp"

namespace orbenta {

/// ∫ ∇u·∇v
class Laplacian final : public LinearLocalAssembler, public FundamentalSolution {
 public:
  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
  PointVector<double> compute_rhs(const PointVector<PointScalar2>& u) const override;
  PointScalar1 kernel(int dim, const PointScalar1& r) const override;
};

/// ∫ ∇u·∇v − k² ∫ u v
class Helmholtz final : public LinearLocalAssembler, public FundamentalSolution {
 public:
  /// Reads the wave number "k", which keeps its last value when absent.
  void set_parameters(const nlohmann::json& params) override;

  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
  bool reads_values() const override { return true; }
  PointVector<double> compute_rhs(const PointVector<PointScalar2>& u) const override;

  /// The real part of the outgoing wave.
  PointScalar1 kernel(int dim, const PointScalar1& r) const override;

 private:
  double k_ = 1;
};

/// ∫ u·v for a field of `size` components.
class Mass : public LinearLocalAssembler {
 public:
  using LinearLocalAssembler::LinearLocalAssembler;

  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
  bool reads_values() const override { return true; }
};

}  // namespace orbenta
