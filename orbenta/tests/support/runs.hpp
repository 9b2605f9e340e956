#pragma once

#include <memory>

#include "orbenta/driver/State.hpp"
#include "support/grids.hpp"

// Runs of the driver on a mesh of the unit square or cube, with the boundary ids of `load`. Unless the settings say
// otherwise they use a direct solver and few samples, and log nothing below a warning.

namespace orbenta::test {

/// The id of the side of the unit box on which a point lies.
int box_side(const RowVectorNd& point);

/// Up to `load_mesh`.
std::unique_ptr<State> start_run(const geometry::IndexedMesh& mesh, const nlohmann::json& settings);

/// From `build_basis` to `compute_errors`.
void finish_run(State& run);

std::unique_ptr<State> solve(const geometry::IndexedMesh& mesh, const nlohmann::json& settings);

/// The coefficients of a function of position, such as a displacement, in the Lagrange space of a run.
Eigen::VectorXd nodal_values(const State& run, const std::function<RowVectorNd(const RowVectorNd&)>& function);

}  // namespace orbenta::test
