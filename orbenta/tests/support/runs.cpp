/*
 * Drives complete solver runs for tests in two stages, so that a test can change the state between
 * loading the mesh and solving.
 */
#include "support/runs.hpp"

#include <cmath>

#include "orbenta/utils/Logger.hpp"

namespace orbenta::test {

int box_side(const RowVectorNd& point) {
  constexpr int ids[3][2] = {{1, 3}, {2, 4}, {5, 6}};
  for (int axis = 0; axis < point.size(); ++axis) {
    for (const int end : {0, 1}) {
      // The first matching axis wins, so the corner (1, 0) gets 3 and not 2. A point on no side
      // gets 7.
      if (std::abs(point(axis) - end) < 1e-9) return ids[axis][end];
    }
  }
  return 7;
}

std::unique_ptr<State> start_run(const geometry::IndexedMesh& mesh, const nlohmann::json& settings) {
  // Only the info level is raised; a debug level set to capture output stays in force.
  if (logger().level() == spdlog::level::info) logger().set_level(spdlog::level::warn);
  nlohmann::json merged = {{"solver_type", "Eigen::SparseLU"}, {"vismesh_rel_area", 1}};
  // Applied second, so the caller's settings replace the defaults.
  merged.update(settings);
  auto run = std::make_unique<State>();
  run->init(merged);
  run->load_mesh(mesh, box_side);
  return run;
}

void finish_run(State& run) {
  run.build_and_solve();
  run.compute_errors();
}

std::unique_ptr<State> solve(const geometry::IndexedMesh& mesh, const nlohmann::json& settings) {
  auto run = start_run(mesh, settings);
  finish_run(*run);
  return run;
}

Eigen::VectorXd nodal_values(const State& run, const std::function<RowVectorNd(const RowVectorNd&)>& function) {
  const int size = run.solution_size();
  Eigen::VectorXd field(size * run.n_bases);
  for (const ElementBases& element : run.bases) {
    for (const Basis& basis : element.bases) {
      for (const Local2Global& node : basis.local_to_global)
        field.segment(size * node.index, size) = function(node.node);
    }
  }
  return field;
}

}  // namespace orbenta::test
