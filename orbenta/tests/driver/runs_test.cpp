/*
 * Drives whole simulations through State on small unit grids and compares them with closed-form
 * values, with each other or with the expected error messages. Many tests hand JSON settings to a
 * helper that does the full run. Where a test must step in, it sets up with start_run, changes the
 * run and ends with finish_run, which builds the bases itself. The fixture puts each test into a
 * scratch working directory. Point values are read at nodes, so a probed position has to be a node
 * of the grid.
 */
#include "support/runs.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "geometry/polygon.hpp"
#include "orbenta/problem/PointBasedTensorProblem.hpp"
#include "orbenta/problem/ProblemFactory.hpp"
#include "support/ScratchFolder.hpp"
#include "support/logs.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using nlohmann::json;
using testing::HasSubstr;
using testing::ThrowsMessage;

/// Time-dependent runs write their steps into the working directory.
class Driver : public testing::Test {
 protected:
  // The members are initialized before this body runs, so start_ still sees the old directory. The
  // destructor body in turn leaves the scratch folder before that member is destroyed.
  Driver() { std::filesystem::current_path(folder.path()); }
  ~Driver() override { std::filesystem::current_path(start_); }

  const test::ScratchFolder folder;

 private:
  std::filesystem::path start_ = std::filesystem::current_path();
};

/// The solution at a node of a Lagrange space.
Eigen::VectorXd at_node(const State& run, const RowVectorNd& position) {
  const int size = run.solution_size();
  // Each node's distance is repeated for all its components, which gives the vector the same
  // layout as the solution.
  const auto distances = test::nodal_values(
      run, [&](const RowVectorNd& node) { return RowVectorNd::Constant(size, (node - position).norm()); });
  Eigen::Index first = 0;
  // A position that is no node fails here instead of quietly giving the value of the nearest one.
  EXPECT_LT(distances.minCoeff(&first), 1e-12);
  // Rounds the entry down to the node's first component: with size 2, entry 7 becomes 6, and
  // entries 6 and 7 are returned.
  return run.sol.segment(first / size * size, size);
}

/// The border of a mesh as triangles wound outward; of a quad, only one half.
MatrixXi surface_of(geometry::IndexedMesh mesh) {
  // The mesh is taken by value, so the border facets are added to a copy and the caller's mesh
  // stays as it was. Row f of the result belongs to facet f.
  mesh.add_border_facets();
  MatrixXi triangles(mesh.n_facets(), 3);
  // The corners are taken in reverse order to turn the winding round.
  for (int f = 0; f < mesh.n_facets(); ++f) triangles.row(f) << mesh.facet(f)[2], mesh.facet(f)[1], mesh.facet(f)[0];
  return triangles;
}

TEST_F(Driver, EveryProblemRuns) {
  // The names come from the factory, so a newly registered problem is tested without a change
  // here, unless it needs a formulation of its own as the two groups below do.
  for (const std::string& name : ProblemFactory::factory().problem_names()) {
    json settings = {{"problem", name}, {"time_steps", 2}, {"discr_order", 2}};
    if (name.ends_with("Flow") || name == "DrivenCavity") settings["tensor_formulation"] = "Stokes";
    if (name.starts_with("Bilaplacian"))
      settings.update({{"scalar_formulation", "Bilaplacian"}, {"pressure_discr_order", 2}});
    const auto run = test::solve(test::grid(Shape::Tetrahedron, 2, {.distortion = 0.1}), settings);
    // Many of these problems have no value to compare with here, so the test asks only for finite
    // results.
    EXPECT_TRUE(run->sol.allFinite() && run->pressure.allFinite() && std::isfinite(run->err_l2)) << name;
  }
}

TEST_F(Driver, LoadsHaveTheSignOfTheFourierSeries) {
  const auto square = test::grid(Shape::Quad, 12);
  const Eigen::RowVector2d centre(0.5, 0.5);
  // A unit load on the unit square with a zero border gives about 0.0736714 at the centre, and the
  // load here is ten times that.
  EXPECT_NEAR(at_node(*test::solve(square, {{"problem", "MinSurf"}, {"discr_order", 2}}), centre)(0), 0.736714, 1e-5);

  const auto heat = [&](int steps) {
    const json settings = {
        {"problem", "TimeDependentScalar"}, {"discr_order", 2}, {"tend", 0.1}, {"time_steps", steps}};
    return at_node(*test::solve(square, settings), centre)(0);
  };
  // Half the step halves the leading error: if 80 steps are off by e, 40 are off by 2e, and 2(v +
  // e) - (v + 2e) leaves v.
  EXPECT_NEAR(2 * heat(80) - heat(40), -0.062263, 1e-5);  // extrapolated, as the scheme is of first order
  // Step 80 can come only from the longer run, and step 0 shows that the initial state is saved
  // too.
  EXPECT_TRUE(std::filesystem::exists("step_0.vtu") && std::filesystem::exists("step_80.obj"));
}

