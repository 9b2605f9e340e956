#pragma once

#include <memory>
#include <vector>

#include "orbenta/solver/LinearSolver.hpp"

namespace orbenta {

/// Conjugate gradients preconditioned by one V-cycle of algebraic multigrid, for symmetric positive definite systems.
///
/// `analyzePattern` copies the matrix with its values and builds the multigrid hierarchy, and `factorize` does nothing.
/// `solve` starts from zero.
/// The first matrix of the process starts MPI, which hypre needs although it runs on the calling thread alone.
class LinearSolverHypre final : public LinearSolver {
 public:
  LinearSolverHypre();
  ~LinearSolverHypre() override;

  std::string name() const override { return "Hypre"; }
  void setParameters(const nlohmann::json& params) override;
  void setComponents(const std::vector<int>& component_of_unknown) override { components_ = component_of_unknown; }
  void keepPreconditioner(bool keep) override { keeps_preconditioner_ = keep; }
  void getInfo(nlohmann::json& info) const override;
  void analyzePattern(const SparseMatrix& A) override;
  void factorize(const SparseMatrix& /*A*/) override {}

 private:
  class System;

  bool takes_start() const override { return false; }
  Outcome solve_checked(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x,
                        double min_tolerance) override;

  int max_iterations_ = 1000;
  double tolerance_ = 1e-10;
  std::vector<int> components_;
  bool keeps_preconditioner_ = false;
  std::unique_ptr<System> system_;  // null without a usable matrix
};

}  // namespace orbenta
