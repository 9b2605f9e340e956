#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "orbenta/solver/LinearSolver.hpp"
#include "orbenta/solver/SolutionSpace.hpp"
#include "orbenta/solver/minimizer/ISolver.hpp"
#include "orbenta/solver/minimizer/line_searches.hpp"

namespace minimizer {

/// Newton's method with a line search. One Hessian serves five iterations, or fewer when the steps vanish.
/// It is done once ‖g‖ < 1e-8, or when rounding leaves no step to take even with a fresh Hessian. The gradient that it
/// reports is that of the point that it returns.
class SparseNewtonDescentSolver final : public ISolver<SparseProblem> {
 public:
  static constexpr int step_too_small = -1;  ///< as good as success
  static constexpr int failure = -10;

  /// The arguments choose and set up the linear solver; see `orbenta::LinearSolver`.
  SparseNewtonDescentSolver(nlohmann::json solver_params, std::string solver_type, std::string precond_type);

  /// "armijo", which is the default, "armijo_alt", "bisection" or "more_thuente".
  /// Any other name throws `std::invalid_argument`.
  void setLineSearch(const std::string& name);

  /// Solves with `solver` in place of one made from the settings for each minimisation. A solver that outlives the
  /// minimiser may keep what it built for the Hessians of an earlier problem; see `LinearSolver::keepPreconditioner`.
  void setLinearSolver(std::shared_ptr<orbenta::LinearSolver> solver) { shared_solver_ = std::move(solver); }

  void minimize(SparseProblem& problem, Eigen::VectorXd& x) override;

  /// 0, `step_too_small`, or `failure`: a number that is not finite, or an end far from the minimum.
  int error_code() const { return error_code_; }
  bool failed() const override { return error_code_ == failure; }

  /// The line search, the progress, the linear solver's statistics and the seconds per iteration of each phase.
  /// After a failure it has only the line search and the total seconds.
  void getInfo(nlohmann::json& info) const { info = solver_info_; }

 private:
  struct Times {
    double gradient = 0;
    double assembly = 0;
    double inverting = 0;
    double line_search = 0;
  };

  /// The Hessian in use, with the linear solver that holds its factors.
  struct Model {
    std::shared_ptr<orbenta::LinearSolver> solver;
    orbenta::SparseMatrix hessian = {};
    int uses_left = 0;
    orbenta::SolutionSpace directions = {};
    double negligible_residual = 0;  // below what the first solve reached, and below the limit on ‖g‖
    double last_gradient_norm = 0;
    Eigen::VectorXd expected_gradient = {};  // by the quadratic model, after the last step
  };

  struct Direction {
    Eigen::VectorXd vector;
    bool has_fresh_hessian;
    bool is_reliable;  // the linear solver got at least halfway
  };

  Model create_model(const SparseProblem& problem) const;
  /// One step from `current`, which `start` then holds with its gradient.
  void iterate(SparseProblem& problem, Model& model, Iterate& current, Iterate& start);
  bool assemble_hessian(SparseProblem& problem, const Eigen::VectorXd& x, Model& model);
  Direction find_direction(Model& model, const Eigen::VectorXd& gradient, bool is_fresh);
  /// How closely to solve for the next direction, relative to ‖g‖.
  double next_forcing(const Model& model, const Eigen::VectorXd& gradient) const;
  void decide(const Iterate& reached, const Direction& direction, double step_length, Model& model);
  /// Reports the gradient of the point that is returned, which is `current` unless its step left the limit on ‖g‖ that
  /// `start` met.
  void measure_end(SparseProblem& problem, const Iterate& start, Iterate& current);
  void fail(const std::string& reason);
  void write_report();

  nlohmann::json solver_params_;
  std::string solver_type_;
  std::string precond_type_;
  LineSearch line_search_ = armijo_linesearch;
  std::shared_ptr<orbenta::LinearSolver> shared_solver_;

  int error_code_ = 0;
  Times times_;
  nlohmann::json solver_info_;
  nlohmann::json internal_solver_ = nlohmann::json::array();
};

}  // namespace minimizer
