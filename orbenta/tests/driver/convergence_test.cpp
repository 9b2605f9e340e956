/*
 * Solves whole problems and judges the solver by its errors against known solutions. The studies
 * solve each problem on a coarse and a fine grid and compare the drop in error with the
 * theoretical rate. Further tests cover splines on regular and graded grids, solutions that the
 * space holds exactly, and the choice of higher orders for badly shaped elements.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "orbenta/driver/p_refinement.hpp"
#include "support/runs.hpp"

namespace orbenta {
namespace {

using nlohmann::json;

// One problem with the element and the two grids to solve it on. The settings hold only what is
// special to the study; the test adds the discretization and quadrature orders.
struct Study {
  std::string name;
  Shape shape;
  int order;
  int coarse, fine;  ///< cells along a side
  json settings;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Study& study, std::ostream* out) { *out << study.name; }

std::vector<Study> studies() {
  const json franke = {{"problem", "Franke"}};
  const json elastic = {{"problem", "ElasticExact"}};
  const auto tensor = [](const char* formulation) {
    return json{{"problem", "ElasticExact"}, {"tensor_formulation", formulation}};
  };
  // The grids need not differ by a factor of two, since the test divides by the logarithm of the
  // actual ratio; many solid cases use 1.5 to stay affordable.
  return {
      {"FrankeP1", Shape::Triangle, 1, 24, 48, franke},
      {"FrankeP2", Shape::Triangle, 2, 16, 32, franke},
      {"FrankeP3", Shape::Triangle, 3, 16, 32, franke},
      {"FrankeP4", Shape::Triangle, 4, 16, 32, franke},
      {"FrankeQ1", Shape::Quad, 1, 16, 32, franke},
      {"FrankeQ2", Shape::Quad, 2, 16, 32, franke},
      {"FrankeTetP1", Shape::Tetrahedron, 1, 16, 24, franke},
      {"FrankeTetP2", Shape::Tetrahedron, 2, 10, 15, franke},
      {"FrankeTetP3", Shape::Tetrahedron, 3, 8, 12, franke},
      // At this order Franke's narrow dip shows its rate only from 12 cells on, which takes too long here.
      {"OcticTetP4", Shape::Tetrahedron, 4, 3, 6, {{"problem", "Zero_BC"}}},
      {"FrankeHexQ1", Shape::Hexahedron, 1, 12, 24, franke},
      {"FrankeHexQ2", Shape::Hexahedron, 2, 10, 15, franke},
      {"ElasticP1", Shape::Triangle, 1, 8, 16, elastic},
      {"ElasticP2", Shape::Triangle, 2, 8, 16, elastic},
      {"ElasticP3", Shape::Triangle, 3, 8, 16, elastic},
      {"ElasticQ1", Shape::Quad, 1, 8, 16, elastic},
      {"ElasticQ2", Shape::Quad, 2, 8, 16, elastic},
      {"ElasticTetP1", Shape::Tetrahedron, 1, 6, 12, elastic},
      {"ElasticTetP2", Shape::Tetrahedron, 2, 3, 6, elastic},
      {"ElasticTetP3", Shape::Tetrahedron, 3, 2, 4, elastic},
      {"ElasticHexQ1", Shape::Hexahedron, 1, 6, 12, elastic},
      {"ElasticHexQ2", Shape::Hexahedron, 2, 3, 6, elastic},
      {"Helmholtz", Shape::Triangle, 2, 16, 32, {{"scalar_formulation", "Helmholtz"}, {"params", {{"k", 2}}}}},
      {"HelmholtzKernel", Shape::Quad, 2, 8, 16,
       R"({"problem": "Kernel", "problem_params": {"formulation": "Helmholtz", "kernel_distance": 0.5},
           "scalar_formulation": "Helmholtz", "params": {"k": 3}})"_json},
      {"Hooke", Shape::Tetrahedron, 2, 3, 6, tensor("HookeLinearElasticity")},
      {"Incompressible", Shape::Triangle, 2, 8, 16, tensor("IncompressibleLinearElasticity")},
      {"Bilaplacian",
       Shape::Triangle,
       2,
       8,
       16,
       {{"problem", "BilaplacianProblemWithSolution"},
        {"scalar_formulation", "Bilaplacian"},
        {"pressure_discr_order", 2}}},
  };
}

class Convergence : public testing::TestWithParam<Study> {};

TEST_P(Convergence, HasTheTheoreticalRates) {
  // Copies the parameter, because the settings are extended below and GetParam returns a constant
  // reference.
  auto [name, shape, order, coarse, fine, settings] = GetParam();
  // Orders count degrees on simplices, but points along a side on squares and cubes.
  const bool is_simplex = shape == Shape::Triangle || shape == Shape::Tetrahedron;
  // Order 4 on triangles gives quadrature order 10, while order 2 on quads gives 4.
  settings.update({{"discr_order", order}, {"quadrature_order", is_simplex ? 2 * order + 2 : order + 2}});
  if (shape == Shape::Tetrahedron || shape == Shape::Hexahedron) settings["solver_type"] = "Hypre";

  const auto rough = test::solve(test::grid(shape, coarse, {.distortion = 0.1}), settings);
  const auto smooth = test::solve(test::grid(shape, fine, {.distortion = 0.1}), settings);
  // An error that behaves as h^r shrinks by (fine / coarse)^r, so dividing the logarithms returns
  // r. At order 2 with 10 and 15 cells, the L2 error should fall by 1.5³ = 3.375 and the H1 error
  // by 1.5² = 2.25.
  const double refinement = std::log(static_cast<double>(fine) / coarse);
  EXPECT_NEAR(std::log(rough->err_l2 / smooth->err_l2) / refinement, order + 1, 0.25);
  EXPECT_NEAR(std::log(rough->err_h1 / smooth->err_h1) / refinement, order, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Driver, Convergence, testing::ValuesIn(studies()));

// A spline is smooth in the reference coordinates, so its rate needs a grid without random kinks.
TEST(SplineConvergence, IsCubicOnRegularGrids) {
  const json settings = {{"problem", "Sine"}, {"use_spline", true}, {"solver_type", "Hypre"}};
  for (const auto& [shape, coarse, fine] : {std::tuple(Shape::Quad, 24, 48), {Shape::Hexahedron, 14, 20}}) {
    const double gain = test::solve(test::grid(shape, coarse), settings)->err_l2 /
                        test::solve(test::grid(shape, fine), settings)->err_l2;
    // Quadratic splines have the same L2 rate as quadratic elements. From 14 to 20 cells the error
    // should fall by about (20 / 14)³ = 2.9.
    EXPECT_NEAR(std::log(gain) / std::log(static_cast<double>(fine) / coarse), 3, 0.25);
  }
}

// The geometry rounds a kink off within one cell, so a strip of width h has an error of order h².
TEST(SplineConvergence, LosesHalfAnOrderAtAKinkButNoneOnASmoothGrading) {
  using Grading = double (*)(double);
  // Both gradings keep 0 and 1 in place, so the domain stays the unit square. The second changes
  // its slope from 1.4 to 0.6 at x = 0.5, which is a grid line for 24 and 48 cells. An error of h²
  // on a strip of area h gives an L2 norm of sqrt(h * h⁴) = h^2.5.
  for (const auto& [grading, rate] : {std::pair<Grading, double>([](double x) { return x * (1 + x) / 2; }, 3),
                                      {[](double x) { return std::min(1.4 * x, 0.4 + 0.6 * x); }, 2.5}}) {
    const auto error = [grading = grading](int n) {
      auto mesh = test::grid(Shape::Quad, n);
      for (int v = 0; v < mesh.n_vertices(); ++v) mesh.vertex(v).x() = grading(mesh.vertex(v).x());
      return test::solve(mesh, {{"problem", "ElasticExact"}, {"use_spline", true}})->err_l2;
    };
    // The cell count doubles, so the base-2 logarithm is the rate itself: a gain of 8 means 3, and
    // about 5.7 means 2.5.
    EXPECT_NEAR(std::log2(error(24) / error(48)), rate, 0.25);
  }
}

TEST(Exactness, PolynomialsOfTheSpaceAreReproduced) {
  // Pairs each problem with an order high enough to hold its solution, so only solver and rounding
  // errors remain. ElasticExact needs order 4 here, while the studies above run it at orders 1 to
  // 3, where there is an error to measure.
  const std::pair<const char*, int> cases[] = {
      {"Linear", 1}, {"LinearElasticExact", 1}, {"Quadratic", 2}, {"QuadraticElasticExact", 2}, {"ElasticExact", 4}};
  for (const Shape shape : {Shape::Triangle, Shape::Tetrahedron}) {
    for (const auto& [problem, order] : cases) {
      const auto mesh = test::grid(shape, 2, {.distortion = 0.1, .shuffled = true});
      EXPECT_LT(test::solve(mesh, {{"problem", problem}, {"discr_order", order}})->err_h1, 1e-8) << problem;
    }
  }
}

TEST(PRefinement, OneMoreOrderMakesUpForAFactorOfH) {
  // Against a reference of h = 0.1 and rho = 0.03, the error grows as 1 / rho in H1 and as 1 / rho² in L2.
  const auto order = [](bool h1, double h, double rho) { return get_opt_p(h1, 1, 0.1, 1, 0.03, h, rho, 4); };
  EXPECT_EQ(order(false, 0.1, 0.03), 1);
  EXPECT_EQ(order(true, 0.1, 0.003), 2);
  EXPECT_EQ(order(false, 0.1, 0.003), 3);
  EXPECT_EQ(order(false, 0.1, 1e-9), 4);
  EXPECT_EQ(order(false, 1, 0.003), 1);
}

TEST(Exactness, PRefinementRaisesTheOrderAroundSlivers) {
  for (const Shape shape : {Shape::Triangle, Shape::Tetrahedron}) {
    const bool planar = shape == Shape::Triangle;
    const int n = planar ? 8 : 4;
    auto mesh = test::grid(shape, n);
    // Picks the inner vertex one step from the corner along each axis, number 10 in the plane and
    // 31 in space, and pushes it to within 0.02 cell widths of the next one. The cells there
    // become slivers, but none turns over.
    mesh.vertex((n + 2) + (planar ? 0 : (n + 1) * (n + 1))).x() += 0.98 / n;
    const auto run = test::solve(mesh, {{"problem", "Linear"}, {"use_p_ref", true}, {"count_flipped_els", true}});
    // The last element lies away from the moved vertex, so it must keep a lower order than the
    // slivers.
    EXPECT_GT(run->disc_orders.maxCoeff(), run->disc_orders(Eigen::last));
    // In cell widths, the moved vertex sees one neighbor at (0.02, 0) and another at a sideways
    // offset of -0.98 in the next row, and 180° - atan(1 / 0.98) is about 134.4°.
    EXPECT_NEAR(run->max_angle, 134.4, 0.1);
    EXPECT_LT(run->sigma_min, 0.01);
    EXPECT_EQ(run->n_flipped, 0);
    // A linear solution lies in the space at order 1 and above, so joining elements of different
    // orders must not add any error.
    EXPECT_LT(run->err_h1, 1e-9);
  }
}

}  // namespace
}  // namespace orbenta
