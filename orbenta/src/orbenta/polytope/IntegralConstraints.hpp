#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

#include "orbenta/polytope/Monomials.hpp"

namespace orbenta {

/// The differential operator L of a formulation with s components, applied to monomials: one row per point. Column
/// t s² + l s + k is component l of the result for monomial t in component k.
Eigen::MatrixXd strong_forms(const std::string& formulation, int s, const Monomials& monomials,
                             const Eigen::MatrixXd& points);

/// The integrals that a basis must get right for its space to pass the patch test.
///
/// For a formulation with the bilinear form a and the operator L, and a monomial q, the integral of a function v is
/// a(q, v) + ∫ L(q) v. By Green's formula it is the flux of q through the boundary, weighted by v.
/// With s components, integral t s² + l s + k has monomial t in component k and v in component l.
class IntegralConstraints {
 public:
  /// Degree 1 always takes the form of "Laplacian", whose integrals imply those of every other.
  /// "LinearElasticity" stands in for a hyperelastic material, and "Laplacian" for an unknown name.
  IntegralConstraints(const std::string& formulation, int degree, const LocalFrame& frame);

  int size() const { return monomials_.size() * components_ * components_; }

  /// One row of integrals per function, from its `values` and `physical_gradients` at the points of a physical rule.
  Eigen::MatrixXd integrate(std::vector<AssemblyValues> functions, const Eigen::MatrixXd& points,
                            const Eigen::VectorXd& weights) const;

  /// The same by a rule on the boundary. `traces` has a column of values per function, and each row of `normals` is the
  /// outward normal times the weight of its point.
  Eigen::MatrixXd integrate_flux(const Eigen::MatrixXd& traces, const Eigen::MatrixXd& points,
                                 const Eigen::MatrixXd& normals) const;

 private:
  std::string formulation_;
  int components_;
  Monomials monomials_;
};

}  // namespace orbenta
