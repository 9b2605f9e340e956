/*
 * Tests the problem classes, which supply exact solutions, loads and boundary values. Small
 * helpers evaluate them at one point and return a row, which is compared with known numbers; Box
 * adds a one-element mesh for boundary values. Problems from the factory are used as they are,
 * while tests that set parameters construct their own. Loads of elastic formulations also depend
 * on the material in the AssemblerUtils singleton, so use_material has to run before them.
 */
#include <gmock/gmock.h>

#include <numbers>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/problem/KernelProblem.hpp"
#include "orbenta/problem/NodeProblem.hpp"
#include "orbenta/problem/PointBasedTensorProblem.hpp"
#include "orbenta/problem/ProblemFactory.hpp"
#include "orbenta/problem/TestProblem.hpp"
#include "orbenta/problem/benchmark_problems.hpp"
#include "orbenta/problem/generic_problems.hpp"
#include "support/ScratchFolder.hpp"
#include "support/grids.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;
using nlohmann::json;
using std::numbers::pi;
using testing::HasSubstr;
using testing::ThrowsMessage;

// The shapes are compared first, since subtracting matrices of different sizes is not allowed. The
// tolerance is absolute, and a NaN fails because it is not less than or equal to anything.
MATCHER_P2(IsNear, expected, tolerance, "is near " + testing::PrintToString(expected)) {
  return arg.rows() == expected.rows() && arg.cols() == expected.cols() &&
         ((arg - expected).array().abs() <= tolerance).all();
}

auto is_row(std::initializer_list<double> entries, double tolerance = 1e-12) {
  // The extra braces make a list of rows with a single row in it.
  return IsNear(MatrixXd({entries}), tolerance);
}

const Problem& named(const std::string& name) { return *ProblemFactory::factory().get_problem(name); }

// Replaces the material for the whole process, so it stays in force for whatever runs afterwards.
void use_material(int size, double lambda, double mu) {
  AssemblerUtils::instance().set_parameters(
      {{"size", size}, {"lambda", lambda}, {"mu", mu}, {"k", 1}, {"elasticity_tensor", json::object()}});
}

MatrixXd exact(const Problem& problem, std::initializer_list<double> point) {
  MatrixXd values;
  problem.exact(MatrixXd({point}), values);
  return values;
}

MatrixXd gradient(const Problem& problem, std::initializer_list<double> point) {
  MatrixXd values;
  problem.exact_grad(MatrixXd({point}), values);
  return values;
}

MatrixXd rhs(const Problem& problem, const std::string& formulation, std::initializer_list<double> point,
             double t = 1) {
  MatrixXd values;
  problem.rhs(formulation, MatrixXd({point}), t, values);
  return values;
}

/// A unit square or cube of one element.
struct Box {
  // Subtracts iterators from two calls, which requires boundary_ids to return the same container
  // both times. For an id that is absent the result is one past the last primitive.
  int primitive(int boundary_id) const {
    return static_cast<int>(std::ranges::find(mesh->boundary_ids(), boundary_id) - mesh->boundary_ids().begin());
  }

  // The point is handed over as given and need not lie on the primitive, or even in the box. The
  // weights 0.75 and 0.25 matter to problems that interpolate nodal values.
  MatrixXd bc(const Problem& problem, int boundary_id, std::initializer_list<double> point, double t = 1) const {
    MatrixXd values;
    problem.bc({*mesh, Eigen::VectorXi::Constant(1, primitive(boundary_id)), MatrixXd{{0.75, 0.25}}, MatrixXd({point})},
               t, values);
    return values;
  }

  // Must stay ahead of mesh, whose initializer reads it.
  Shape shape;
  std::unique_ptr<Mesh> mesh = test::grid_mesh(shape, 1);
};

TEST(Problems, FactoryKnowsThemByName) {
  const auto names = ProblemFactory::factory().problem_names();
  EXPECT_EQ(names.size(), 26);
  for (const std::string& name : names) EXPECT_EQ(named(name).name(), name);
  // The lookup disregards case, but the problem keeps its own spelling.
  EXPECT_EQ(named("linear").name(), "Linear");
}

