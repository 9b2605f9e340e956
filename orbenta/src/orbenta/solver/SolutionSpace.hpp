#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/solver/SparseMatrix.hpp"

namespace orbenta {

/// The span of recent solutions of related positive definite systems, in which to look for the start of the next solve.
///
/// P. F. Fischer, "Projection techniques for iterative solution of Ax = b with successive right-hand sides" (1998).
class SolutionSpace {
 public:
  /// To be called whenever the matrix has changed.
  void rebase(const SparseMatrix& A);

  /// The vector of the span that is closest to A⁻¹ b in the energy norm.
  Eigen::VectorXd best_guess(const Eigen::VectorXd& b) const;

  void add(const SparseMatrix& A, Eigen::VectorXd solution);

 private:
  std::vector<Eigen::VectorXd> basis_;  // orthonormal in the inner product of A
};

}  // namespace orbenta
