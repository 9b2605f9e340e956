#pragma once

#include <Eigen/Core>

#include "orbenta/formulation/LocalAssembler.hpp"

namespace orbenta {

/// The derivative of a stress P by the displacement gradient G, both laid out column by column:
/// entry (i + size·k, j + size·l) is ∂P_ik/∂G_jl.
using Tangent = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, 9, 9>;

/// A law that gives the stress for a displacement gradient.
class ElasticMaterial : public DerivedValues {
 public:
  /// The Cauchy stress of a linear material, the first Piola-Kirchhoff stress of a hyperelastic one.
  /// Entry (c, k) of `grad_u` is ∂u_c/∂x_k.
  virtual MatrixNd stress(const MatrixNd& grad_u) const = 0;

  /// The von Mises value of the stress at each point.
  Eigen::MatrixXd compute_scalar_value(const ElementAssemblyValues& vals, const Coefficients& fun) const final;

  /// The stress at each point, column by column.
  Eigen::MatrixXd compute_tensor_value(const ElementAssemblyValues& vals, const Coefficients& fun) const final;

 private:
  MatrixNd stress_at(const ElementAssemblyValues& vals, const Coefficients& displacement, Eigen::Index point) const;
};

/// A 2 x 2 stress is taken as plane stress. The matrix need not be symmetric, and is not made so.
double von_mises_stress_for_stress_tensor(const MatrixNd& stress);

/// div P of the displacement `u` at one point, for a material that has this tangent there.
PointVector<double> stress_divergence(const Tangent& tangent, const PointVector<PointScalar2>& u);

}  // namespace orbenta