TEST(Problems, ClosedForms) {
  EXPECT_THAT(exact(named("Cubic"), {9, 0.95}), is_row({1.1}));
  EXPECT_THAT(exact(named("Sine"), {pi / 20, pi / 20, pi / 60}), is_row({0.5}));
  EXPECT_THAT(exact(named("Zero_BC"), {0.5, 0.5, 0.5}), is_row({0.00390625}));
  EXPECT_THAT(exact(named("ElasticExact"), {2, -1}), is_row({0.02, 1.04}));
  // The number of coordinates selects the formula, so one problem is checked in the plane and in
  // space.
  EXPECT_THAT(exact(named("ElasticExact"), {1, 2, 3}), is_row({0.3625, -0.2125, 0.5}));
  EXPECT_THAT(exact(named("CompressionElasticExact"), {2, -1}), is_row({-0.05, -2.6}));
  EXPECT_THAT(exact(named("CompressionElasticExact"), {1, 2, 3}), is_row({-29.0 / 14, 17.0 / 14, -20.0 / 7}));
  EXPECT_THAT(exact(named("LinearElasticExact"), {1, 2, 3}), is_row({-0.12, -0.04, 0.06}));
  EXPECT_THAT(gradient(named("QuadraticElasticExact"), {1, 2, 3}),
              is_row({-0.08, -0.16, -0.04, -0.12, -0.02, -0.12, -0.06, -0.08, 0.02}));

  EXPECT_THAT(exact(named("Franke"), {0.5, 0.5}), is_row({0.3257620892807}));
  EXPECT_THAT(gradient(named("Franke"), {0.5, 0.5}), is_row({-0.1677515604829, -0.9973893315760}));
  EXPECT_THAT(rhs(named("Franke"), "Laplacian", {0.5, 0.5}), is_row({10.94796754295}, 1e-10));
  EXPECT_THAT(exact(named("Franke"), {0.5, 0.5, 0.5}), is_row({0.1974279196307}));
  // The load grows with time: t = 2 doubles it.
  EXPECT_THAT(rhs(named("Franke"), "Laplacian", {0.5, 0.5, 0.5}, 2), is_row({2 * 4.831644262851}, 1e-11));

  const Problem& plate = named("BilaplacianProblemWithSolution");
  // Here time has no effect. Both values fit u = x^2 (1-x)^2 y^2 (1-y)^2: the load at the middle
  // is 24/16 + 2 * 1 + 24/16 = 5, and the x derivative is 0.1875 times 1/16.
  EXPECT_THAT(rhs(plate, "Bilaplacian", {0.5, 0.5}, 7), is_row({5}));
  EXPECT_THAT(gradient(plate, {0.25, 0.5}), is_row({0.1875 / 16, 0}));
}

TEST(Problems, ClosedFormsGiveZerosOffThePlaneAndSpace) {
  // Two points with one coordinate each, for which neither the plane nor the space formula
  // applies.
  const MatrixXd on_a_line{{0.3}, {0.7}};
  for (const std::string& name : ProblemFactory::factory().problem_names()) {
    const auto* problem = dynamic_cast<const ProblemWithSolution*>(&named(name));
    // Problems of other classes promise no closed form and are passed over.
    if (!problem) continue;
    SCOPED_TRACE(name);
    MatrixXd values, gradients, load;
    problem->exact(on_a_line, values);
    problem->exact_grad(on_a_line, gradients);
    problem->rhs("Laplacian", on_a_line, 1, load);
    EXPECT_EQ(values, MatrixXd::Zero(2, 1));
    EXPECT_EQ(gradients, MatrixXd::Zero(2, 1));
    EXPECT_EQ(load, MatrixXd::Zero(2, 1));
  }
}

TEST(Problems, LoadComesFromTheFormulation) {
  use_material(3, 2, 5);
  const Problem& problem = named("QuadraticElasticExact");
  EXPECT_THAT(rhs(problem, "LinearElasticity", {0.1, 0.2, 0.3}), is_row({-41.0 / 50, -47.0 / 50, -10.0 / 50}));
  for (const char* unfit : {"Ogden", "Laplacian"}) {
    // The message has to name the formulation that does not fit.
    EXPECT_THAT([&] { rhs(problem, unfit, {0, 0, 0}); }, ThrowsMessage<std::invalid_argument>(HasSubstr(unfit)));
  }
}