TEST_F(Driver, HangingBarSwingsToTwiceItsSag) {
  // With λ = 0 and μ = 1/2 waves travel at speed 1, and the free end turns round at t = 2, at twice the static 0.05.
  const auto run = test::solve(test::grid(Shape::Quad, 6), R"({"problem": "Gravity", "discr_order": 2, "tend": 2,
      "time_steps": 100, "params": {"lambda": 0, "mu": 0.5}})"_json);
  EXPECT_NEAR(at_node(*run, Eigen::RowVector2d(0.5, 0))(1), -0.1, 1e-3);
}

TEST_F(Driver, FlowSettlesToTheSteadyState) {
  json settings = R"({"problem": "Flow", "tensor_formulation": "Stokes", "discr_order": 2, "tend": 50, "time_steps": 5,
      "problem_params": {"outflow": 1, "obstracle": [2, "4:5"]}})"_json;
  const auto steady = test::solve(test::grid(Shape::Triangle, 4), settings);
  // Only the problem changes, so both runs share mesh, boundary data and spaces, and their vectors
  // can be compared entry by entry. Five steps of 10 are long enough for the start to be
  // forgotten.
  settings["problem"] = "TimeDependentFlow";
  const auto settled = test::solve(test::grid(Shape::Triangle, 4), settings);
  // Without this, two solutions that are zero throughout would agree and pass.
  EXPECT_GT(at_node(*steady, Eigen::RowVector2d(1, 0.5))(0), 0.3);
  EXPECT_TRUE(settled->sol.isApprox(steady->sol, 1e-8) && settled->pressure.isApprox(steady->pressure, 1e-8));
}

TEST_F(Driver, StokesConvergesOnAShearFlow) {
  const auto error = [](int n) {
    // The curl of the biharmonic function x sin x exp y.
    const auto run = test::solve(test::grid(Shape::Triangle, n, {.distortion = 0.1}), R"x({
        "problem": "GenericTensor", "tensor_formulation": "Stokes", "discr_order": 2, "problem_params": {
        "dirichlet_boundary": [{"id": "all", "value": ["x*sin(x)*exp(y)", "-(sin(x) + x*cos(x))*exp(y)"]}]}})x"_json);
    // The problem knows no exact solution, so the nodal values of the true field are taken off the
    // computed one. What compute_errors then measures is the norm of the difference. The velocity
    // is (∂ψ/∂y, -∂ψ/∂x) for ψ = x sin x exp y, which makes it free of divergence.
    run->sol -= test::nodal_values(*run, [](const RowVectorNd& p) -> RowVectorNd {
      return std::exp(p(1)) * Eigen::RowVector2d(p(0) * std::sin(p(0)), -std::sin(p(0)) - p(0) * std::cos(p(0)));
    });
    run->compute_errors();
    return run->err_l2;
  };
  // Quadratic velocities should gain nearly three orders: 2^2.75 is about 6.7, so halving the
  // elements must cut the error at least that much.
  EXPECT_GT(std::log2(error(8) / error(16)), 2.75);
}

TEST_F(Driver, NodalLoadsFromAFile) {
  const auto square = test::grid(Shape::Quad, 2);
  json settings = {{"problem", "MinSurf"}};
  const auto expected = test::solve(square, settings);
  // Linear elements on 2 by 2 quads have 3 · 3 = 9 nodes, and the file holds one value for each.
  // Twice the problem's own load of 10 has to double the solution.
  settings["rhs_path"] = folder.write("force", "20\n20\n20\n20\n20\n20\n20\n20\n20\n");
  EXPECT_TRUE(test::solve(square, settings)->sol.isApprox(2 * expected->sol));
  // This overwrites the file that rhs_path still names, now with too few values. A preset
  // right-hand side must win over it, while the last run, which has no preset, must fail and name
  // the setting.
  folder.write("force", "1\n2\n");
  const auto preset = test::start_run(square, settings);
  preset->preset_rhs.setConstant(9, -10);
  test::finish_run(*preset);
  EXPECT_TRUE(preset->sol.isApprox(-expected->sol));
  EXPECT_THAT([&] { test::solve(square, settings); }, ThrowsMessage<std::exception>(HasSubstr("rhs_path")));
}

