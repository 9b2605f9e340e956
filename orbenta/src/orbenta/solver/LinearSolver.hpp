#pragma once

#include <Eigen/Core>
#include <limits>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "orbenta/solver/SparseMatrix.hpp"

namespace orbenta {

/// A solver of sparse systems A x = b, chosen by name.
///
/// Call `analyzePattern`, then `factorize`, then `solve` any number of times. The matrix must stay alive and unchanged
/// until the last solve.
class LinearSolver {
 public:
  /// How a solve ended.
  struct Outcome {
    bool succeeded = false;
    int iterations = 0;   ///< of every attempt
    double residual = 0;  ///< the solver's own estimate of ‖A x − b‖ / ‖b‖; 0 for a direct solver
  };

  /// The empty name is "Eigen::SimplicialLDLT"; any other unknown one throws `std::runtime_error`.
  /// Only Eigen's iterative solvers take a preconditioner, and an unknown one is the diagonal one.
  static std::unique_ptr<LinearSolver> create(const std::string& solver, const std::string& precond);

  /// Whether `create` makes a factorisation of the name `solver`, whose memory grows faster than the number of
  /// unknowns.
  static bool is_direct(const std::string& solver);

  static std::vector<std::string> availableSolvers();
  static std::vector<std::string> availablePrecond();
  static std::string defaultSolver() { return "Hypre"; }
  static std::string defaultPrecond() { return "Eigen::DiagonalPreconditioner"; }

  virtual ~LinearSolver() = default;

  virtual std::string name() const = 0;

  /// Iterative solvers read "max_iter" and a relative tolerance: "conv_tol" for hypre, "tolerance" for Eigen's.
  virtual void setParameters(const nlohmann::json& /*params*/) {}

  /// Says which component of a displacement each unknown is, before `analyzePattern`. Multigrid then coarsens each
  /// component by itself and needs far fewer iterations. Without this call the system is taken to be scalar.
  virtual void setComponents(const std::vector<int>& /*component_of_unknown*/) {}

  /// Lets `analyzePattern` keep the preconditioner built for an earlier matrix of the same size, so that only the
  /// matrix changes. It suits a series of nearby matrices whose solves start close to their solution, where building
  /// the preconditioner would cost more than the iterations it saves. A solve that fails with the kept one is tried
  /// again with one built for its own matrix, which is then kept; its outcome counts the iterations of both attempts.
  /// Hypre's kept hierarchy fails a solve once it needs more than twice the iterations per tenfold reduction of the
  /// residual that the first solve after its build needed. Solvers without a costly preconditioner ignore this.
  virtual void keepPreconditioner(bool /*keep*/) {}

  /// Adds the statistics of the last solve to `info`.
  virtual void getInfo(nlohmann::json& info) const = 0;

  virtual void analyzePattern(const SparseMatrix& A) = 0;
  virtual void factorize(const SparseMatrix& A) = 0;

  /// Eigen's iterative solvers start from `x`; the others ignore its content. A solver that runs out of iterations
  /// leaves its last iterate. After a failed factorisation or non-finite input, `x` is NaN.
  Outcome solve(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x);

  /// The same, but every iterative solver starts from `x`, and may also stop once ‖A x − b‖ is below
  /// `residual_tolerance`.
  Outcome refine(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x, double residual_tolerance);

 protected:
  static constexpr Outcome no_solution = {false, 0, std::numeric_limits<double>::quiet_NaN()};

  /// The outcome of an iteration that stopped at `residual`.
  static Outcome judge(int iterations, double residual, double tolerance);

  const Outcome& last_outcome() const { return outcome_; }

 private:
  /// Whether `solve` starts from the caller's vector.
  virtual bool takes_start() const { return true; }

  /// Receives finite, non-empty vectors, `x` being zero if `b` is. The relative tolerance is at least `min_tolerance`.
  virtual Outcome solve_checked(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x,
                                double min_tolerance) = 0;

  Outcome outcome_;
};

/// For `setComponents`: 0, 1, ..., size − 1, repeated for each of `n_nodes` nodes.
std::vector<int> interleaved_components(int n_nodes, int size);

}  // namespace orbenta
