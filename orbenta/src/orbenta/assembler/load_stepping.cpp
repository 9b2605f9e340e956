#include "orbenta/assembler/load_stepping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/assembler/NLProblem.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "orbenta/solver/minimizer/LbfgsSolverL2.hpp"
#include "orbenta/solver/minimizer/SparseNewtonDescentSolver.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/Stopwatch.hpp"

namespace orbenta {
namespace {

/// The load factors to try: equal steps, halved after a failure and doubled again after a success.
class LoadSchedule {
 public:
  explicit LoadSchedule(int n_steps) : first_step_(1.0 / n_steps), step_(first_step_) {}

  bool is_finished() const { return reached_ == 1; }
  double target() const { return reached_ + step_ > 1 - 1e-10 ? 1 : reached_ + step_; }
  double rise() const { return target() - reached_; }
  void log() const { logger().info("t: {} prev: {} step: {}", target(), reached_, step_); }

  void accept() {
    reached_ = target();
    step_ = std::min(first_step_, 2 * step_);
  }

  void reject() {
    do {
      step_ /= 2;
    } while (reached_ + step_ >= 1);
    if (step_ < first_step_ / 1024) {
      throw SolveError(fmt::format("The nonlinear solve finds no equilibrium beyond {:.4g} of the load", reached_));
    }
  }

 private:
  double first_step_;
  double step_;
  double reached_ = 0;
};

/// Carries an equilibrium over to new Dirichlet values, to first order.
///
/// With g the gradient of the energy at the last equilibrium, H its Hessian there or near, and the Dirichlet unknowns D
/// moved by s_D, the free ones F move by s_F, which solves H_FF s_F = −g_F − H_FD s_D. That is the system of Newton's
/// steps, on the same unknowns, and the minimiser's own linear solver solves it, so that one multigrid hierarchy serves
/// all.
class Predictor {
  /// The prediction is only a start, whose error is the part of second order in the load step, and Newton's method,
  /// which corrects it, solves as closely as its own progress needs. Solving the linearisation more closely would only
  /// add to the cost, of each step, a whole linear solve.
  static constexpr double relative_tolerance = 1e-3;

 public:
  Predictor(const RhsAssembler& body, std::span<const int> dirichlet_dofs, std::string hessian_path,
            std::shared_ptr<LinearSolver> solver)
      : body_(body),
        dirichlet_dofs_(dirichlet_dofs),
        hessian_path_(std::move(hessian_path)),
        solver_(std::move(solver)) {}

  /// `problem` holds the new Dirichlet values, which the load factor reaches by rising by `rise`. `given` is the
  /// Hessian of the energy near `displacement`, or empty; it is used up, so that it is gone before the minimiser
  /// assembles its own, and empty after.
  Eigen::VectorXd predict(const NLProblem& problem, const Eigen::VectorXd& displacement, double rise,
                          SparseMatrix& given) {
    logger().debug("Updating starting point...");
    const Stopwatch stopwatch;
    SparseMatrix hessian;
    hessian.swap(given);
    Eigen::VectorXd gradient;
    if (hessian.size() == 0) {
      AssemblerUtils::instance().assemble_energy_hessian(body_.formulation(), body_.space(), displacement, hessian);
    }
    AssemblerUtils::instance().assemble_energy_gradient(body_.formulation(), body_.space(), displacement, gradient);
    Eigen::VectorXd moved = Eigen::VectorXd::Zero(displacement.size());
    for (const int dof : dirichlet_dofs_) moved(dof) = problem.current_rhs()(dof) - displacement(dof);
    if (!hessian_path_.empty()) save(hessian, gradient, moved);

    const Eigen::VectorXd rhs = -problem.full_to_reduced(gradient + hessian * moved);
    SparseMatrix reduced;
    problem.reduce(hessian, reduced);
    solver_->setComponents(problem.components());
    solver_->analyzePattern(reduced);
    solver_->factorize(reduced);
    if (step_.size() != rhs.size()) step_.setZero(rhs.size());
    // It is only a start: the minimiser will tell whether it was good enough.
    solver_->refine(rhs, step_, relative_tolerance * rhs.norm());

    nlohmann::json statistics;
    solver_->getInfo(statistics);
    logger().debug("\tprediction solved by {}", statistics.dump());
    logger().debug("done!, took {}s", stopwatch.seconds());
    linearised_ = problem.reduced_to_full(problem.full_to_reduced(displacement) + step_);
    rise_ = rise;
    // The linearisation misses the part of second order in the rise, which the correction of the last step measured.
    if (last_rise_ == 0) return linearised_;
    return linearised_ + (rise / last_rise_) * (rise / last_rise_) * last_correction_;
  }

