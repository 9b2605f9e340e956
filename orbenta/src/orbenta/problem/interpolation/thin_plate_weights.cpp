#include <tbb/parallel_for.h>

#include <Eigen/Jacobi>
#include <Eigen/LU>
#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include "geometry/nearest_predecessors.hpp"
#include "orbenta/problem/interpolation/thin_plate.hpp"

namespace orbenta {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr int n_neighbours = 40;
constexpr int max_iterations = 200;
constexpr double tolerance = 1e-11;

MatrixXd kernel_matrix(const Eigen::MatrixX2d& centers) {
  MatrixXd matrix(centers.rows(), centers.rows());
  for (Index a = 0; a < centers.rows(); ++a) {
    for (Index b = 0; b <= a; ++b) {
      matrix(a, b) = matrix(b, a) = thin_plate_kernel((centers.row(a) - centers.row(b)).squaredNorm());
    }
  }
  return matrix;
}

/// The weights of the spline that, up to a linear function, is 1 at the last centre and 0 at the others.
VectorXd cardinal_weights(const Eigen::MatrixX2d& centers) {
  const Index n = centers.rows();
  MatrixXd linear(n, 3);
  linear << VectorXd::Ones(n), centers.rowwise() - centers.row(n - 1);
  MatrixXd system(n + 3, n + 3);
  system << kernel_matrix(centers), linear, linear.transpose(), Eigen::Matrix3d::Zero();
  return system.partialPivLu().solve(VectorXd::Unit(n + 3, n - 1)).head(n);
}

/// A sparse approximation of the inverse of the kernel matrix, for centres in random order.
///
/// Were each centre's cardinal function ν taken over all the centres before it, the inverse would be Σ ν νᵀ / ν(last),
/// but for a term of rank three. The nearest of those centres screen off the rest, so a few suffice. Early centres lie
/// far apart and late ones close together, which covers every scale: the iteration count hardly grows with their
/// number.
class ApproximateInverse {
 public:
  explicit ApproximateInverse(const MatrixXd& centers)
      : first_centers_(kernel_matrix(centers.topRows(std::min<Index>(n_neighbours, centers.rows())))),
        supports_(geometry::nearest_predecessors(centers, n_neighbours)),
        cardinals_(centers.rows()) {
    tbb::parallel_for(first_centers_.rows(), centers.rows(), [&](Index j) {
      supports_[j].push_back(static_cast<int>(j));
      cardinals_[j] = cardinal_weights(centers(supports_[j], Eigen::all));
    });
  }

  MatrixXd operator()(const MatrixXd& values) const {
    const Index n_first = first_centers_.rows();
    MatrixXd weights = MatrixXd::Zero(values.rows(), values.cols());
    weights.topRows(n_first) = first_centers_.solve(values.topRows(n_first));
    tbb::parallel_for(Index{0}, values.cols(), [&](Index column) {
      for (Index j = n_first; j < values.rows(); ++j) {
        const std::span<const int> support = supports_[j];
        const VectorXd& cardinal = cardinals_[j];
        weights(support, column) += cardinal * (cardinal.dot(values(support, column)) / cardinal(Eigen::last));
      }
    });
    return weights;
  }

 private:
  Eigen::PartialPivLU<MatrixXd> first_centers_;  ///< have too few predecessors, and are solved for exactly
  std::vector<std::vector<int>> supports_;
  std::vector<VectorXd> cardinals_;
};

/// GMRES without restarts. The columns are solved for together, as one long vector, so that they share each product.
MatrixXd gmres(const std::function<MatrixXd(const MatrixXd&)>& product, const MatrixXd& rhs) {
  const double rhs_norm = rhs.norm();
  std::vector<MatrixXd> basis{rhs / rhs_norm};
  std::vector<Eigen::JacobiRotation<double>> rotations(max_iterations);
  MatrixXd triangle = MatrixXd::Zero(max_iterations + 1, max_iterations);
  VectorXd residuals = VectorXd::Unit(max_iterations + 1, 0);

  int k = 0;
  for (; k < max_iterations && std::abs(residuals(k)) > tolerance; ++k) {
    MatrixXd direction = product(basis[k]);
    auto column = triangle.col(k);
    for (int i = 0; i <= k; ++i) {
      column(i) = direction.cwiseProduct(basis[i]).sum();
      direction -= column(i) * basis[i];
    }
    column(k + 1) = direction.norm();
    basis.emplace_back(direction / column(k + 1));

    for (int i = 0; i <= k; ++i) {
      if (i == k) rotations[k].makeGivens(column(k), column(k + 1));
      column.applyOnTheLeft(i, i + 1, rotations[i].adjoint());
    }
    residuals.applyOnTheLeft(k, k + 1, rotations[k].adjoint());
  }

  const VectorXd coefficients = triangle.topLeftCorner(k, k).triangularView<Eigen::Upper>().solve(residuals.head(k));
  MatrixXd solution = MatrixXd::Zero(rhs.rows(), rhs.cols());
  for (int i = 0; i < k; ++i) solution += rhs_norm * coefficients(i) * basis[i];
  return solution;
}

}  // namespace

MatrixXd thin_plate_weights(const MatrixXd& centers, const MatrixXd& values) {
  if (values.isZero(0)) return values;
  Eigen::PermutationMatrix<Eigen::Dynamic> shuffle(centers.rows());
  shuffle.setIdentity();
  std::shuffle(shuffle.indices().begin(), shuffle.indices().end(), std::mt19937());

  const MatrixXd shuffled = shuffle * centers;
  const ApproximateInverse inverse(shuffled);
  const auto product = [&](const MatrixXd& x) { return thin_plate_sum(shuffled, inverse(x), shuffled); };
  return shuffle.transpose() * inverse(gmres(product, shuffle * values));
}

}  // namespace orbenta
