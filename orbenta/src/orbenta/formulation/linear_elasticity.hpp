#pragma once

#include "orbenta/formulation/ElasticMaterial.hpp"
#include "orbenta/formulation/material_parameters.hpp"

namespace orbenta {

/// Small strains of an isotropic material: σ = 2μ ε + λ tr(ε) I.
class LinearElasticity : public LinearLocalAssembler, public ElasticMaterial {
 public:
  LinearElasticity() : LinearLocalAssembler(2) {}

  void set_parameters(const nlohmann::json& params) override;
  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
  PointVector<double> compute_rhs(const PointVector<PointScalar2>& u) const override;
  MatrixNd stress(const MatrixNd& grad_u) const override;

 protected:
  /// The share of 2μ ε in the block whose `gradient_products` are `G`.
  Eigen::Matrix3d shear_block(const Eigen::Matrix3d& G) const;

 private:
  LameParameters lame_;
};

/// Small strains of a material with any symmetric stiffness. It is zero until the parameters are set.
class HookeLinearElasticity final : public LinearLocalAssembler, public ElasticMaterial {
 public:
  HookeLinearElasticity() : LinearLocalAssembler(2) {}

  /// Also sets the stiffness to zero.
  void set_size(int size) override;
  void set_parameters(const nlohmann::json& params) override;
  LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const override;
  PointVector<double> compute_rhs(const PointVector<PointScalar2>& u) const override;
  MatrixNd stress(const MatrixNd& grad_u) const override;

 private:
  Tangent tangent_ = Tangent::Zero(4, 4);
};

}  // namespace orbenta
