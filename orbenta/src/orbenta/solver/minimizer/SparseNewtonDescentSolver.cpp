#include "orbenta/solver/minimizer/SparseNewtonDescentSolver.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/Stopwatch.hpp"

namespace minimizer {
namespace {

using orbenta::logger;

constexpr int uses_per_hessian = 5;
constexpr double vanishing_step = 1e-10;

/// No direction is solved to a residual above this share of ‖g‖, so that each iteration gains some two digits. The
/// first is solved to it: the start is a prediction, whose error the linear model misses at second order, and a closer
/// solve would mostly be undone by the next gradient.
constexpr double loosest_forcing = 1e-2;

/// Runs `work`, logs how long the phase took and adds that to `total`.
template <class Work>
void timed(const char* phase, double& total, const Work& work) {
  const orbenta::Stopwatch stopwatch;
  work();
  const double seconds = stopwatch.seconds();
  logger().debug("\t{} time {}s", phase, seconds);
  total += seconds;
}

}  // namespace

SparseNewtonDescentSolver::SparseNewtonDescentSolver(nlohmann::json solver_params, std::string solver_type,
                                                     std::string precond_type)
    : ISolver({.iterations = 100, .fDelta = 1e-9, .gradNorm = 1e-8}),
      solver_params_(std::move(solver_params)),
      solver_type_(std::move(solver_type)),
      precond_type_(std::move(precond_type)) {}

void SparseNewtonDescentSolver::setLineSearch(const std::string& name) {
  static const std::map<std::string, LineSearch> searches = {{"armijo", armijo_linesearch},
                                                             {"armijo_alt", Armijo::linesearch},
                                                             {"bisection", bisection_linesearch},
                                                             {"more_thuente", MoreThuente::linesearch}};
  if (!searches.contains(name)) {
    logger().error(unknown_line_search);
    throw std::invalid_argument(unknown_line_search);
  }
  line_search_ = searches.at(name);
  logger().debug("\tline search {}", name);
  solver_info_["line_search"] = name;
}

void SparseNewtonDescentSolver::minimize(SparseProblem& problem, Eigen::VectorXd& x) {
  Model model = create_model(problem);
  times_ = {};
  current_criteria_ = {};
  error_code_ = 0;

  Iterate current{x, problem.value(x), {}};
  Iterate start = current;
  do {
    iterate(problem, model, current, start);
  } while (problem.callback(current_criteria_, current.x) && status_ == Status::no_criterion_met);
  if (!failed()) measure_end(problem, start, current);
  x = current.x;
  write_report();
}

SparseNewtonDescentSolver::Model SparseNewtonDescentSolver::create_model(const SparseProblem& problem) const {
  std::shared_ptr<orbenta::LinearSolver> solver = shared_solver_;
  if (!solver) {
    solver = orbenta::LinearSolver::create(solver_type_, precond_type_);
    solver->setParameters(solver_params_);
  }
  solver->setComponents(problem.components());
  logger().debug("\tinternal solver {}", solver->name());
  return {std::move(solver)};
}

void SparseNewtonDescentSolver::iterate(SparseProblem& problem, Model& model, Iterate& current, Iterate& start) {
  if (!std::isfinite(current.value)) return fail("obj func is nan");
  timed("grad", times_.gradient, [&] { problem.gradient(current.x, current.gradient); });
  start = current;
  // A gradient below the limit ends the run after this step, which the Hessian in use serves as well as a new one.
  const bool is_last = current_criteria_.iterations > 0 && current.gradient.norm() < stop_criteria_.gradNorm;
  const bool is_fresh = model.uses_left <= 0 && !is_last;
  if (is_fresh && !assemble_hessian(problem, current.x, model)) return fail("hessian is nan");
  const Direction direction = find_direction(model, current.gradient, is_fresh);
  if (!direction.vector.allFinite()) return fail("the direction is nan");

  SearchLine line(problem, current, direction.vector);
  double rate = 0;
  timed("linesearch", times_.line_search, [&] { rate = line_search_(line, 1); });
  const double slope = line.start_slope();
  current.value = line.value_at(rate);
  current.x = line.point_at(rate);
  // What the linear model expects of the next gradient; how far that is off tells how closely to solve next time.
  model.expected_gradient = current.gradient + rate * (model.hessian * direction.vector);

  ++current_criteria_.iterations;
  current_criteria_.fDelta = 1;  // the change of the value is no criterion here
  current_criteria_.gradNorm = current.gradient.norm();
  const double step_length = rate * direction.vector.norm();
  decide(current, direction, step_length, model);
  logger().debug("\titer: {}, f = {}, ||g||_2 = {}, rate = {}, ||step|| = {}, dot = {}\n", current_criteria_.iterations,
                 current.value, current_criteria_.gradNorm, rate, step_length, slope / current_criteria_.gradNorm);
}

bool SparseNewtonDescentSolver::assemble_hessian(SparseProblem& problem, const Eigen::VectorXd& x, Model& model) {
  timed("assembly", times_.assembly, [&] { problem.hessian(x, model.hessian); });
  model.uses_left = uses_per_hessian;
  return orbenta::is_finite(model.hessian);
}

SparseNewtonDescentSolver::Direction SparseNewtonDescentSolver::find_direction(Model& model,
                                                                               const Eigen::VectorXd& gradient,
                                                                               bool is_fresh) {
  Direction direction{{}, is_fresh, false};
  timed("inverting", times_.inverting, [&] {
    if (is_fresh) {
      model.solver->analyzePattern(model.hessian);
      model.solver->factorize(model.hessian);
      model.directions.rebase(model.hessian);
    }
    // After a shortened step the gradient is nearly a multiple of the last one, and little is left to solve.
    direction.vector = model.directions.best_guess(-gradient);
    const double gradient_norm = gradient.norm();
    const double forcing = next_forcing(model, gradient);
    // The next gradient is about this residual plus the model's error, which the forcing estimates; once half the limit
    // is within reach, solving closer only pushes the last gradient further below the limit than it needs to be.
    const double expected_miss = forcing * gradient_norm;
    const double residual_tolerance =
        std::max({model.negligible_residual, expected_miss, stop_criteria_.gradNorm / 2 - expected_miss});
    const double residual = model.solver->refine(-gradient, direction.vector, residual_tolerance).residual;
    model.directions.add(model.hessian, direction.vector);
    direction.is_reliable = residual <= 0.5;
    if (current_criteria_.iterations == 0) {
      model.negligible_residual = std::min(residual * gradient_norm, stop_criteria_.gradNorm / 10);
    }
    model.last_gradient_norm = gradient_norm;
    model.solver->getInfo(internal_solver_.emplace_back());
    logger().debug("\tlinear solve {}", internal_solver_.back().dump());
  });
  --model.uses_left;
  return direction;
}

double SparseNewtonDescentSolver::next_forcing(const Model& model, const Eigen::VectorXd& gradient) const {
  // Eisenstat and Walker's first choice: the linear model missed the last gradient by this much, so a closer solve
  // would gain nothing. It follows the error of the model, whether that comes from the curvature of the energy, which
  // shrinks quadratically near the minimum, or from a Hessian that was assembled a few steps ago.
  if (current_criteria_.iterations == 0 || model.last_gradient_norm == 0) return loosest_forcing;
  const double relative_miss = (gradient - model.expected_gradient).norm() / model.last_gradient_norm;
  return std::min(relative_miss, loosest_forcing);
}

void SparseNewtonDescentSolver::decide(const Iterate& reached, const Direction& direction, double step_length,
                                       Model& model) {
  if (!std::isfinite(reached.value)) return fail("obj func is nan");

  // Newton's direction estimates how far away the minimum still is.
  const bool has_arrived = direction.is_reliable && direction.vector.norm() <= 1e-6 * std::max(1.0, reached.x.norm());
  status_ = checkStopCriteria(stop_criteria_, current_criteria_);
  if (status_ == Status::iteration_limit && !has_arrived) error_code_ = failure;
  if (status_ != Status::no_criterion_met || step_length >= vanishing_step) return;

  if (!direction.has_fresh_hessian) {
    logger().debug("\tstep small force recompute hessian");
    model.uses_left = 0;
    return;
  }
  logger().debug("stopping because ||step||={} is too small", step_length);
  status_ = Status::stopped;
  error_code_ = has_arrived ? step_too_small : failure;
}

void SparseNewtonDescentSolver::measure_end(SparseProblem& problem, const Iterate& start, Iterate& current) {
  timed("grad", times_.gradient, [&] { problem.gradient(current.x, current.gradient); });
  const double gradient_norm = current.gradient.norm();
  if (status_ == Status::grad_norm && !(gradient_norm < stop_criteria_.gradNorm)) {
    // The step meant to go further below the limit went above it, so the point before it, which met it, is returned.
    logger().debug("\tthe last step raised ||g||_2 to {}: returning the point before it", gradient_norm);
    current = start;
  }
  current_criteria_.gradNorm = current.gradient.norm();
}

void SparseNewtonDescentSolver::fail(const std::string& reason) {
  logger().debug("stopping because {}", reason);
  status_ = Status::stopped;
  error_code_ = failure;
}

void SparseNewtonDescentSolver::write_report() {
  const Criteria& reached = current_criteria_;
  if (!failed()) {
    solver_info_["internal_solver"] = internal_solver_;
    solver_info_["internal_solver_first"] = internal_solver_.front();
    solver_info_["status"] = static_cast<int>(status_);
    solver_info_["iterations"] = reached.iterations;
    solver_info_["xDelta"] = reached.xDelta;
    solver_info_["fDelta"] = reached.fDelta;
    solver_info_["gradNorm"] = reached.gradNorm;
    solver_info_["condition"] = reached.condition;
  }
  const double divisor = failed() ? 1 : reached.iterations;
  solver_info_["time_grad"] = times_.gradient / divisor;
  solver_info_["time_assembly"] = times_.assembly / divisor;
  solver_info_["time_inverting"] = times_.inverting / divisor;
  solver_info_["time_linesearch"] = times_.line_search / divisor;
}

}  // namespace minimizer
