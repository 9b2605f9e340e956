/*
 * Computes Gauss-Legendre rules on [0, 1] from the roots of Legendre polynomials, and multiplies
 * them out for the square and the cube. The line rules are all built on first use and kept. Entry
 * 0 of that table is an empty rule, which also answers orders out of range.
 */
#include "orbenta/quadrature/tensor_rules.hpp"

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace orbenta {
namespace {

/// The Legendre polynomial of degree n and its derivative, for |x| < 1.
std::pair<long double, long double> legendre(int n, long double x) {
  long double previous = 1, value = x;
  // The new value is computed from both old ones before `std::exchange` overwrites `value`. For n
  // = 2 and x = 0.5 it is (3 * 0.5 * 0.5 - 1) / 2 = -0.125.
  for (int k = 2; k <= n; ++k) previous = std::exchange(value, ((2 * k - 1) * x * value - (k - 1) * previous) / k);
  return {value, n * (x * value - previous) / (x * x - 1)};
}

/// Root i of the Legendre polynomial of degree n, counted from the largest.
long double legendre_root(int n, int i) {
  if (2 * i + 1 == n) return 0;
  constexpr int newton_steps = 8;  // The guess has two digits, and every step doubles them.
  long double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
  for (int step = 0; step < newton_steps; ++step) {
    const auto [value, slope] = legendre(n, x);
    x -= value / slope;
  }
  return x;
}

Quadrature gauss_legendre(int n) {
  Quadrature rule{Eigen::MatrixXd(n, 1), Eigen::VectorXd(n)};
  // Roots come in pairs of x and -x, so half of them suffice. For odd n the middle point is
  // written twice with equal values. Starting from the largest root makes the points ascend.
  for (int i = 0; 2 * i < n; ++i) {
    const long double x = legendre_root(n, i);
    const long double slope = legendre(n, x).second;
    rule.points(i) = static_cast<double>((1 - x) / 2);
    rule.points(n - 1 - i) = static_cast<double>((1 + x) / 2);
    // On [-1, 1] the numerator would be 2, and halving the interval leaves 1. For n = 2, x^2 is
    // 1/3 and the squared slope 3, so each weight is 0.5.
    rule.weights(i) = rule.weights(n - 1 - i) = static_cast<double>(1 / ((1 - x * x) * slope * slope));
  }
  return rule;
}

const Quadrature& line_rule(int order) {
  static const auto rules = [] {
    std::vector<Quadrature> all;
    for (int n = 0; n <= max_gauss_order; ++n) all.push_back(gauss_legendre(n));
    return all;
  }();
  return rules[order >= 1 && order <= max_gauss_order ? order : 0];
}

void tensor_product(int dim, int order, Quadrature& quad) {
  const Quadrature& line = line_rule(order);
  const Eigen::Index m = line.weights.size();
  Eigen::Index count = 1;
  for (int c = 0; c < dim; ++c) count *= m;

  quad.points.resize(count, dim);
  quad.weights.setOnes(count);
  for (Eigen::Index k = 0; k < count; ++k) {
    // The digits of k in base m pick the line point of each axis, lowest digit first: with m = 3,
    // k = 5 takes points 2 and 1. An empty line rule makes `count` 0, so nothing is divided by m =
    // 0.
    for (Eigen::Index c = 0, digits = k; c < dim; ++c, digits /= m) {
      quad.points(k, c) = line.points(digits % m);
      quad.weights(k) *= line.weights(digits % m);
    }
  }
}

}  // namespace

void LineQuadrature::get_quadrature(int order, Quadrature& quad) { quad = line_rule(order); }

void QuadQuadrature::get_quadrature(int order, Quadrature& quad) { tensor_product(2, order, quad); }

void HexQuadrature::get_quadrature(int order, Quadrature& quad) { tensor_product(3, order, quad); }

}  // namespace orbenta