TEST_F(Driver, AllBoundariesAreForgottenByTheNextRun) {
  const auto at_far_side = [](const char* boundaries) {
    const json settings = {{"problem", "GenericScalar"}, {"problem_params", json::parse(boundaries)}};
    return at_node(*test::solve(test::grid(Shape::Quad, 2), settings), Eigen::RowVector2d(1, 0.5))(0);
  };
  EXPECT_NEAR(at_far_side(R"({"dirichlet_boundary": [{"id": "all", "value": "5 + y"}]})"), 5.5, 1e-10);
  // With 1 on the left and a slope of 2 on the right the solution is 1 + 2x, so 3 at x = 1. Had
  // "all" outlived the first run, the right side would be fixed as well and its slope lost.
  EXPECT_NEAR(at_far_side(R"({"dirichlet_boundary": [{"id": 1, "value": 1}],
                              "neumann_boundary": [{"id": 3, "value": 2}]})"),
              3, 1e-10);
}

TEST_F(Driver, EachNodeRunTakesItsOwnFile) {
  // Both rounds write to the same path, so the second passes only if the file is read anew.
  // Differing shapes, sizes and slopes keep the old values from fitting by chance.
  for (const auto& [shape, n, slope] : {std::tuple(Shape::Triangle, 2, 1.0), {Shape::Quad, 5, -3.0}}) {
    const auto plane = [slope = slope](const Eigen::Vector2d& p) { return slope * p.x() + p.y(); };
    const auto [from, to] = test::grid_mesh(shape, n)->get_edges();
    std::string rows;
    for (int edge = 0; edge < from.rows(); ++edge) {
      Eigen::Vector2d first = from.row(edge), second = to.row(edge);
      // The two values of a row go with the ends of the edge in counter-clockwise order about the
      // centre of the square, so an edge that runs the other way is swapped.
      if (geometry::signed_area({0.5, 0.5}, first, second) < 0) std::swap(first, second);
      rows += fmt::format("{} 1 {} {}\n", edge, plane(first), plane(second));
    }
    const json params = {{"values", folder.write("rows", rows)}, {"dirichlet_boundary", {{{"id", "all"}}}}};
    const auto run = test::solve(test::grid(shape, n), {{"problem", "Node"}, {"problem_params", params}});
    const auto expected =
        test::nodal_values(*run, [&](const RowVectorNd& p) { return RowVectorNd::Constant(1, plane(p)); });
    EXPECT_TRUE(run->sol.isApprox(expected, 1e-10));
  }
}

TEST_F(Driver, NeumannDataOfAPlateAreItsSlopes) {
  const auto run = test::solve(test::grid(Shape::Triangle, 4), R"({"problem": "GenericScalar", "discr_order": 2,
      "scalar_formulation": "Bilaplacian", "pressure_discr_order": 2, "problem_params": {
      "dirichlet_boundary": [{"id": "all", "value": "x^2"}], "neumann_boundary": [{"id": 3, "value": 2}]}})"_json);
  // The plate's solution is x², with 0.75² = 0.5625 here. Its outward slope is 2 at x = 1 and zero
  // on the other three sides, so one Neumann entry is enough.
  EXPECT_NEAR(at_node(*run, Eigen::RowVector2d(0.75, 0.5))(0), 0.5625, 1e-9);
}

TEST_F(Driver, BasesOfAnotherKindOfProblemAreRefused) {
  const auto run = test::start_run(test::grid(Shape::Quad, 2), {{"problem", "Elastic"}});
  run->build_basis();
  // The new settings turn a vector problem into a scalar one while the bases of the old one are
  // still in place. Assembly has to notice this, and a run that builds its bases again must work
  // on the same State.
  run->init({{"problem", "MinSurf"}});
  EXPECT_THROW(run->assemble_rhs(), std::invalid_argument);
  EXPECT_NO_THROW(test::finish_run(*run));
}

