#pragma once

#include <Eigen/Core>
#include <functional>
#include <string>

namespace orbenta {

/// Interpolates values at scattered centres by s(x) = Σ wᵢ φ(|x − cᵢ|), with no polynomial part and no scaling.
/// Far from the centres it extrapolates badly. Any number of threads may evaluate it.
class RBFInterpolation {
 public:
  /// φ as a function of the distance. It is called from several threads at once.
  using Kernel = std::function<double(double)>;

  RBFInterpolation() = default;
  RBFInterpolation(const Eigen::MatrixXd& values, const Eigen::MatrixXd& centers, const std::string& name,
                   double epsilon) {
    init(values, centers, name, epsilon);
  }
  RBFInterpolation(const Eigen::MatrixXd& values, const Eigen::MatrixXd& centers, const Kernel& kernel) {
    init(values, centers, kernel);
  }

  /// `values` is n x k and `centers` n x d, all finite, or `std::invalid_argument` is thrown. A warning is logged when
  /// the result misses the values, as it must when two centres coincide.
  void init(const Eigen::MatrixXd& values, const Eigen::MatrixXd& centers, const Kernel& kernel);

  /// The names are "multiquadric", "inverse_multiquadric", "gaussian" (these three of r / `epsilon`), "linear",
  /// "cubic", "quintic" and "thin-plate". Any other gives a warning and the first.
  ///
  /// Thin plates in the plane take O(n log n) time and memory; everything else solves a dense n x n system.
  /// Throws `std::runtime_error` when the first way fails and the centres are too many for the second.
  void init(const Eigen::MatrixXd& values, const Eigen::MatrixXd& centers, const std::string& name, double epsilon);

  /// One row of k values for each row of the m x d `points`.
  Eigen::MatrixXd interpolate(const Eigen::MatrixXd& points) const;

 private:
  /// Replaces each of an array of squared distances by φ.
  using BatchKernel = std::function<void(Eigen::ArrayXd&)>;

  void fit(const Eigen::MatrixXd& values, const Eigen::MatrixXd& centers, BatchKernel kernel, bool thin_plate);

  /// Both set the weights and return their `relative_residual`.
  double solve(const Eigen::MatrixXd& values);
  double solve_dense(const Eigen::MatrixXd& values);
  double relative_residual(const Eigen::MatrixXd& values) const;

  void evaluate_kernels(const Eigen::MatrixXd& points, Eigen::Index row, Eigen::ArrayXd& out) const;

  Eigen::MatrixXd centers_;
  Eigen::MatrixXd weights_;
  BatchKernel kernel_;
  bool planar_thin_plate_ = false;
};

}  // namespace orbenta
