/*
 * Checks quadrature rules by integrating monomials whose exact integrals are known in closed form.
 * Simplex and Gauss rules are fetched by order and tested up to the degree they promise, simplex
 * rules also one degree beyond it. Polygon and polyhedron rules are built from corners and faces
 * instead, and their tests turn the orientation round to see what becomes of the sign.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "orbenta/quadrature/polytope_rules.hpp"
#include "orbenta/quadrature/simplex_rules.hpp"
#include "orbenta/quadrature/tensor_rules.hpp"

namespace orbenta {
namespace {

// Starts from an empty object, so an order for which the rule writes nothing comes back with no
// weights.
template <class Rule>
Quadrature rule(int order) {
  Quadrature quad;
  Rule::get_quadrature(order, quad);
  return quad;
}

// Powers left out of the braces are 0, and powers beyond the last point column are ignored, so
// {power} is enough for a line.
double integrate(const Quadrature& quad, std::array<int, 3> powers) {
  long double sum = 0;
  for (int k = 0; k < quad.weights.size(); ++k) {
    long double term = quad.weights(k);
    for (int c = 0; c < quad.points.cols(); ++c) term *= std::pow(quad.points(k, c), powers[c]);
    sum += term;
  }
  return static_cast<double>(sum);
}

/// The largest relative error over the monomials of one degree.
double simplex_error(const Quadrature& quad, int degree) {
  const int dim = static_cast<int>(quad.points.cols());
  double worst = 0;
  // In two dimensions c stays 0 and a takes the rest of the degree.
  for (int c = 0; c <= (dim == 3 ? degree : 0); ++c) {
    for (int b = 0; b + c <= degree; ++b) {
      const int a = degree - b - c;
      // This is a! b! c! / (degree + dim)!, for example 1 / 4! = 1/24 for xy on the triangle.
      const double exact = std::tgamma(a + 1) * std::tgamma(b + 1) * std::tgamma(c + 1) / std::tgamma(degree + dim + 1);
      worst = std::max(worst, std::abs(integrate(quad, {a, b, c}) / exact - 1));
    }
  }
  return worst;
}

template <class Rule>
void check_simplex_rules(const std::vector<int>& counts, double tolerance) {
  for (int order = 1; order <= max_simplex_order; ++order) {
    SCOPED_TRACE(order);
    const Quadrature quad = rule<Rule>(order);
    EXPECT_EQ(quad.weights.size(), counts[order - 1]);
    EXPECT_GE(quad.points.minCoeff(), 0);
    EXPECT_LE(quad.points.rowwise().sum().maxCoeff(), 1);
    for (int degree = 0; degree <= order; ++degree) EXPECT_LT(simplex_error(quad, degree), tolerance);
    // Failing one degree higher shows that a stronger rule was not filed under this order.
    EXPECT_GT(simplex_error(quad, order + 1), 1e-7);
  }
  Quadrature kept = rule<Rule>(2);
  // An unsupported order must leave the caller's rule as it was.
  for (const int unsupported : {-1, 0, 16}) Rule::get_quadrature(unsupported, kept);
  EXPECT_EQ(kept.weights, rule<Rule>(2).weights);
}

TEST(Quadrature, TriangleRulesHaveExactlyTheirDegree) {
  check_simplex_rules<TriQuadrature>({1, 3, 4, 6, 7, 12, 12, 16, 19, 25, 28, 33, 37, 42, 48}, 1e-13);
}

TEST(Quadrature, TetrahedronRulesHaveExactlyTheirDegree) {
  check_simplex_rules<TetQuadrature>({1, 4, 5, 11, 14, 23, 31, 43, 57, 74, 95, 122, 146, 177, 330}, 1e-12);
}

// A Gauss rule of n points is exact through degree 2n - 1. The integral of x^power over [0, 1] is
// 1 / (power + 1), so the product has to be 1.
TEST(Quadrature, GaussRulesAreExactToTwiceTheirPoints) {
  for (int n = 1; n <= max_gauss_order; ++n) {
    const Quadrature line = rule<LineQuadrature>(n);
    ASSERT_EQ(line.weights.size(), n);
    EXPECT_TRUE(std::is_sorted(line.points.data(), line.points.data() + n));
    for (int power = 0; power < 2 * n; ++power) EXPECT_NEAR(integrate(line, {power}) * (power + 1), 1, 1e-14) << n;
  }
  // This is 1/4 * 1/3, and 3 is the highest power that two points integrate exactly. The next line
  // does the same for three points and the power 5.
  EXPECT_NEAR(integrate(rule<QuadQuadrature>(2), {3, 2}), 1.0 / 12, 1e-15);
  EXPECT_NEAR(integrate(rule<HexQuadrature>(3), {5, 1, 4}), 1.0 / 60, 1e-15);
  for (const int unsupported : {-3, 0, 65}) EXPECT_EQ(rule<HexQuadrature>(unsupported).weights.size(), 0);
}

TEST(Quadrature, PolygonRuleCoversAnLInEitherOrientation) {
  const Eigen::MatrixXd corners{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  // Without eval() the braced list would hold two different types and not compile. Reversing the
  // corners turns the polygon clockwise, and its area must still be positive.
  for (const Eigen::MatrixXd& polygon : {corners, corners.colwise().reverse().eval()}) {
    Quadrature quad;
    PolygonQuadrature::get_quadrature(polygon, 20, quad);
    EXPECT_EQ(quad.weights.size(), 16);
    EXPECT_NEAR(integrate(quad, {0, 0}), 3, 1e-14);
    // The L is a 2x1 bar with a unit square on top, so x gives 2 + 0.5 and x^3 below gives 4 +
    // 0.25.
    EXPECT_NEAR(integrate(quad, {1, 0}), 2.5, 1e-14);
    EXPECT_NEAR(integrate(quad, {3, 0}), 4.25, 1e-14);
  }
}

TEST(Quadrature, PolyhedronRuleKeepsTheSignOfTheSurface) {
  const Eigen::MatrixXd V{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const Eigen::MatrixXi F{{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  Quadrature quad;
  PolyhedronQuadrature::get_quadrature(V, F, {0.4, 0.5, 0.7}, 1, quad);
  // The 12 faces get 11 points each, as many as the tetrahedron rule of order 4 has, and x^2 y^2
  // of degree 4 comes out exactly.
  EXPECT_EQ(quad.weights.size(), 132);
  EXPECT_NEAR(integrate(quad, {2, 2, 0}), 1.0 / 9, 1e-15);
  // Reversing each face makes the normals point inwards, and the unit volume comes out as -1.
  PolyhedronQuadrature::get_quadrature(V, F.rowwise().reverse(), {0.4, 0.5, 0.7}, 1, quad);
  EXPECT_NEAR(quad.weights.sum(), -1, 1e-15);
}

}  // namespace
}  // namespace orbenta