TEST_F(Driver, SamplesOfTheBoundaryLeaveOutTheInside) {
  const auto run = test::solve(test::grid(Shape::Hexahedron, 3), {{"problem", "LinearElasticExact"}});
  const MatrixXd outer = run->compute_tensor_value(run->sol, true);
  // Of the 3 · 3 · 3 hexahedra only the middle one has no face on the border, so 26 of 27 equal
  // shares of the samples remain.
  EXPECT_EQ(27 * outer.rows(), 26 * run->interpolate_function(run->sol, false).rows());
  // The displacement is linear, so this stress is the same at all samples, about -0.01538.
  EXPECT_LT((outer.col(2).array() + 0.04 / 2.6).abs().maxCoeff(), 1e-10);  // μ (∂u/∂z + ∂w/∂x)
}

TEST_F(Driver, FailuresEndTheRun) {
  // Each case pairs settings with a piece of the message they must cause, mostly the bad name or
  // key itself, so the misspelt names are intended. The element estimate follows from the grid
  // used below: 8 · 8 · 2 = 128 triangles, and each refinement makes four of one, so 14
  // refinements give 128 · 4^14, about 3.4e+10.
  const std::pair<json, const char*> cases[] = {
      {{{"problem", "Elastic"}, {"tensor_formulation", "LinearElasticty"}}, "LinearElasticty"},
      {{{"problem", "MinSurf"}, {"scalar_formulation", "NeoHookean"}}, "NeoHookean"},
      {{{"problem", "MinSurf"}, {"scalar_formulation", "Stokes"}}, "Stokes"},
      {{{"problem", "Gravity"}, {"tensor_formulation", "NeoHookean"}}, "time-dependent"},
      {{{"problem", "Kernel"}, {"problem_params", {{"formulation", "NeoHookean"}}}}, "Kernel"},
      {{{"solver_type", "Hypre"}, {"solver_params", {{"max_iter", 1}}}}, "Hypre"},
      {{{"quadrature_order", nullptr}}, "quadrature_order"},
      // Each of these once ended in a solver's failure, in an all-zero solution, or in another run than asked for.
      {{{"n_refs", -1}}, R"("n_refs" must be a whole number of at least 0, but is -1)"},
      {{{"discr_order", 2.5}}, R"("discr_order" must be a whole number of at least 1, but is 2.5)"},
      {{{"discr_order", 0}}, R"("discr_order")"},
      {{{"quadrature_order", 4.9}}, R"("quadrature_order" must be a whole number of at least 1, but is 4.9)"},
      {{{"pressure_discr_order", 1.5}}, R"("pressure_discr_order" must be a whole number)"},
      {{{"discr_order_max", 3.5}}, R"("discr_order_max" must be a whole number)"},
      {{{"n_boundary_samples", 6.5}}, R"("n_boundary_samples" must be a whole number)"},
      {{{"n_harmonic_samples", 10.5}}, R"("n_harmonic_samples" must be a whole number of at least 2, but is 10.5)"},
      {{{"problem", "TimeDependentScalar"}, {"time_steps", 0}}, R"("time_steps")"},
      {{{"problem", "Elastic"}, {"tensor_formulation", "NeoHookean"}, {"nl_solver_rhs_steps", 2.5}},
       R"("nl_solver_rhs_steps" must be a whole number of at least 1, but is 2.5)"},
      {{{"problem", "Elastic"}, {"params", {{"E", 0}, {"nu", 0.3}}}}, R"("E" must be positive, but is 0)"},
      {{{"problem", "Elastic"}, {"params", {{"E", 1}, {"nu", 1}}}}, R"("nu" must be above -1 and below 1)"},
      // Memory would run out, and the process be killed, after minutes.
      {{{"n_refs", 14}}, R"("n_refs" 14 would make about 3.4e+10 elements, which need about)"},
      {{{"problem", "Elastic"}, {"tensor_formulation", "IncompressibleLinearElasticity"}, {"n_refs", 12}},
       "GB of memory with a direct solver"},
      {{{"solver_type", ""}, {"n_refs", 14}}, "GB of memory with a direct solver"},  // the empty name is a direct one
  };
  for (const auto& [settings, culprit] : cases) {
    EXPECT_THAT([&] { test::solve(test::grid(Shape::Triangle, 8), settings); },
                ThrowsMessage<std::exception>(HasSubstr(culprit)));
  }

  State run;
  run.init({{"mesh", "missing.obj"}});
  // Loading a missing mesh must not throw. The steps after it must, each one called on its own
  // without the others having succeeded.
  run.load_mesh();
  for (const auto step :
       {&State::compute_mesh_stats, &State::build_basis, &State::build_polygonal_basis, &State::assemble_rhs,
        &State::assemble_stiffness_mat, &State::solve_problem, &State::compute_errors}) {
    EXPECT_THROW((run.*step)(), std::runtime_error);
  }
}