TEST(Problems, KernelSums) {
  use_material(2, 1, 1);
  KernelProblem problem("Kernel");
  EXPECT_THAT(exact(problem, {0.5, 0.5}), is_row({1.39992482426566}));
  EXPECT_THAT(exact(problem, {0.5, 0.5, 0.5}), is_row({16.5224585032431}));
  // The middle of the cube is a point of symmetry, where the contributions to the gradient cancel.
  EXPECT_THAT(gradient(problem, {0.5, 0.5, 0.5}), is_row({0, 0, 0}));
  problem.set_parameters({{"formulation", "Helmholtz"}});
  EXPECT_THAT(exact(problem, {0.5, 0.5}), is_row({1.2687683}, 1e-6));
  EXPECT_THAT(exact(problem, {0.5, 0.5, 0.5}), is_row({12.3323951935112}));

  problem.set_parameters({{"formulation", "NeoHookean"}, {"n_kernels", 1}, {"kernel_distance", 0.5}});
  EXPECT_THAT(exact(problem, {0.5, 0.5}), is_row({-std::log(1.25) / pi, 0}));
  EXPECT_THROW(problem.set_parameters({{"n_kernels", -1}}), std::invalid_argument);
}

TEST(Problems, SingularSolutionsNeedNoLoad) {
  TestProblem problem("TestProblem");
  EXPECT_THAT(rhs(problem, "Laplacian", {0.3, 0.4}), is_row({0}, 1e-10));
  // Both points are at distance 1, so only the angle counts, as sin(4/7 * angle). The negative
  // zero would make atan2 return -pi, which must be taken as pi; (0, -1) lies at 3 pi / 2, giving
  // 6 pi / 7.
  EXPECT_THAT(exact(problem, {-1, -0.0}), is_row({std::sin(4 * pi / 7)}));
  EXPECT_THAT(exact(problem, {0, -1}), is_row({std::sin(6 * pi / 7)}));

  // The Lamé parameters for E = 1 and nu = 0.3, which must agree with those passed to the problem
  // for the load to vanish. The "lambda" given to the problem is a different quantity: 0.544,
  // against 0.577 for the material.
  use_material(2, 0.3 / (1.3 * 0.4), 1 / 2.6);
  problem.set_parameters(R"({"type": "linear_elasticity_mode_1", "is_scalar": false, "E": 1, "nu": 0.3,
                             "lambda": 0.5444837367825, "Q": 0.5430755788367})"_json);
  EXPECT_THAT(rhs(problem, "LinearElasticity", {0.3, 0.4}), is_row({0, 0}, 1e-10));
  EXPECT_EQ(exact(problem, {0.3, 0.4, 1})(2), 0);
  problem.set_parameters({{"type", "linear_elasticity_mode_2"}, {"lambda", 0.9085}, {"Q", -0.2189}});
  EXPECT_THAT(rhs(problem, "LinearElasticity", {0.3, 0.4}), is_row({-0.388, -0.055}, 1e-3));
}

TEST(Problems, TestSuiteTypes) {
  TestProblem problem("TestProblem");
  problem.set_parameters({{"type", "peak"}});
  // A missing parameter is noticed on evaluation and named in the message.
  EXPECT_THAT([&] { exact(problem, {0, 0}); }, ThrowsMessage<std::invalid_argument>(HasSubstr("x_c")));

  problem.set_parameters(R"({"x_c": 0.5, "y_c": 1, "alpha": 2, "r_0": 0.25, "beta": 0.25, "x_w": 0.5, "y_w": 1,
                             "alpha_w": 2, "x_p": 1, "y_p": 0, "alpha_p": 3, "eps": 4, "omega": 1})"_json);
  // At (1, 1) the offset from (0.5, 1) is 0.5, so the peak is exp(-2 * 0.25) and the wave front
  // atan(2 * (0.5 - 0.25)). The interior line gives (1 - 0.25 * 2)^2 = 0.25. The last entry shows
  // that type names respect case and that an unknown one evaluates to 0.
  const std::pair<const char*, double> at_one_one[] = {
      {"peak", std::exp(-0.5)},
      {"boundary_line_singularity", 1},
      {"wave_front", std::atan(0.5)},
      {"interior_line_singularity", 0.25},
      {"multiple_difficulties",
       std::pow(2, pi / 2) * std::sin(pi * pi / 4) + std::atan(0.5) + std::exp(-3) + std::exp(-0.5)},
      {"Peak", 0}};
  for (const auto& [type, value] : at_one_one) {
    // Changes the type alone; the parameters set before remain.
    problem.set_parameters({{"type", type}});
    EXPECT_THAT(exact(problem, {1, 1}), is_row({value})) << type;
  }
}