  /// Learns from the equilibrium that the minimiser reached from the last prediction.
  void accept(const Eigen::VectorXd& equilibrium) {
    last_correction_ = equilibrium - linearised_;
    last_rise_ = rise_;
  }

 private:
  /// Writes the matrix of the prediction as the linear solve of the driver writes its own: with the Dirichlet rows and
  /// columns eliminated.
  void save(SparseMatrix hessian, Eigen::VectorXd gradient, const Eigen::VectorXd& moved) const {
    for (const int dof : dirichlet_dofs_) gradient(dof) = -moved(dof);
    eliminate_dirichlet(hessian, gradient, dirichlet_dofs_);
    save_matrix_market(hessian, hessian_path_);
  }

  const RhsAssembler& body_;
  std::span<const int> dirichlet_dofs_;
  std::string hessian_path_;
  std::shared_ptr<LinearSolver> solver_;
  Eigen::VectorXd step_;             // of the free unknowns, the last one, from which an iterative solver starts
  Eigen::VectorXd linearised_;       // the last prediction to first order
  double rise_ = 0;                  // of the load factor, in the last prediction
  Eigen::VectorXd last_correction_;  // what the last accepted step found beyond its prediction to first order
  double last_rise_ = 0;             // of the load factor, in that step
};

/// Returns false when `x` is no minimum. Newton's method writes `report`, and solves with `newton_solver`.
bool minimize(NLProblem& problem, Eigen::VectorXd& x, const LoadStepping& settings,
              const std::shared_ptr<LinearSolver>& newton_solver, nlohmann::json& report) {
  const auto run = [&](auto& solver) {
    solver.setLineSearch(settings.line_search);
    solver.minimize(problem, x);
    return !solver.failed();
  };
  if (settings.nl_solver == "newton") {
    minimizer::SparseNewtonDescentSolver newton(settings.solver_params, settings.solver_type, settings.precond_type);
    newton.setLinearSolver(newton_solver);
    const bool succeeded = run(newton);
    newton.getInfo(report);
    return succeeded;
  }
  if (settings.nl_solver == "lbfgs") {
    minimizer::LbfgsSolverL2 lbfgs;
    return run(lbfgs);
  }
  throw std::invalid_argument("[State] invalid solver type for non-linear problem");
}

}  // namespace

Equilibrium solve_by_load_stepping(const RhsAssembler& rhs_assembler, const BoundaryConditions& boundary,
                                   const Eigen::VectorXd& final_rhs, const LoadStepping& settings) {
  if (settings.n_steps < 1) throw std::invalid_argument("[State] \"nl_solver_rhs_steps\" must be at least 1");
  // The Hessians of the load steps are alike, and the multigrid hierarchy of the first serves them all.
  const std::shared_ptr<LinearSolver> newton_solver = LinearSolver::create(settings.solver_type, settings.precond_type);
  newton_solver->setParameters(settings.solver_params);
  newton_solver->keepPreconditioner(true);
  Predictor predictor(rhs_assembler, boundary.boundary_nodes, settings.hessian_path, newton_solver);
  Equilibrium reached{Eigen::VectorXd::Zero(final_rhs.size()), {}};
  if (settings.on_equilibrium) settings.on_equilibrium(0, reached.displacement);

  SparseMatrix last_hessian;
  for (LoadSchedule schedule(settings.n_steps); !schedule.is_finished();) {
    schedule.log();
    const double t = schedule.target();
    NLProblem problem(rhs_assembler, boundary, final_rhs, t);
    const Eigen::VectorXd prediction = predictor.predict(problem, reached.displacement, schedule.rise(), last_hessian);
    if (settings.on_prediction) settings.on_prediction(t, prediction);

    Eigen::VectorXd x = problem.full_to_reduced(prediction);
    if (!x.allFinite() || !minimize(problem, x, settings, newton_solver, reached.solver_info)) {
      schedule.reject();
      continue;
    }
    schedule.accept();
    reached.displacement = problem.reduced_to_full(x);
    predictor.accept(reached.displacement);
    // Assembled at the start of this step, it differs from the Hessian at its end by Newton's corrections only, which
    // the prediction, a linearisation, can ignore.
    problem.take_full_hessian(last_hessian);
    if (settings.on_equilibrium) settings.on_equilibrium(t, reached.displacement);
  }
  return reached;
}

}  // namespace orbenta
