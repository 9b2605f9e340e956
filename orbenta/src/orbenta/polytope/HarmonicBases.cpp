/*
 * Fits functions to samples on the boundary of one element and evaluates them as weighted sums of
 * fixed terms. The constructor solves once for the weights, and each later evaluation builds the
 * terms at the given points and multiplies them by those weights. Values and gradients build their
 * terms along separate paths, so both must list kernels, constant and monomials in the same order.
 * The derived types choose the polynomial degree and the formulation, and the linear one also
 * rewrites the fit after the solve.
 */
#include "orbenta/polytope/HarmonicBases.hpp"

#include <cmath>
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/polytope/least_squares.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

/// Closer than this to its centre, a kernel and its gradient count as zero.
constexpr double pole_radius = 1e-8;

/// The kernel around the origin at each point.
Eigen::VectorXd kernel_values(const Eigen::MatrixXd& points) {
  // Both kernels are infinite at r = 0, so the zero keeps the matrix finite when a point falls on
  // a centre.
  const auto kernel = [&](double r) { return r < pole_radius ? 0 : points.cols() == 3 ? 1 / r : std::log(r); };
  return points.rowwise().norm().unaryExpr(kernel);
}

Eigen::MatrixXd kernel_gradients(const Eigen::MatrixXd& points) {
  // The gradient of log r is x / r² and that of 1 / r is -x / r³. In the plane, the offset (0, 2)
  // has the factor 1/4 and the gradient (0, 0.5).
  const auto factor = [&](double r) { return r < pole_radius ? 0 : 1 / (points.cols() == 3 ? -r * r * r : r * r); };
  const Eigen::VectorXd factors = points.rowwise().norm().unaryExpr(factor);
  return factors.asDiagonal() * points;
}

Eigen::MatrixXd derivatives_along(int axis, const std::vector<AssemblyValues>& terms) {
  // The first term gives the row count, so the list must not be empty. `terms` meets this by
  // adding the constant even when there are no centres.
  Eigen::MatrixXd columns(terms.front().values.size(), terms.size());
  for (int k = 0; k < columns.cols(); ++k) columns.col(k) = terms[k].physical_gradients.col(axis);
  return columns;
}

// Returns its argument so that the check can run in an initializer list, before the base class
// solves anything. In space a tensor name passes, because the base class replaces it by
// "Laplacian" there.
const std::string& scalar_in_plane(const std::string& formulation, const HarmonicFit& fit) {
  if (fit.collocation_points.cols() == 2 && AssemblerUtils::instance().is_tensor(formulation)) {
    throw std::invalid_argument("[RBFWithQuadratic] A planar fit needs a scalar formulation, not " + formulation);
  }
  return formulation;
}

}  // namespace

// `monomials_` must stay declared before `centers_`, since members are initialized in that order
// and the centres are converted with the frame of the monomials.
HarmonicBases::HarmonicBases(const HarmonicFit& fit, int degree, const std::string& formulation, bool with_constraints)
    : monomials_(LocalFrame::around(fit.collocation_points), degree),
      centers_(monomials_.frame().to_local(fit.centers)) {
  logger().trace("#kernel centers: {}", fit.centers.rows());
  logger().trace("#collocation points: {}", fit.collocation_points.rows());
  logger().trace("#quadrature points: {}", fit.quadrature.weights.size());
  logger().trace("#non-vanishing bases: {}", fit.values.cols());
  if (with_constraints) {
    // The constraints use `fit.frame`, the one `fit.integrals` refers to. It may differ from the
    // frame of `monomials_`, which is built around the collocation points and serves the terms.
    compute_weights(fit, IntegralConstraints(formulation, degree, fit.frame));
  } else {
    compute_weights(fit);
  }
  if (!weights_.allFinite()) throw std::runtime_error("The fit of the harmonic bases is not finite");
}

void HarmonicBases::compute_weights(const HarmonicFit& fit) {
  logger().trace("-- Solving system of size {0}x{0}", centers_.rows());
  weights_ =
      constrained_least_squares(compute_kernels_matrix(fit.collocation_points), fit.values, {}, {}, centers_.rows());
  logger().trace("-- Solved!");
}

