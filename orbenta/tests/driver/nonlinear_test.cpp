/*
 * Holds the nonlinear elastic materials against answers known in advance: convergence rates, the
 * linear limit, a traction that can be worked out by hand, and the log and files of a load applied
 * in steps. The traction test needs only the bases, so it stops after build_basis and feeds in a
 * displacement of its own. The other tests run a whole solve from JSON settings and look at the
 * finished State.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/ScratchFolder.hpp"
#include "support/logs.hpp"
#include "support/runs.hpp"

namespace orbenta::test {
namespace {

using Eigen::Matrix3d;

TEST(NonlinearRuns, ManufacturedSolutionsConvergeAtFullOrder) {
  for (const char* material : {"NeoHookean", "SaintVenant"}) {
    for (const auto& [shape, order, n] : {std::tuple{Shape::Triangle, 1, 8},
                                          {Shape::Triangle, 2, 4},
                                          {Shape::Quad, 2, 4},
                                          {Shape::Tetrahedron, 2, 2}}) {
      SCOPED_TRACE(fmt::format("{}, shape {}, order {}", material, static_cast<int>(shape), order));
      const nlohmann::json settings = {
          {"problem", "CompressionElasticExact"}, {"tensor_formulation", material}, {"discr_order", order}};
      // Halving the element size divides an error of order p + 1 by 2^(p + 1), so linear elements
      // give a ratio near 4 and a rate near 2, quadratic ones 8 and 3.
      const double rate =
          std::log2(solve(grid(shape, n), settings)->err_l2 / solve(grid(shape, 2 * n), settings)->err_l2);
      EXPECT_NEAR(rate, order + 1, 0.25);
    }
  }
}

TEST(NonlinearRuns, ASmallLoadGivesTheLinearAnswer) {
  const auto displacement = [](const char* material) {
    const auto sides = R"json({"dirichlet_boundary": [{"id": 5, "value": [0, 0, 0]}],
                               "neumann_boundary": [{"id": 6, "value": ["1e-4 * y", 0, 1e-4]}]})json"_json;
    const nlohmann::json settings = {{"problem", "GenericTensor"},
                                     {"problem_params", sides},
                                     {"tensor_formulation", material},
                                     {"solver_type", "Hypre"}};
    return solve(grid(Shape::Tetrahedron, 4), settings)->sol;
  };
  const Eigen::VectorXd linear = displacement("LinearElasticity");
  for (const char* material : {"NeoHookean", "SaintVenant"}) {
    // Under loads of 1e-4 the terms beyond the linear ones are tiny, so the two materials must
    // agree with the linear one to within a percent of its norm.
    EXPECT_LT((displacement(material) - linear).norm(), 0.01 * linear.norm()) << material;
  }
}

TEST(NonlinearRuns, TheTractionIsTheTrueOneAndTurnsWithTheBody) {
  const auto run = start_run(
      grid(Shape::Tetrahedron, 1),
      {{"problem", "Elastic"}, {"tensor_formulation", "NeoHookean"}, {"params", {{"E", 13.578}, {"nu", 0.49}}}});
  run->build_basis();
  // The surface of the cube, the top first.
  Eigen::MatrixXd V(8, 3);
  // The bits of v are x, y and z, so corner 5 is (1, 0, 1).
  for (int v = 0; v < 8; ++v) V.row(v) << (v & 1), (v >> 1 & 1), (v >> 2);
  const Eigen::MatrixXi F{{4, 5, 7}, {4, 7, 6}, {0, 1, 3}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4},
                          {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};

  // With E and nu as above, μ is about 4.556, and J = 1.2 · 0.85 = 1.02. The top keeps its normal
  // z, so its shear traction per deformed area is μ / J · 0.2 · 0.85 = 0.7594.
  const Matrix3d deformation{{1.2, 0, 0.2}, {0, 1, 0}, {0, 0, 0.85}};
  const Matrix3d turn{{0.6, 0, 0.8}, {0, 1, 0}, {-0.8, 0, 0.6}};
  for (const Matrix3d& R : {Matrix3d(Matrix3d::Identity()), turn}) {
    // Points are row vectors here, hence the transpose. Turning the deformed body by R must turn
    // its traction by the same R.
    const Matrix3d G = (R * deformation - Matrix3d::Identity()).transpose();
    const Eigen::VectorXd u = nodal_values(*run, [&](const RowVectorNd& p) -> RowVectorNd { return p * G; });
    const Eigen::Vector3d traction = run->interpolate_boundary_tensor_function(V, F, u, V * G, true).row(0);
    EXPECT_LT((traction - R * Eigen::Vector3d(0.759396, 0, 3.094890)).norm(), 1e-6) << traction;
  }
}

TEST(NonlinearRuns, LoadStepsAreLoggedReportedAndSaved) {
  const ScratchFolder folder;
  const auto previous = std::filesystem::current_path();
  // The steps are saved relative to the working directory, which goes back before the scratch
  // folder is destroyed.
  std::filesystem::current_path(folder.path());
  std::unique_ptr<State> run;
  const std::string log = output_of([&] {
    run = solve(grid(Shape::Triangle, 2), {{"problem", "ElasticExact"},
                                           {"tensor_formulation", "SaintVenant"},
                                           {"solver_type", "Hypre"},
                                           {"nl_solver_rhs_steps", 4},
                                           {"save_solve_sequence", true},
                                           {"save_solve_sequence_debug", true}});
  });
  std::filesystem::current_path(previous);

  // Four load steps raise t from 0 to 1 by 0.25 each, and each solve starts from the t before it.
  EXPECT_THAT(log,
              testing::ContainsRegex("t: 0.25 prev: 0 .*t: 0.5 prev: 0.25 .*t: 0.75 .*t: 1 prev: 0.75 step: 0.25"));
  EXPECT_TRUE(run->solver_info.at("internal_solver_first").contains("final_res_norm"));
  for (const char* file : {"step_0.000000.vtu", "step_s_0.250000.vtu", "step_1.000000.obj"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;
  }
}

}  // namespace
}  // namespace orbenta::test