TEST(Problems, BenchmarkBoundaries) {
  const Box cube{Shape::Hexahedron};
  EXPECT_THAT(cube.bc(named("Elastic"), 6, {0, 0, 1}, 0.5), is_row({0, 0.125, 0}));
  EXPECT_THAT(cube.bc(named("DrivenCavity"), 1, {0, 0, 0}, 0.5), is_row({0, 0.125, 0}));

  TorsionElasticProblem torsion("TorsionElastic");
  // At t = 0.5 a quarter turn takes the offset (0.5, 0) from the axis to (0, -0.5), a displacement
  // of (-0.5, -0.5).
  EXPECT_THAT(cube.bc(torsion, 6, {1, 0.5, 1}, 0.5), is_row({-0.5, -0.5, 0}));
  torsion.set_parameters({{"axis_coordiante", 0}, {"bbox_center", {9, 0.2, 0.7}}, {"turning_boundary", 3}});
  // Turning about x makes the 9 in the centre irrelevant. The offset (1, 0) in y and z goes
  // through half a turn to (-1, 0), which moves the point by -2 in y.
  EXPECT_THAT(cube.bc(torsion, 3, {1, 1.2, 0.7}), is_row({0, -2, 0}));
  EXPECT_THROW(Box{Shape::Quad}.bc(torsion, 3, {1, 0}), std::invalid_argument);
  EXPECT_THROW(torsion.set_parameters({{"axis_coordiante", 3}}), std::invalid_argument);

  Flow flow("Flow");
  flow.set_parameters({{"inflow", 2}, {"outflow", 2}, {"inflow_amout", 1}});
  EXPECT_THAT(cube.bc(flow, 2, {0, 0, 0}, 0.5), is_row({0.5, 0, 0}));
  // One text has no colon and one no end, the third has an end too large for int, and in the last
  // both ends fit but the 4,000,000,001 numbers between them could not be counted in one.
  for (const char* range : {"7", "1:", "1:99999999999", "-2000000000:2000000000"}) {
    EXPECT_THROW(flow.set_parameters({{"obstracle", {range}}}), std::invalid_argument) << range;
  }
}

TEST(Problems, GenericListsLeaveNothingBehind) {
  const Box cube{Shape::Hexahedron};
  GenericTensorProblem problem("GenericTensor");
  // The entry for "all" overrides the one for id 2. Its two flags leave the third dimension at the
  // default, which is fixed.
  problem.set_parameters(R"({"rhs": [1, 2, 3], "dirichlet_boundary": [
      {"id": 2, "value": [9, 9, 9]}, {"id": "all", "value": [1, 2, "z"], "dimension": [true, false]}]})"_json);
  EXPECT_THAT(cube.bc(problem, 2, {0, 0, 3}), is_row({1, 2, 3}));
  EXPECT_FALSE(problem.is_dimention_dirichet(2, 1) || problem.all_dimentions_dirichelt());
  EXPECT_TRUE(problem.is_dimention_dirichet(2, 2));

  // The new lists replace the old ones, including "all", so id 2 falls back to zeros and every
  // dimension is fixed again. Of two entries for id 1 the first wins: 0.1 * 0.5 and 2 * 3 * 0.5,
  // with 0 for the component not listed. A value that is not a list counts as zeros.
  problem.set_parameters(R"({"rhs": [4], "dirichlet_boundary": [
      {"id": 1, "value": [0.1, "x*y"]}, {"id": 1, "value": [9]}, {"id": 3, "value": 9}]})"_json);
  EXPECT_THAT(cube.bc(problem, 1, {2, 3, 4}, 0.5), is_row({0.05, 3, 0}));
  EXPECT_THAT(cube.bc(problem, 2, {2, 3, 4}), is_row({0, 0, 0}));
  EXPECT_THAT(cube.bc(problem, 3, {2, 3, 4}), is_row({0, 0, 0}));
  EXPECT_THAT(rhs(problem, "", {0, 0, 0}, 0.5), is_row({2, 0, 0}));
  EXPECT_TRUE(problem.all_dimentions_dirichelt());
  EXPECT_THROW(problem.set_parameters({{"rhs", {1, 2, 3, 4}}}), std::invalid_argument);
}

