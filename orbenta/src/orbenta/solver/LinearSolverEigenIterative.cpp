/*
 * Runs Eigen's Krylov methods with a preconditioner picked by name at run time. The preconditioner
 * is selected in the constructor, and Eigen then drives its analysis, factorisation and
 * application from inside the method. Each application checks its own result and throws Breakdown
 * to leave Eigen's loop, which the solve step turns into no_solution. Factorising records the
 * address of the matrix, and solving relies on it.
 */
#include <Eigen/IterativeLinearSolvers>
#include <iostream>  // Eigen's unsupported solvers use it without including it
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unsupported/Eigen/IterativeSolvers>
#include <variant>

#include "orbenta/solver/LinearSolverEigen.hpp"

namespace orbenta {
namespace {

/// Ends an iteration that Eigen would carry on with NaN until its limit, or abort by an assertion.
struct Breakdown {};

/// One of Eigen's preconditioners, chosen at run time so that each Krylov method is compiled once.
class NamedPreconditioner {
 public:
  void select(const std::string& name, bool must_be_positive) {
    must_be_positive_ = must_be_positive;
    // A name that matches none of these leaves the variant at its first alternative, the diagonal
    // preconditioner.
    if (name == "Eigen::IdentityPreconditioner") chosen_.emplace<Eigen::IdentityPreconditioner>();
    if (name == "Eigen::IncompleteCholesky") chosen_.emplace<IncompleteCholesky>();
    if (name == "Eigen::IncompleteLUT") chosen_.emplace<Eigen::IncompleteLUT<double>>();
  }

  void analyzePattern(const Eigen::Ref<const SparseMatrix>& A) {
    std::visit([&](auto& preconditioner) { preconditioner.analyzePattern(A); }, chosen_);
  }

  void factorize(const Eigen::Ref<const SparseMatrix>& A) {
    std::visit([&](auto& preconditioner) { preconditioner.factorize(A); }, chosen_);
    // Copied after the factorisation, so that info() has a defined answer for whichever
    // alternative is held.
    info_ = std::visit([](auto& preconditioner) { return preconditioner.info(); }, chosen_);
  }

  Eigen::VectorXd solve(const Eigen::Ref<const Eigen::VectorXd>& b) const {
    Eigen::VectorXd z =
        std::visit([&](const auto& preconditioner) { return Eigen::VectorXd(preconditioner.solve(b)); }, chosen_);
    // A NaN anywhere in z or b reaches this product. The sign matters to MINRES alone, which takes
    // a square root of it: with the diagonal (1, −2) and b = (1, 2), z is (1, −1) and the product
    // −1, so MINRES stops while the other methods go on.
    if (const double product = z.dot(b); std::isnan(product) || (must_be_positive_ && product < 0)) throw Breakdown();
    return z;
  }

  Eigen::ComputationInfo info() const { return info_; }

 private:
  using IncompleteCholesky = Eigen::IncompleteCholesky<double, Eigen::Lower, Eigen::NaturalOrdering<int>>;

  std::variant<Eigen::DiagonalPreconditioner<double>, Eigen::IdentityPreconditioner, IncompleteCholesky,
               Eigen::IncompleteLUT<double>>
      chosen_;
  bool must_be_positive_ = false;
  Eigen::ComputationInfo info_ = Eigen::Success;  // IncompleteLUT leaves its own undefined until it has factorised
};

// With both triangles named, Eigen multiplies by the matrix as it is stored instead of mirroring
// one half, so a symmetric matrix has to hold both halves.
constexpr int both_triangles = Eigen::Lower | Eigen::Upper;
using ConjugateGradient = Eigen::ConjugateGradient<SparseMatrix, both_triangles, NamedPreconditioner>;
using BiCGSTAB = Eigen::BiCGSTAB<SparseMatrix, NamedPreconditioner>;
using GMRES = Eigen::GMRES<SparseMatrix, NamedPreconditioner>;
using MINRES = Eigen::MINRES<SparseMatrix, both_triangles, NamedPreconditioner>;

template <class Method>
class LinearSolverEigenIterative final : public LinearSolver {
 public:
  LinearSolverEigenIterative(std::string name, const std::string& precond) : name_(std::move(name)) {
    method_.preconditioner().select(precond, std::is_same_v<Method, MINRES>);
  }

  std::string name() const override { return name_; }

  void setParameters(const nlohmann::json& params) override {
    if (params.contains("max_iter")) method_.setMaxIterations(params.at("max_iter").get<int>());
    if (params.contains("tolerance")) tolerance_ = params.at("tolerance").get<double>();
  }

  void getInfo(nlohmann::json& info) const override {
    // Both figures come from the last outcome, so they describe the previous solve even after a
    // new factorisation.
    info["solver_iter"] = last_outcome().iterations;
    info["solver_error"] = last_outcome().residual;
  }

  void analyzePattern(const SparseMatrix& A) override {
    if (A.rows() > 0) method_.analyzePattern(A);
  }

  void factorize(const SparseMatrix& A) override {
    const bool is_ready = A.rows() > 0 && is_finite(A) && method_.factorize(A).info() == Eigen::Success;
    // Only the address is kept. Null after an empty or non-finite matrix or a failed
    // preconditioner makes the next solve return no_solution rather than use an earlier matrix.
    matrix_ = is_ready ? &A : nullptr;
  }

 private:
  Outcome solve_checked(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x,
                        double min_tolerance) override {
    if (!matrix_) return no_solution;
    // MINRES divides by the residual of its start.
    if (*matrix_ * x == b) return {.succeeded = true};
    // The looser tolerance wins: 1e-12 from the parameters and a minimum of 1e-6 give 1e-6.
    method_.setTolerance(std::max(tolerance_, min_tolerance));
    // Eigen evaluates the solve while it writes into x, so the starting vector needs storage of
    // its own.
    const Eigen::VectorXd start = x;
    try {
      x = method_.solveWithGuess(b, start);
    } catch (const Breakdown&) {
      return no_solution;
    }
    // The tolerance is read back from the method, so the verdict uses the one that the iteration
    // ran with.
    return judge(static_cast<int>(method_.iterations()), method_.error(), method_.tolerance());
  }

  std::string name_;
  Method method_;
  // About 2.2e-16 until setParameters gives another, which few systems reach before the iteration
  // limit.
  double tolerance_ = Eigen::NumTraits<double>::epsilon();
  const SparseMatrix* matrix_ = nullptr;  // null until a preconditioner has been built for it
};

template <class Method>
std::unique_ptr<LinearSolver> wrap(const std::string& name, const std::string& precond) {
  return std::make_unique<LinearSolverEigenIterative<Method>>(name, precond);
}

}  // namespace

std::unique_ptr<LinearSolver> create_eigen_iterative_solver(const std::string& name, const std::string& precond) {
  if (name == "Eigen::ConjugateGradient") return wrap<ConjugateGradient>(name, precond);
  if (name == "Eigen::BiCGSTAB") return wrap<BiCGSTAB>(name, precond);
  if (name == "Eigen::GMRES") return wrap<GMRES>(name, precond);
  if (name == "Eigen::MINRES") return wrap<MINRES>(name, precond);
  return nullptr;
}

}  // namespace orbenta
