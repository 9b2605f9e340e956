/*
 * Puts Eigen's sparse factorisations behind the common solver interface, with one template for
 * both LDLT and LU. A matrix is analysed, then factorised, then used for solves; the factorisation
 * leaves a flag behind, and a solve without it returns no_solution instead of touching the
 * factors.
 */
#include <Eigen/SparseCholesky>
#include <Eigen/SparseLU>
#include <array>
#include <nlohmann/json.hpp>

#include "orbenta/solver/LinearSolverEigen.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

template <class Factorisation>
class LinearSolverEigenDirect final : public LinearSolver {
 public:
  explicit LinearSolverEigenDirect(std::string name) : name_(std::move(name)) {}

  std::string name() const override { return name_; }

  void getInfo(nlohmann::json& info) const override {
    // The order follows the values 0 to 3 of Eigen::ComputationInfo, which index the array.
    constexpr std::array names = {"Success", "NumericalIssue", "NoConvergence", "InvalidInput"};
    info["solver_info"] = names.at(status_);
  }

  void analyzePattern(const SparseMatrix& A) override {
    if (A.rows() > 0) factors_.analyzePattern(A);
  }

  void factorize(const SparseMatrix& A) override {
    if (A.rows() == 0) return;
    // SparseLU never returns from a matrix that is nearly empty.
    const bool may_be_regular = A.nonZeros() >= A.rows() && is_finite(A);
    // A 3 x 3 matrix with 2 stored entries has an empty column, so it is singular and is turned
    // away here.
    if (may_be_regular) factors_.factorize(A);
    status_ = may_be_regular ? factors_.info() : Eigen::NumericalIssue;
    has_factors_ = status_ == Eigen::Success;
    if (status_ == Eigen::NumericalIssue) logger().error("[LinearSolver] NumericalIssue encountered.");
  }

 private:
  Outcome solve_checked(const Eigen::Ref<const Eigen::VectorXd>& b, Eigen::Ref<Eigen::VectorXd> x,
                        double /*min_tolerance*/) override {
    if (!has_factors_) return no_solution;
    x = factors_.solve(b);
    return {.succeeded = true};
  }

  std::string name_;
  Factorisation factors_;
  Eigen::ComputationInfo status_ = Eigen::Success;
  // Kept apart from the status, which already reads Success before the first factorisation.
  bool has_factors_ = false;
};

}  // namespace

std::unique_ptr<LinearSolver> create_eigen_direct_solver(const std::string& name) {
  if (name == "Eigen::SimplicialLDLT") {
    return std::make_unique<LinearSolverEigenDirect<Eigen::SimplicialLDLT<SparseMatrix>>>(name);
  }
  if (name == "Eigen::SparseLU") return std::make_unique<LinearSolverEigenDirect<Eigen::SparseLU<SparseMatrix>>>(name);
  return nullptr;
}

}  // namespace orbenta
