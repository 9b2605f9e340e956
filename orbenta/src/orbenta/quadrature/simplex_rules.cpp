/*
 * Supplies the triangle and tetrahedron rules for degrees 1 to 15. Each is first made with weights
 * that sum to 1, from a closed form, a construction or a table, and `on_reference_simplex` then
 * scales it to the size of the simplex. The first request for a shape builds its whole set, from
 * which requests are copied.
 */
#include "orbenta/quadrature/simplex_rules.hpp"

#include <cmath>
#include <vector>

#include "orbenta/quadrature/simplex_tables.hpp"

namespace orbenta {
namespace {

/// Weights sum to 1.
template <int Dim>
using Rule = std::vector<WeightedPoint<Dim>>;

Rule<2> triangle_rule(int degree) {
  switch (degree) {
    case 1:
      return {{{1.0 / 3, 1.0 / 3}, 1}};
    case 2:
      // The points are the midpoints of the three edges.
      return {{{0.5, 0.5}, 1.0 / 3}, {{0, 0.5}, 1.0 / 3}, {{0.5, 0}, 1.0 / 3}};
    case 3: {
      // The terms in 19 / s cancel, so the weights sum to (25 + 25 + 71 + 71) / 192 = 1.
      const double s = std::sqrt(46.0), a = (32 + 2 * s) / 105, b = (32 - 2 * s) / 105;
      return {{{0.8, 1 - 0.8}, 25.0 / 192},
              {{0, 1 - 0.8}, 25.0 / 192},
              {{a, 1 - 2 * a}, (71 + 19 / s) / 192},
              {{b, 1 - 2 * b}, (71 - 19 / s) / 192}};
    }
    default:
      const auto table = tabulated_triangle_rule(degree);
      return {table.begin(), table.end()};
  }
}

// The arguments reach 18 for s = 7, and 18! is too large for a 32-bit int.
long double factorial(int n) { return n < 2 ? 1 : n * factorial(n - 1); }

/// The Grundmann-Moeller rule of degree 2s + 1: nested lattices with weights of alternating sign.
Rule<3> grundmann_moeller_rule(int s) {
  // The coordinates are odd multiples of 1 / m, and so is what they leave to 1, which keeps every
  // point strictly inside. For s = 1, level 0 has m = 6 and four points of weight 6 * 6^3 / 4 / 6!
  // = 0.45, and level 1 is the centroid with -0.8: the rule written out below for degree 3. For s
  // = 7 there are 330 points.
  const int degree = 2 * s + 1;
  Rule<3> rule;
  for (int level = 0; level <= s; ++level) {
    const double m = degree + 3 - 2 * level;
    const auto magnitude = std::ldexp(6 * std::pow(static_cast<long double>(m), degree), -2 * s) /
                           (factorial(level) * factorial(degree + 3 - level));
    const auto weight = static_cast<double>(level % 2 == 0 ? magnitude : -magnitude);
    for (int sum = 0; sum <= s - level; ++sum) {
      for (int i = sum; i >= 0; --i) {
        for (int j = sum - i; j >= 0; --j) {
          rule.push_back({{(2 * i + 1) / m, (2 * j + 1) / m, (2 * (sum - i - j) + 1) / m}, weight});
        }
      }
    }
  }
  return rule;
}

Rule<3> tetrahedron_rule(int degree) {
  constexpr std::array centroid = {0.25, 0.25, 0.25};
  switch (degree) {
    case 1:
      return {{centroid, 1}};
    case 2: {
      // As a + 3b = 1, each point has one barycentric coordinate a and three b. In the first point
      // the a is the implied fourth.
      const double a = (5 + 3 * std::sqrt(5.0)) / 20, b = (5 - std::sqrt(5.0)) / 20;
      return {{{b, b, b}, 0.25}, {{a, b, b}, 0.25}, {{b, a, b}, 0.25}, {{b, b, a}, 0.25}};
    }
    case 3: {
      const double a = 0.5, b = 1.0 / 6, w = 9.0 / 20;
      return {{centroid, -0.8}, {{b, b, b}, w}, {{a, b, b}, w}, {{b, a, b}, w}, {{b, b, a}, w}};
    }
    case 4: {
      const double c = 1.0 / 14, d = 11.0 / 14, v = 343.0 / 7500;
      // Here 3c + d = 1 and 2e + 2f = 1, so the points are the centroid and the 4 and 6
      // arrangements of these barycentric coordinates.
      const double e = (1 + std::sqrt(5.0 / 14)) / 4, f = (1 - std::sqrt(5.0 / 14)) / 4, w = 56.0 / 375;
      return {{centroid, -148.0 / 1875},
              {{c, c, d}, v},
              {{c, d, c}, v},
              {{d, c, c}, v},
              {{c, c, c}, v},
              {{e, f, f}, w},
              {{f, e, f}, w},
              {{e, e, f}, w},
              {{f, f, e}, w},
              {{e, f, e}, w},
              {{f, e, e}, w}};
    }
    case 15:
      return grundmann_moeller_rule(7);
    default:
      const auto table = tabulated_tetrahedron_rule(degree);
      return {table.begin(), table.end()};
  }
}

template <int Dim>
Quadrature on_reference_simplex(const Rule<Dim>& rule) {
  Quadrature quad{Eigen::MatrixXd(rule.size(), Dim), Eigen::VectorXd(rule.size())};
  for (size_t k = 0; k < rule.size(); ++k) {
    for (int c = 0; c < Dim; ++c) quad.points(k, c) = rule[k].position[c];
    quad.weights(k) = rule[k].weight / (Dim == 2 ? 2 : 6);
  }
  return quad;
}

template <auto make_rule>
void copy_rule(int order, Quadrature& quad) {
  // Degree d sits at index d - 1. Each instantiation has its own table, and concurrent first calls
  // wait for a single construction.
  static const auto rules = [] {
    std::vector<Quadrature> all;
    for (int degree = 1; degree <= max_simplex_order; ++degree) all.push_back(on_reference_simplex(make_rule(degree)));
    return all;
  }();
  if (order >= 1 && order <= max_simplex_order) quad = rules[order - 1];
}

}  // namespace

void TriQuadrature::get_quadrature(int order, Quadrature& quad) { copy_rule<triangle_rule>(order, quad); }

void TetQuadrature::get_quadrature(int order, Quadrature& quad) { copy_rule<tetrahedron_rule>(order, quad); }

}  // namespace orbenta
