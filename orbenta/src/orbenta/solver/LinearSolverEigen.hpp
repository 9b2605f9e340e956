#pragma once

#include <memory>
#include <string>

#include "orbenta/solver/LinearSolver.hpp"

// Eigen's solvers behind the LinearSolver interface. Each function returns null for a name that is not of its kind.

namespace orbenta {

std::unique_ptr<LinearSolver> create_eigen_direct_solver(const std::string& name);

std::unique_ptr<LinearSolver> create_eigen_iterative_solver(const std::string& name, const std::string& precond);

}  // namespace orbenta
