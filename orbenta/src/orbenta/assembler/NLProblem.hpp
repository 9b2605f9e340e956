#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/assembler/RhsAssembler.hpp"
#include "orbenta/solver/minimizer/Problem.hpp"

namespace orbenta {

/// The total energy of a hyperelastic body at one load factor: what it stores, less the work of its loads.
///
/// A full vector has an entry for every unknown; a reduced one lacks the Dirichlet unknowns and is the variable of the
/// minimisers. `value`, `gradient` and `hessian` take either, and derivatives always come out reduced.
class NLProblem final : public minimizer::SparseProblem {
 public:
  /// `rhs_assembler` names the space and the material, and must outlive the problem.
  /// `final_rhs` is the right-hand side at full load, with its Dirichlet values.
  NLProblem(const RhsAssembler& rhs_assembler, const BoundaryConditions& boundary, const Eigen::VectorXd& final_rhs,
            double t);

  /// The loads at this load factor, but the prescribed displacements in the Dirichlet entries.
  const Eigen::VectorXd& current_rhs() const { return current_rhs_; }

  Eigen::VectorXd full_to_reduced(const Eigen::VectorXd& full) const { return full(free_dofs_); }
  Eigen::VectorXd reduced_to_full(const Eigen::VectorXd& reduced) const;

  double value(const Eigen::VectorXd& x) override;
  void gradient(const Eigen::VectorXd& x, Eigen::VectorXd& gradient) override;
  void hessian(const Eigen::VectorXd& x, SparseMatrix& hessian) override;
  using SparseProblem::hessian;
  std::vector<int> components() const override;

  /// The block of a full matrix that couples the free unknowns.
  void reduce(const SparseMatrix& full, SparseMatrix& reduced) const;

  /// Hands the whole Hessian of the last call to `hessian`, Dirichlet unknowns included, over to `into`, which drops
  /// what it held. The problem keeps none: until the next call to `hessian`, another hand-over gives an empty matrix.
  /// Eigen's sparse matrix cannot move, so the two are swapped; nothing is copied.
  void take_full_hessian(SparseMatrix& into) {
    SparseMatrix().swap(into);
    into.swap(full_hessian_);
  }

 private:
  Eigen::VectorXd as_full(const Eigen::VectorXd& x) const;

  const RhsAssembler& rhs_assembler_;
  Eigen::VectorXd current_rhs_;
  Eigen::VectorXd loads_;           // on every unknown
  std::vector<int> free_dofs_;      // ascending
  std::vector<int> reduced_index_;  // of every unknown; −1 for a Dirichlet one
  SparseMatrix full_hessian_;
};

}  // namespace orbenta