TEST(Problems, NodeValuesFollowTheLatestFile) {
  const Box square{Shape::Quad};
  const test::ScratchFolder folder;
  NodeProblem problem("Node");
  // Rewrites the same file and reads it again, with the parameters set before init gets the mesh.
  const auto load = [&](const std::string& rows) {
    problem.set_parameters({{"values", folder.write("rows", rows)},
                            {"dirichlet_boundary", R"([{"id": 2}, {"id": 1, "dimension": [false]}])"_json}});
    problem.init(*square.mesh);
  };
  // The rows below refer to primitive 0, so the test makes no sense if id 2 sits elsewhere.
  ASSERT_EQ(square.primitive(2), 0);
  load("0 1 2.0 6.0\n\n# a remark\n");
  // 0.75 * 2 + 0.25 * 6 = 3, times t = 0.5. Blank lines and remarks in the file are skipped.
  EXPECT_THAT(square.bc(problem, 2, {0, 0}, 0.5), is_row({1.5}));
  EXPECT_TRUE(problem.is_dimention_dirichet(2, 0));
  load("1 1 2.0 6.0\n");
  // The file now covers another primitive, and the values read earlier must be gone.
  EXPECT_THAT(square.bc(problem, 2, {0, 0}), is_row({0}));
  load("0 1 1 2 3\n");
  // Three nodal values do not match the two weights of an edge, which shows only on evaluation. A
  // square has primitives 0 to 3, so a row for 4 is refused on loading.
  EXPECT_THROW(square.bc(problem, 2, {0, 0}), std::invalid_argument);
  EXPECT_THROW(load("4 1 0 0\n"), std::invalid_argument);
}

TEST(Problems, PointBasedEntriesFromFiles) {
  const Box cube{Shape::Hexahedron};
  const test::ScratchFolder folder;
  const json sampled = {{"function", folder.write("values", "0 0 0\n4 0 0\n0 4 8\n")},
                        {"points", folder.write("points", "0 0\n4 0\n0 4\n")},
                        {"triangles", folder.write("triangles", "0 1 2\n")},
                        {"coordinate", 1},
                        {"dimension", {true, false}}};
  const auto listing = [](const json& value) {
    return json{{"scaling", 2}, {"translation", {1, 0, 0}}, {"boundary_ids", {{{"id", 2}, {"value", value}}}}};
  };
  PointBasedTensorProblem problem("PointBasedTensor");
  problem.set_parameters(listing(sampled));

  // Each fault is merged into a valid entry: null removes a key, and the final array, not being an
  // object, replaces the entry altogether. The file "points" has two columns, too few for a
  // function with three components.
  for (const json& fault : {json{{"coordinate", 3}}, json{{"points", nullptr}}, json{{"function", folder / "none"}},
                            json{{"function", folder / "points"}}, json{{"dimension", {true, true, true, true}}},
                            json{{"triangles", folder.write("outside", "0 1 3\n")}}, json{1, 2}}) {
    json value = sampled;
    value.merge_patch(fault);
    EXPECT_THROW(problem.set_parameters(listing(value)), std::invalid_argument) << fault;
  }
  // (1, 0, 3) becomes (1 + 1, 0, 3) / 2. Interpolation gives 4 * 0.375, 4 * 0.25 and 8 * 0.25; the
  // scaling of 2 and t = 0.5 then cancel. The rejected parameters above must have left the first
  // set intact.
  EXPECT_THAT(cube.bc(problem, 2, {1, 0, 3}, 0.5), is_row({1.5, 1, 2}));  // looked up at (z, x) = (1.5, 1)
  EXPECT_FALSE(problem.is_dimention_dirichet(2, 1));

  // Takes the place of the sampled entry for id 2, flags included, and is scaled by 2 as well.
  problem.add_constant(2, {1, 2, 3}, {true, true, true});
  EXPECT_THAT(cube.bc(problem, 2, {1, 0, 3}), is_row({2, 4, 6}));
  EXPECT_TRUE(problem.all_dimentions_dirichelt());
}

}  // namespace
}  // namespace orbenta