void HarmonicBases::compute_weights(const HarmonicFit& fit, const IntegralConstraints& constraints) {
  const Eigen::MatrixXd A = compute_kernels_matrix(fit.collocation_points);
  const Eigen::MatrixXd C = compute_constraints_matrix(constraints, fit.quadrature);
  // A wider table is accepted and its leading columns are used. A linear fit in the plane has 2
  // constraints, so of 5 columns it reads the first 2, which works because the linear monomials
  // come first.
  if (fit.integrals.rows() != fit.values.cols() || fit.integrals.cols() < C.rows()) {
    throw std::invalid_argument(fmt::format("[HarmonicBases] Expected {} integrals for each basis", C.rows()));
  }
  const Eigen::MatrixXd integrals = fit.integrals.leftCols(C.rows()).transpose();

  logger().trace("#constraints: {}", C.rows());
  logger().trace("-- Solving system of size {0}x{0}", C.cols() + C.rows());
  weights_ = constrained_least_squares(A, fit.values, C, integrals, centers_.rows());
  logger().trace("-- Solved!");
  // The products below serve the log alone, so they are skipped unless tracing is on. Eigen's
  // `maxCoeff` needs a non-empty matrix, hence the test of the size.
  if (weights_.size() == 0 || !logger().should_log(spdlog::level::trace)) return;
  logger().trace("-- Mean residual: {}", (A * weights_ - fit.values).cwiseAbs().colwise().maxCoeff().mean());
  logger().trace("-- Max constraints error: {}", (C * weights_ - integrals).cwiseAbs().maxCoeff());
}

std::vector<AssemblyValues> HarmonicBases::terms(const Eigen::MatrixXd& points) const {
  const LocalFrame& frame = monomials_.frame();
  const Eigen::MatrixXd local = frame.to_local(points);
  std::vector<AssemblyValues> terms;
  for (const auto& center : centers_.rowwise()) {
    const Eigen::MatrixXd offsets = local.rowwise() - center;
    AssemblyValues& kernel = terms.emplace_back();
    kernel.values = kernel_values(offsets);
    // The offsets are in frame units, so the chain rule asks for a division by the scale to get
    // physical derivatives.
    kernel.physical_gradients = kernel_gradients(offsets) / frame.scale;
  }
  AssemblyValues& constant = terms.emplace_back();
  constant.values.setOnes(points.rows());
  // The zero gradient must still be there, because the constant has its own row in `weights_`.
  constant.physical_gradients.setZero(points.rows(), points.cols());
  for (AssemblyValues& monomial : monomials_.evaluate(points)) terms.push_back(std::move(monomial));
  return terms;
}

Eigen::MatrixXd HarmonicBases::compute_kernels_matrix(const Eigen::MatrixXd& points) const {
  const Eigen::MatrixXd local = monomials_.frame().to_local(points);
  // The width must equal the row count of `weights_`: 12 centres and degree 2 in the plane give 12
  // + 1 + 5 = 18 columns.
  Eigen::MatrixXd columns(points.rows(), centers_.rows() + 1 + monomials_.size());
  int k = 0;
  for (const auto& center : centers_.rowwise()) columns.col(k++) = kernel_values(local.rowwise() - center);
  columns.col(k++).setOnes();
  for (const AssemblyValues& monomial : monomials_.evaluate(points)) columns.col(k++) = monomial.values;
  return columns;
}

Eigen::MatrixXd HarmonicBases::compute_constraints_matrix(const IntegralConstraints& constraints,
                                                          const Quadrature& rule) const {
  // `integrate` returns a row per term, and the transpose makes each integral a row that can be
  // multiplied by the weights.
  return constraints.integrate(terms(rule.points), rule.points, rule.weights).transpose();
}

Eigen::MatrixXd HarmonicBases::bases_values(const Eigen::MatrixXd& points) const {
  return compute_kernels_matrix(points) * weights_;
}

Eigen::MatrixXd HarmonicBases::bases_grads(int axis, const Eigen::MatrixXd& points) const {
  return derivatives_along(axis, terms(points)) * weights_;
}

Eigen::VectorXd HarmonicBases::basis(int local_index, const Eigen::MatrixXd& points) const {
  // Evaluates the whole set and keeps one column, so a caller that needs several bases does less
  // work with `bases_values`.
  return bases_values(points).col(local_index);
}

