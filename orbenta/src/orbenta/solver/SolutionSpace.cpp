/*
 * Projects a right-hand side onto a basis of earlier solutions to get a starting vector. Adding a
 * solution reuses that projection to orthogonalise it, so the basis must already belong to the
 * matrix at hand: rebase comes first after a change.
 */
#include "orbenta/solver/SolutionSpace.hpp"

#include <cmath>
#include <utility>

namespace orbenta {

void SolutionSpace::rebase(const SparseMatrix& A) {
  // Emptying the basis first lets each vector be orthogonalised against the ones already renewed.
  for (Eigen::VectorXd& vector : std::exchange(basis_, {})) add(A, std::move(vector));
}

Eigen::VectorXd SolutionSpace::best_guess(const Eigen::VectorXd& b) const {
  Eigen::VectorXd guess = Eigen::VectorXd::Zero(b.size());
  for (const Eigen::VectorXd& vector : basis_) guess += vector.dot(b) * vector;
  return guess;
}

void SolutionSpace::add(const SparseMatrix& A, Eigen::VectorXd solution) {
  constexpr size_t capacity = 16;
  if (basis_.size() == capacity) basis_.clear();

  const Eigen::VectorXd image = A * solution;
  const double energy = solution.dot(image);
  // A Gram-Schmidt step: the guess for A s is the part of s inside the span.
  solution -= best_guess(image);
  const double new_energy = solution.dot(A * solution);
  // What is left of a solution that the span already holds is rounding noise.
  if (energy > 0 && new_energy > 1e-16 * energy) basis_.push_back(solution / std::sqrt(new_energy));
}

}  // namespace orbenta
