/*
 * Computes the integrals that tie a function on an element to each monomial. The operator is
 * applied to the monomials by automatic differentiation, and the bilinear form comes from the
 * assembler registry. `integrate` adds the two parts, and `integrate_flux` reuses it with
 * specially filled functions to get the same integrals from the boundary. The two parts are added
 * entry by entry, so they must share one column layout.
 */
#include "orbenta/polytope/IntegralConstraints.hpp"

#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"

namespace orbenta {
namespace {

std::string bilinear_form(const std::string& formulation, int degree) {
  const AssemblerUtils& registry = AssemblerUtils::instance();
  // The degree is tested first, so a tensor formulation of degree 1 also becomes the scalar
  // "Laplacian" and has a single component.
  if (degree < 2 || !(registry.is_scalar(formulation) || registry.is_tensor(formulation))) return "Laplacian";
  return registry.is_linear(formulation) ? formulation : "LinearElasticity";
}

}  // namespace

Eigen::MatrixXd strong_forms(const std::string& formulation, int s, const Monomials& monomials,
                             const Eigen::MatrixXd& points) {
  const LocalFrame& frame = monomials.frame();
  Eigen::MatrixXd strong(points.rows(), monomials.size() * s * s);
  for (int p = 0; p < points.rows(); ++p) {
    // The physical coordinates are made the variables before the shift result is scaled, so
    // derivatives are physical. With scale 2, the second derivative of the monomial x² is 2 / 4 =
    // 0.5.
    PointVector<PointScalar2> local = as_variables<PointScalar2>((points.row(p) - frame.origin).transpose());
    for (PointScalar2& coordinate : local) coordinate = coordinate / frame.scale;
    for (int t = 0; t < monomials.size(); ++t) {
      for (int k = 0; k < s; ++k) {
        PointVector<PointScalar2> field = PointVector<PointScalar2>::Constant(s, PointScalar2(0.0));
        field(k) = monomials.value(t, local);
        const PointVector<double> result = AssemblerUtils::instance().compute_rhs(formulation, field);
        // Tested before the loop below reads s entries of the result.
        if (result.size() < s)
          throw std::invalid_argument("[IntegralConstraints] No strong form of " + formulation +
                                      " has that many components");
        for (int l = 0; l < s; ++l) strong(p, (t * s + l) * s + k) = result(l);
      }
    }
  }
  return strong;
}

IntegralConstraints::IntegralConstraints(const std::string& formulation, int degree, const LocalFrame& frame)
    : formulation_(bilinear_form(formulation, degree)),
      components_(AssemblerUtils::instance().is_tensor(formulation_) ? static_cast<int>(frame.origin.size()) : 1),
      monomials_(frame, degree) {}

Eigen::MatrixXd IntegralConstraints::integrate(std::vector<AssemblyValues> functions, const Eigen::MatrixXd& points,
                                               const Eigen::VectorXd& weights) const {
  const int n_functions = static_cast<int>(functions.size());
  ElementAssemblyValues record;
  record.basis_data = std::move(functions);
  // The monomials follow the functions in the record, so monomial t has index `n_functions + t` in
  // the assembly below.
  for (AssemblyValues& monomial : monomials_.evaluate(points)) record.basis_data.push_back(std::move(monomial));
  const Eigen::MatrixXd strong = weights.asDiagonal() * strong_forms(formulation_, components_, monomials_, points);

  const int block_size = components_ * components_;
  Eigen::MatrixXd integrals(n_functions, size());
  for (int f = 0; f < n_functions; ++f) {
    integrals.row(f) = record.basis_data[f].values.transpose().lazyProduct(strong);
    for (int t = 0; t < monomials_.size(); ++t) {
      const LocalBlock weak =
          AssemblerUtils::instance().local_assemble(formulation_, record, n_functions + t, f, weights);
      // `reshaped` runs down the columns, so entry (k, l) lands at l s + k, as in `strong_forms`.
      // For s = 2, entry (0, 1) is added at offset 2.
      integrals.row(f).segment(t * block_size, block_size) += weak.reshaped();
    }
  }
  return integrals;
}

// The bilinear form pairs the flux of q with the gradient of v. Given v n in place of that gradient, and no values, it
// is the boundary integral.
Eigen::MatrixXd IntegralConstraints::integrate_flux(const Eigen::MatrixXd& traces, const Eigen::MatrixXd& points,
                                                    const Eigen::MatrixXd& normals) const {
  std::vector<AssemblyValues> functions(traces.cols());
  for (int f = 0; f < traces.cols(); ++f) {
    functions[f].values.setZero(points.rows());
    functions[f].physical_gradients = traces.col(f).asDiagonal() * normals;
  }
  // The normals already carry the weights of their points, so unit weights avoid counting them
  // twice.
  return integrate(std::move(functions), points, Eigen::VectorXd::Ones(points.rows()));
}

}  // namespace orbenta
