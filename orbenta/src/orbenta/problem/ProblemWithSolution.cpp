/*
 * Derives load, boundary data and gradients from the stored solution formula, one point at a time.
 * The scalar type passed to `eval_fun` decides which derivatives are carried along: none for
 * values, first order for gradients and second order for the load.
 */
#include "orbenta/problem/ProblemWithSolution.hpp"

#include <fmt/core.h>

#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"

namespace orbenta {

void ProblemWithSolution::rhs(const std::string& formulation, const Points& points, double t, Values& values) const {
  const int size = size_for(points);
  values.resize(points.rows(), size);
  for (Eigen::Index i = 0; i < points.rows(); ++i) {
    const auto solution = eval_fun(as_variables<PointScalar2>(points.row(i).transpose()));
    const PointVector<double> load = AssemblerUtils::instance().compute_rhs(formulation, solution);
    if (load.size() < size) {
      // Only a load that is too short is an error. A longer one is cut: of three components, a
      // solution of size 2 uses the first two.
      throw std::invalid_argument(
          fmt::format("[ProblemWithSolution] the formulation \"{}\" cannot supply the {} load components of \"{}\"",
                      formulation, size, name()));
    }
    values.row(i) = t * load.head(size);
  }
}

void ProblemWithSolution::bc(const BoundaryPoints& at, double t, Values& values) const {
  exact(at.points, values);
  // `exact` does not depend on t, so the scaling is applied here: a solution of 4 gives 2 at t =
  // 0.5.
  values *= t;
}

void ProblemWithSolution::exact(const Points& points, Values& values) const {
  values.resize(points.rows(), size_for(points));
  for (Eigen::Index i = 0; i < points.rows(); ++i) values.row(i) = eval_fun(PointVector<double>(points.row(i)));
}

void ProblemWithSolution::exact_grad(const Points& points, Values& values) const {
  const Eigen::Index dimension = points.cols();
  values.resize(points.rows(), size_for(points) * dimension);
  for (Eigen::Index i = 0; i < points.rows(); ++i) {
    const auto solution = eval_fun(as_variables<PointScalar1>(points.row(i).transpose()));
    for (Eigen::Index c = 0; c < solution.size(); ++c) {
      // Gradients lie side by side by component: in space, component 1 fills columns 3 to 5.
      values.row(i).segment(c * dimension, dimension) = solution(c).gradient;
    }
  }
}

}  // namespace orbenta