Eigen::MatrixXd HarmonicBases::grad(int local_index, const Eigen::MatrixXd& points) const {
  std::vector<AssemblyValues> all;
  evaluate_gradients(points, all);
  // An index past the last basis throws `std::out_of_range` here.
  return all.at(local_index).reference_gradients;
}

void HarmonicBases::evaluate_values(const Eigen::MatrixXd& points, std::vector<AssemblyValues>& out) const {
  const Eigen::MatrixXd values = bases_values(points);
  out.resize(values.cols());
  for (int j = 0; j < values.cols(); ++j) out[j].values = values.col(j);
}

// Builds the terms once and reuses them for each axis. The results are physical derivatives,
// stored as reference gradients because these bases take physical coordinates as their argument.
void HarmonicBases::evaluate_gradients(const Eigen::MatrixXd& points, std::vector<AssemblyValues>& out) const {
  const std::vector<AssemblyValues> all = terms(points);
  out.resize(weights_.cols());
  // Sized beforehand, since assigning to a column of an Eigen matrix does not resize it.
  for (AssemblyValues& basis : out) basis.reference_gradients.resize(points.rows(), points.cols());
  for (int axis = 0; axis < points.cols(); ++axis) {
    const Eigen::MatrixXd derivatives = derivatives_along(axis, all) * weights_;
    for (int j = 0; j < derivatives.cols(); ++j) out[j].reference_gradients.col(axis) = derivatives.col(j);
  }
}

RBFWithLinear::RBFWithLinear(HarmonicFit& fit, bool with_constraints)
    : HarmonicBases(fit, 1, "Laplacian", with_constraints) {
  if (!with_constraints) return;
  // A linear monomial is a coordinate divided by the scale, so its integral is that of the
  // derivative over the scale. With integral 6, scale 2 and an element of measure 4, the mean
  // derivative is 6 * 2 / 4 = 3.
  const Eigen::MatrixXd mean_gradients = fit.integrals.leftCols(fit.collocation_points.cols()).transpose() *
                                         fit.frame.scale / fit.quadrature.weights.sum();
  // The base constructor has already read these values, so the weights belong to the values before
  // this subtraction.
  fit.values -= fit.collocation_points * mean_gradients;
}

RBFWithQuadraticLagrange::RBFWithQuadraticLagrange(const std::string& formulation, const HarmonicFit& fit,
                                                   bool with_constraints)
    : HarmonicBases(fit, 2, fit.collocation_points.cols() == 3 ? "Laplacian" : formulation, with_constraints) {}

RBFWithQuadratic::RBFWithQuadratic(const std::string& formulation, const HarmonicFit& fit, bool with_constraints)
    : RBFWithQuadraticLagrange(scalar_in_plane(formulation, fit), fit, with_constraints) {}

void RBFWithQuadratic::setup_monomials_vals_2d(int first, const Eigen::MatrixXd& points, ElementAssemblyValues& vals) {
  for (const AssemblyValues& monomial : Monomials(LocalFrame::global(2), 2).evaluate(points)) {
    // Starting from `first` = 4, entries 4 to 8 are written, and `at` throws if one does not
    // exist.
    AssemblyValues& entry = vals.basis_data.at(first++);
    entry.values = monomial.values;
    // In the global frame the local coordinates are the physical ones, so one gradient serves as
    // both.
    entry.reference_gradients = entry.physical_gradients = monomial.physical_gradients;
  }
}

std::array<Eigen::MatrixXd, 5> RBFWithQuadratic::setup_monomials_strong_2d(int s, const std::string& formulation,
                                                                           const Eigen::MatrixXd& points,
                                                                           const Eigen::VectorXd& weights) {
  const Eigen::MatrixXd all = strong_forms(formulation, s, Monomials(LocalFrame::global(2), 2), points);
  std::array<Eigen::MatrixXd, 5> tables;
  for (int t = 0; t < std::ssize(tables); ++t) {
    tables[t].resize(s * s, points.rows());
    for (int k = 0; k < s; ++k) {
      // `strong_forms` puts l before k in its columns, while the rows here put k first. For s = 2,
      // t = 1, k = 0 and l = 1, column 6 goes to row 1 of table 1.
      for (int l = 0; l < s; ++l) tables[t].row(k * s + l) = all.col((t * s + l) * s + k).cwiseProduct(weights);
    }
  }
  return tables;
}

}  // namespace orbenta
