/*
 * Provides an exact solution as a sum of fundamental solutions of the chosen formulation, centred
 * around the unit square or cube. With a positive distance the singularities stay outside, so the
 * sum needs no volume load inside. Construction and set_parameters both end in place_kernels,
 * which hands the base class a new KernelSum with its own grids.
 */
#include "problem/KernelProblem.hpp"

#include <utility>

#include "assembler/AssemblerUtils.hpp"
#include "problem/parameters.hpp"

namespace orbenta {
namespace {

/// One centre per row: a grid of n per direction, `distance` outside each side of the unit square or cube.
Eigen::MatrixXd kernel_centres(int dimension, Eigen::Index n, double distance) {
  // A lone centre sits at 1, since 1 / (n - 1) would be infinite and 0 times that is NaN.
  const auto parameter = [n](Eigen::Index i) { return n == 1 ? 1.0 : i * (1.0 / (n - 1)); };
  const Eigen::Index per_side = dimension == 2 ? n : n * n;
  Eigen::MatrixXd centres(2 * dimension * per_side, dimension);
  for (Eigen::Index row = 0; row < centres.rows(); ++row) {
    // Sides 2k and 2k + 1 are the low and the high side of axis k. In the plane with n = 3, row 7
    // has side 2 and place 1, which gives (0.5, -distance).
    const auto side = row / per_side;
    Eigen::Index place = row % per_side;
    for (int k = dimension - 1; k >= 0; --k) {
      if (k == side / 2) {
        centres(row, k) = side % 2 == 0 ? -distance : 1 + distance;
      } else {
        // Reads off the base-n digits of `place`, one for each free axis.
        centres(row, k) = parameter(std::exchange(place, place / n) % n);
      }
    }
  }
  return centres;
}

struct KernelSum {
  PointVector<PointScalar1> operator()(const PointVector<PointScalar1>& point) const {
    const int dimension = static_cast<int>(point.size());
    PointVector<PointScalar1> u = PointVector<PointScalar1>::Zero(is_scalar ? 1 : dimension);
    for (const auto centre : (dimension == 2 ? planar_centres : solid_centres).rowwise()) {
      PointScalar1 squared_distance = 0;
      for (int k = 0; k < dimension; ++k) squared_distance += (point(k) - centre(k)) * (point(k) - centre(k));
      u(0) += response->kernel(dimension, sqrt(squared_distance));
    }
    return u;
  }

  PointVector<double> operator()(const PointVector<double>& point) const {
    return (*this)(as_variables<PointScalar1>(point)).unaryExpr([](const PointScalar1& u) { return u.value; });
  }

  /// The kernels have no second derivatives, and the load needs none.
  PointVector<PointScalar2> operator()(const PointVector<PointScalar2>&) const {
    return PointVector<PointScalar2>::Zero(1);
  }

  bool is_scalar;
  // Not owned: the registry's object must outlive this copy.
  const FundamentalSolution* response;
  Eigen::MatrixXd planar_centres, solid_centres;
};

}  // namespace

KernelProblem::KernelProblem(std::string name) : ProblemWithSolution(std::move(name)) { place_kernels(); }

void KernelProblem::set_parameters(const nlohmann::json& params) {
  // Read into a local so that a negative count is refused before n_kernels_ changes. A count of 0
  // passes and makes the sum zero.
  int n_kernels = n_kernels_;
  read_if_present(params, "formulation", formulation_);
  read_if_present(params, "n_kernels", n_kernels);
  if (n_kernels < 0) throw std::invalid_argument("[KernelProblem] \"n_kernels\" must not be negative");
  n_kernels_ = n_kernels;
  read_if_present(params, "kernel_distance", kernel_distance_);
  place_kernels();
}

void KernelProblem::place_kernels() {
  const AssemblerUtils& registry = AssemblerUtils::instance();
  const bool scalar = registry.is_linear(formulation_);
  // Both grids are built because the dimension is known only from the point being evaluated.
  set_solution(scalar, KernelSum{scalar, &registry.fundamental_solution(formulation_),
                                 kernel_centres(2, n_kernels_, kernel_distance_),
                                 kernel_centres(3, n_kernels_, kernel_distance_)});
}

void KernelProblem::rhs(const std::string&, const Points& points, double, Values& values) const {
  values.setZero(points.rows(), size_for(points));
}

}  // namespace orbenta
