#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/solver/SparseMatrix.hpp"
#include "orbenta/solver/minimizer/Criteria.hpp"

namespace minimizer {

/// A move of a minimiser that works on a simplex of points.
enum class SimplexOp { place, reflect, expand, contract, shrink };

/// A smooth function to minimise. Where it is not defined, its value is NaN or infinite.
class Problem {
 public:
  virtual ~Problem() = default;

  virtual double value(const Eigen::VectorXd& x) = 0;
  virtual void gradient(const Eigen::VectorXd& x, Eigen::VectorXd& gradient) = 0;

  /// By finite differences, unless a problem knows better.
  virtual void hessian(const Eigen::VectorXd& x, Eigen::MatrixXd& hessian) { finiteHessian(x, hessian, 0); }

  /// Called after each iteration; false stops the minimiser.
  virtual bool callback(const Criteria& /*progress*/, const Eigen::VectorXd& /*x*/) { return true; }

  /// The same for a simplex method, after it has moved the corner `index`.
  virtual bool detailed_callback(const Criteria& /*progress*/, SimplexOp /*move*/, int /*index*/,
                                 const Eigen::MatrixXd& /*corners*/, const std::vector<double>& /*values*/) {
    return true;
  }

  /// Central differences on 2, 4, 6 or 8 points for `accuracy` 0 to 3. Any other throws `std::out_of_range`.
  void finiteGradient(const Eigen::VectorXd& x, Eigen::VectorXd& gradient, int accuracy = 0);

  /// Differences on 4 points for `accuracy` 0, and on 16 for any other.
  void finiteHessian(const Eigen::VectorXd& x, Eigen::MatrixXd& hessian, int accuracy = 0);

  /// Whether each derivative agrees with finite differences: to 1 % for the gradient and 10 % for the Hessian, of the
  /// larger entry or of 1. NaN agrees with nothing.
  bool checkGradient(const Eigen::VectorXd& x, int accuracy = 3);
  bool checkHessian(const Eigen::VectorXd& x, int accuracy = 3);
};

/// A problem with the sparse Hessian that Newton's method needs.
class SparseProblem : public Problem {
 public:
  using Problem::hessian;
  virtual void hessian(const Eigen::VectorXd& x, orbenta::SparseMatrix& hessian) = 0;

  /// See `orbenta::LinearSolver::setComponents`.
  virtual std::vector<int> components() const { return {}; }
};

}  // namespace minimizer