TEST_F(Driver, UnknownKeysAtTheTopLevelAreWarnedOfAndDeprecatedOnesMoveToTheExports) {
  State run;
  const std::string log = test::output_of([&] {
    run.init({{"problem", "Elastic"},
              {"tensor_formulaton", "NeoHookean"},
              {"solution", "u.txt"},
              {"stiffness_mat_save_path", "K.txt"},
              {"params", {{"E", 1}}}});
  });
  EXPECT_THAT(log, HasSubstr(R"(unknown setting "tensor_formulaton" at the top level)"));
  // Looks for a second warning behind the first. The moved keys and the partly filled "params"
  // must not count as unknown.
  EXPECT_EQ(log.find("unknown setting", log.find("unknown setting") + 1), std::string::npos) << log;
  // The misspelt key has no effect, so the default stays in force.
  EXPECT_EQ(run.args["tensor_formulation"], "LinearElasticity");
  EXPECT_EQ(run.args["export"]["solution"], "u.txt");
  EXPECT_EQ(run.args["export"]["stiffness_mat"], "K.txt");
  EXPECT_THAT(log, HasSubstr("instead of stiffness_mat_save_path"));
}

TEST_F(Driver, MarkerDisplacementsBecomeDirichletDataAndLeaveNoTrace) {
  const auto cube = test::grid(Shape::Tetrahedron, 3);
  // The grid has 4 · 4 · 4 vertices, and the last 16 are those of one whole face. The markers
  // therefore coincide with mesh vertices.
  const MatrixXd markers = cube.vertex_matrix().bottomRows(16);
  const auto analyse = [&](const MatrixXd& displacements) {
    auto run = test::start_run(cube, {{"problem", "PointBasedTensor"}, {"n_boundary_samples", 2}});
    auto& problem = dynamic_cast<PointBasedTensorProblem&>(*run->problem);
    // The boundary data must be in place between start_run and finish_run. The flags choose the
    // components that are fixed, here the first two, and the third stays free.
    problem.add_function(6, displacements, markers, "thin-plate", 4, 2, {true, true, false});
    problem.add_constant(5, {0, 0, 0}, {true, true, true});
    test::finish_run(*run);
    return run;
  };
  const MatrixXd measured = MatrixXd::Random(16, 3);
  const auto first = analyse(measured);
  // Two fixed components at 16 nodes and three at the 16 of the opposite face make 80.
  EXPECT_EQ(first->boundary_nodes.size(), 16 * 2 + 16 * 3);
  const MatrixXd found =
      first->interpolate_boundary_function_at_vertices(cube.vertex_matrix(), surface_of(cube), first->sol);
  // The interpolation passes through its markers, so the measured values come back at the
  // vertices. The free third component is left out.
  EXPECT_LT((found.bottomRows(16) - measured).leftCols(2).cwiseAbs().maxCoeff(), 1e-8);
  // Vertex 21 = 1 + 4 + 16 is one step in from the border along each axis. No surface triangle
  // touches it, so its row stays zero.
  EXPECT_TRUE(found.row(21).isZero()) << "an inner vertex";

  // A run with other displacements comes between two equal ones. Anything it left behind would
  // show up in the repeated result.
  analyse(MatrixXd::Random(16, 3));
  EXPECT_TRUE(analyse(measured)->sol.isApprox(first->sol, 1e-12));
}

