/*
 * Evaluates the stored energy minus the work of the loads, with its gradient and Hessian, for a
 * vector of free unknowns or of all. The constructor numbers the free unknowns and fixes the loads
 * for one load factor. Each evaluation first completes a reduced vector with the prescribed
 * displacements, assembles over all unknowns and, for derivatives, drops the Dirichlet entries.
 * The Hessian also stays behind in full until it is handed over or assembled again.
 */
#include "orbenta/assembler/NLProblem.hpp"

#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"

namespace orbenta {

NLProblem::NLProblem(const RhsAssembler& rhs_assembler, const BoundaryConditions& boundary,
                     const Eigen::VectorXd& final_rhs, double t)
    : rhs_assembler_(rhs_assembler),
      current_rhs_(rhs_assembler.compute_energy_grad(boundary, final_rhs, t)),
      loads_(rhs_assembler.loads(boundary, t)),
      reduced_index_(loads_.size(), 0) {
  if (current_rhs_.size() != loads_.size()) {
    throw std::invalid_argument("[NLProblem] the right-hand side does not match the space");
  }
  // With five unknowns and 1 and 3 prescribed, the indices become 0, −1, 1, −1, 2 and the free
  // list 0, 2, 4.
  for (const int dof : boundary.boundary_nodes) reduced_index_.at(dof) = -1;
  for (int dof = 0; dof < loads_.size(); ++dof) {
    if (reduced_index_[dof] < 0) continue;
    reduced_index_[dof] = static_cast<int>(free_dofs_.size());
    free_dofs_.push_back(dof);
    // The right-hand side may come from a file and not from the problem. Value and gradient must agree on it.
    loads_(dof) = current_rhs_(dof);
  }
}

Eigen::VectorXd NLProblem::reduced_to_full(const Eigen::VectorXd& reduced) const {
  Eigen::VectorXd full = current_rhs_;
  full(free_dofs_) = reduced;
  return full;
}

Eigen::VectorXd NLProblem::as_full(const Eigen::VectorXd& x) const {
  // The length alone tells the two kinds apart. A full vector passes unchanged, so its own
  // Dirichlet entries count and not those of `current_rhs_`.
  return x.size() == std::ssize(free_dofs_) ? reduced_to_full(x) : x;
}

double NLProblem::value(const Eigen::VectorXd& x) {
  const Eigen::VectorXd u = as_full(x);
  return AssemblerUtils::instance().assemble_energy(rhs_assembler_.formulation(), rhs_assembler_.space(), u) -
         loads_.dot(u);
}

void NLProblem::gradient(const Eigen::VectorXd& x, Eigen::VectorXd& gradient) {
  Eigen::VectorXd forces = Eigen::VectorXd::Zero(loads_.size());
  AssemblerUtils::instance().assemble_energy_gradient(rhs_assembler_.formulation(), rhs_assembler_.space(), as_full(x),
                                                      forces);
  gradient = full_to_reduced(forces - loads_);
}

void NLProblem::hessian(const Eigen::VectorXd& x, SparseMatrix& hessian) {
  // A hand-over leaves this matrix empty, so its size is set again before each assembly.
  full_hessian_.resize(loads_.size(), loads_.size());
  AssemblerUtils::instance().assemble_energy_hessian(rhs_assembler_.formulation(), rhs_assembler_.space(), as_full(x),
                                                     full_hessian_);
  reduce(full_hessian_, hessian);
}

void NLProblem::reduce(const SparseMatrix& full, SparseMatrix& reduced) const {
  reduced.resize(free_dofs_.size(), free_dofs_.size());
  reduced.reserve(full.nonZeros());
  // Free unknowns keep their ascending order when renumbered, so columns and rows arrive sorted,
  // as `startVec` and `insertBack` require.
  for (const int dof : free_dofs_) {
    const int column = reduced_index_[dof];
    reduced.startVec(column);
    for (SparseMatrix::InnerIterator entry(full, dof); entry; ++entry) {
      if (const int row = reduced_index_[entry.row()]; row >= 0) reduced.insertBack(row, column) = entry.value();
    }
  }
  reduced.finalize();
}

std::vector<int> NLProblem::components() const {
  std::vector<int> components = free_dofs_;
  for (int& dof : components) dof %= rhs_assembler_.size();
  return components;
}

}  // namespace orbenta
