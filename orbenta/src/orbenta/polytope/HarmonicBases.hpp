#pragma once

#include <Eigen/Core>
#include <array>
#include <string>

#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/basis/ShapeFunctions.hpp"
#include "orbenta/polytope/IntegralConstraints.hpp"
#include "orbenta/quadrature/Quadrature.hpp"

namespace orbenta {

/// What the bases of one polygon or polyhedron are fitted to. Points are rows of physical coordinates.
struct HarmonicFit {
  Eigen::MatrixXd centers;             ///< of the kernels, outside the element
  Eigen::MatrixXd collocation_points;  ///< on its boundary
  Eigen::MatrixXd values;              ///< a row per collocation point, a column per basis

  // Read only by a fit with constraints.
  Quadrature quadrature;
  Eigen::MatrixXd integrals;  ///< a row per basis, a column per integral of `IntegralConstraints`
  LocalFrame frame;           ///< of the monomials in those integrals
};

/// Functions of the physical coordinates, each a sum of harmonic kernels (log r in the plane, 1/r in space) and a
/// polynomial. They match the values of a `HarmonicFit` in the least-squares sense and, with constraints, its
/// integrals exactly. A fit that is not finite throws `std::runtime_error`.
class HarmonicBases : public ShapeFunctions {
 public:
  /// A row per point and a column per basis.
  Eigen::MatrixXd bases_values(const Eigen::MatrixXd& points) const;
  Eigen::MatrixXd bases_grads(int axis, const Eigen::MatrixXd& points) const;

  /// One basis: n values, and n x d gradients.
  Eigen::VectorXd basis(int local_index, const Eigen::MatrixXd& points) const;
  Eigen::MatrixXd grad(int local_index, const Eigen::MatrixXd& points) const;

  void evaluate_values(const Eigen::MatrixXd& points, std::vector<AssemblyValues>& out) const override;
  void evaluate_gradients(const Eigen::MatrixXd& points, std::vector<AssemblyValues>& out) const override;

  /// A row per point and a column per term: the kernels, the constant and the monomials, all in the coordinates of
  /// `LocalFrame::around` the collocation points.
  Eigen::MatrixXd compute_kernels_matrix(const Eigen::MatrixXd& points) const;

  /// A row per integral and a column per term.
  Eigen::MatrixXd compute_constraints_matrix(const IntegralConstraints& constraints, const Quadrature& rule) const;

 protected:
  HarmonicBases(const HarmonicFit& fit, int degree, const std::string& formulation, bool with_constraints);

 private:
  /// The `values` and `physical_gradients` of the terms.
  std::vector<AssemblyValues> terms(const Eigen::MatrixXd& points) const;

  void compute_weights(const HarmonicFit& fit);
  void compute_weights(const HarmonicFit& fit, const IntegralConstraints& constraints);

  Monomials monomials_;
  Eigen::MatrixXd centers_;  ///< in the frame of the monomials, as is the distance r
  Eigen::MatrixXd weights_;  ///< a row per term, a column per basis
};

/// Has a linear polynomial. The constraints fix the integral of each gradient, and read the first d integrals.
struct RBFWithLinear final : HarmonicBases {
  /// With constraints, `fit.values` is left holding what remains once the mean gradient is taken out.
  RBFWithLinear(HarmonicFit& fit, bool with_constraints);
};

/// Has a quadratic polynomial. In the plane the constraints are those of the formulation, in space always Laplace's.
struct RBFWithQuadraticLagrange : HarmonicBases {
  RBFWithQuadraticLagrange(const std::string& formulation, const HarmonicFit& fit, bool with_constraints);
};

/// The same with one constraint per monomial: throws `std::invalid_argument` for a tensor formulation in the plane.
struct RBFWithQuadratic final : RBFWithQuadraticLagrange {
  RBFWithQuadratic(const std::string& formulation, const HarmonicFit& fit, bool with_constraints);

  /// Writes x, y, xy, x² and y² at physical points into five entries of `vals.basis_data`, which must exist.
  static void setup_monomials_vals_2d(int first, const Eigen::MatrixXd& points, ElementAssemblyValues& vals);

  /// One matrix for each of those five. Entry (k s + l, p) is the weight of point p times component l of the
  /// formulation's operator there, applied to the monomial in component k of s.
  static std::array<Eigen::MatrixXd, 5> setup_monomials_strong_2d(int s, const std::string& formulation,
                                                                  const Eigen::MatrixXd& points,
                                                                  const Eigen::VectorXd& weights);
};

}  // namespace orbenta