TEST_F(Driver, TractionsOfAffineFields) {
  const auto cube = test::grid(Shape::Tetrahedron, 2, {.distortion = 0.1});
  const MatrixXd V = cube.vertex_matrix();
  const MatrixXi F = surface_of(cube);
  const auto run = test::start_run(cube, {{"problem", "Elastic"}, {"params", {{"E", 13.578}, {"nu", 0.49}}}});
  run->build_basis();

  // The stress of u = 0.01 z is constant. With μ = 4.55638 and λ = 223.262, a sideways shift gives
  // the shear 0.01 μ = 0.0455638, and stretching along z gives 0.01 (λ + 2μ) = 2.32375.
  const std::pair<Eigen::RowVector3d, Eigen::RowVector3d> cases[] = {{{0.01, 0, 0}, {0.0455638, 0, 0}},
                                                                     {{0, 0, 0.01}, {0, 0, 2.32375}}};
  for (const auto& [per_height, on_top] : cases) {
    const auto field = test::nodal_values(*run, [&](const RowVectorNd& p) -> RowVectorNd { return p(2) * per_height; });
    const MatrixXd mean = run->interpolate_boundary_tensor_function(V, F, field, true);
    // Without averaging the rows are forces, and a constant stress puts no net force on a closed
    // surface.
    EXPECT_LT(run->interpolate_boundary_tensor_function(V, F, field, false).colwise().sum().norm(), 1e-12);
    for (int t = 0; t < F.rows(); ++t) {
      const double height = V(F.row(t), 2).mean();
      if (height != 0 && height != 1) continue;
      // The outward normal points up at height 1 and down at height 0, so the factor is 1 on top
      // and -1 below. The sides were skipped, as they carry other tractions.
      EXPECT_LT((mean.row(t) - (2 * height - 1) * on_top).norm(), 5e-6) << mean.row(t);
    }
  }
}

TEST_F(Driver, FaceMeansOfPositionAreTheBarycentres) {
  for (const Shape shape : {Shape::Tetrahedron, Shape::Hexahedron}) {
    const auto cube = test::grid(shape, 2, {.distortion = 0.1, .shuffled = true});
    const auto run = test::start_run(cube, {{"problem", "Elastic"}});
    run->build_basis();
    const auto position = test::nodal_values(*run, [](const RowVectorNd& p) { return p; });
    const MatrixXd means = run->interpolate_boundary_function(cube.vertex_matrix(), surface_of(cube), position, true);

    auto border = cube;
    border.add_border_facets();
    for (int f = 0; f < border.n_facets(); ++f) {
      // surface_of adds the border facets to its own copy in the same way, so row f means the same
      // facet in both. For a hexahedron the triangle covers half a face, yet the mean has to be
      // that of all four corners.
      EXPECT_LT((means.row(f) - cube.vertex_matrix()(border.facet(f), Eigen::all).colwise().mean()).norm(), 1e-13);
    }
  }
}

TEST_F(Driver, ReportAndSettings) {
  const auto run = test::start_run(test::grid(Shape::Quad, 3), R"({"problem": "LinearElasticExact", "solution": "u.txt",
      "curved_mesh_size": true, "output": "no/such/folder.json", "export": {"spectrum": true}})"_json);
  // The element counts checked below come from this step, which is called here before the solve.
  run->compute_mesh_stats();
  test::finish_run(*run);
  json report;
  run->save_json(report);
  // Both sizes are fixed on purpose, so adding or dropping a setting or a report entry has to be
  // matched here.
  EXPECT_EQ(default_settings().size(), 41);
  EXPECT_EQ(report.size(), 70);
  EXPECT_EQ(report["args"]["export"]["solution"], "u.txt");
  // Of the 3 by 3 quads one lies inside and eight touch the border. The 16 nodes with two
  // components each give the 32 unknowns.
  EXPECT_EQ(report["count_regular"], 1);
  EXPECT_EQ(report["count_regular_boundary"], 8);
  EXPECT_EQ(report["num_dofs"], 32);
  EXPECT_NEAR(report["average_edge_length"], 1.0 / 3, 1e-12);
  EXPECT_NEAR(report["sol_min"][1], -0.08, 1e-12);
  EXPECT_GT(report["spectrum_condest"], 1);
  // Called with an object, save_json only fills it. Called without one it writes to "output",
  // whose folder does not exist, and must throw.
  EXPECT_THAT([&] { run->save_json(); }, ThrowsMessage<std::runtime_error>(HasSubstr("no/such/folder.json")));
}

}  // namespace
}  // namespace orbenta
