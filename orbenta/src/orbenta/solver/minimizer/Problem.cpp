/*
 * Approximates gradients and Hessians from function values alone, and uses that to test the
 * derivatives a problem supplies. Tables hold the stencils; the two finite methods sum weighted
 * values over them and divide by the step once at the end. The two check methods evaluate the
 * supplied derivative and the approximation at the same point and compare them entry by entry.
 */
#include "orbenta/solver/minimizer/Problem.hpp"

#include <array>

namespace minimizer {
namespace {

/// f′(x) ≈ Σ_k weights[k] · (f(x + (k + 1) h) − f(x − (k + 1) h)) / (divisor · h)
struct CentralStencil {
  std::vector<double> weights;
  double divisor;
};

/// ∂²f/∂x∂y ≈ Σ weight · f(x + a h, y + b h) / (divisor · h²)
struct MixedStencil {
  struct Point {
    int a;
    int b;
    double weight;
  };
  std::vector<Point> points;
  double divisor;
};

// Indexed by accuracy. The sum of 2 (k + 1) · weight equals the divisor, so that a linear function
// gets its exact slope: for {8, -1}, 16 - 4 = 12.
const std::array<CentralStencil, 4> central_stencils = {
    {{{1}, 2}, {{8, -1}, 12}, {{45, -9, 1}, 60}, {{672, -168, 32, -3}, 840}}};

const MixedStencil four_points = {{{0, 0, 1}, {1, 1, 1}, {1, 0, -1}, {0, 1, -1}}, 1};

// clang-format off
const MixedStencil sixteen_points = {{{2,  1,  63}, { 1,  2,  63}, {-2, -1,  63}, {-1, -2,  63},
                                      {1, -2, -63}, { 2, -1, -63}, {-2,  1, -63}, {-1,  2, -63},
                                      {2, -2,  44}, {-2,  2,  44}, {-2, -2, -44}, { 2,  2, -44},
                                      {1,  1,  74}, {-1, -1,  74}, { 1, -1, -74}, {-1,  1, -74}}, 600};
// clang-format on

bool agree(const Eigen::ArrayXXd& a, const Eigen::ArrayXXd& b, double tolerance) {
  // Infinity has to be ruled out here: the tolerance would become infinite as well, and the
  // comparison below would pass.
  if (a.rows() != b.rows() || a.cols() != b.cols() || !a.allFinite() || !b.allFinite()) return false;
  // The floor of 1 makes the test absolute for small entries: at 0.01, 0.001 agrees with 0.009,
  // while 200 needs a partner within about 2.
  return ((a - b).abs() <= tolerance * a.abs().max(b.abs()).max(1.0)).all();
}

}  // namespace

void Problem::finiteGradient(const Eigen::VectorXd& x, Eigen::VectorXd& gradient, int accuracy) {
  constexpr double h = 2.2204e-6;
  const auto& [weights, divisor] = central_stencils.at(accuracy);
  gradient.setZero(x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    const Eigen::VectorXd step = h * Eigen::VectorXd::Unit(x.size(), i);
    for (int k = 0; k < std::ssize(weights); ++k) {
      // Two evaluations per weight and unknown, so accuracy 3 costs 8 calls of value() for each
      // entry of x.
      gradient(i) += weights[k] * (value(x + (k + 1) * step) - value(x - (k + 1) * step));
    }
  }
  gradient /= divisor * h;
}

void Problem::finiteHessian(const Eigen::VectorXd& x, Eigen::MatrixXd& hessian, int accuracy) {
  // Rounding errors are divided by h², so a much smaller step would leave nothing but noise.
  constexpr double h = 1e-4;
  const auto& [points, divisor] = accuracy == 0 ? four_points : sixteen_points;
  const auto step = [&](Eigen::Index i) { return h * Eigen::VectorXd::Unit(x.size(), i); };
  hessian.setZero(x.size(), x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    for (Eigen::Index k = 0; k < x.size(); ++k) {
      // For i == k both offsets fall on the same unknown, and the stencil gives the second
      // derivative along it. Symmetry is not exploited: n unknowns take 4n² or 16n² evaluations.
      for (const auto& [a, b, weight] : points) hessian(i, k) += weight * value(x + a * step(i) + b * step(k));
    }
  }
  hessian /= divisor * h * h;
}

bool Problem::checkGradient(const Eigen::VectorXd& x, int accuracy) {
  // Starts empty, so gradient() has to size it; a wrong size counts as disagreement.
  Eigen::VectorXd claimed;
  Eigen::VectorXd measured;
  gradient(x, claimed);
  finiteGradient(x, measured, accuracy);
  return agree(claimed, measured, 0.01);
}

bool Problem::checkHessian(const Eigen::VectorXd& x, int accuracy) {
  // Sized and zeroed beforehand, so hessian() may fill in just its nonzero entries. Where
  // hessian() is not overridden, this compares the 4-point stencil with the one that accuracy
  // selects.
  Eigen::MatrixXd claimed = Eigen::MatrixXd::Zero(x.size(), x.size());
  Eigen::MatrixXd measured;
  hessian(x, claimed);
  finiteHessian(x, measured, accuracy);
  return agree(claimed, measured, 0.1);
}

}  // namespace minimizer
