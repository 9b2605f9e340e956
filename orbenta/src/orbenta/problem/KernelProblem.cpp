/*
 * Builds the solution as a sum of singular kernels of the chosen formulation. The constructor and
 * `set_parameters` both end in `place_kernels`, which packs the current settings into a new
 * `KernelSum` and gives it to `set_solution`. From then on the base class evaluates values and
 * gradients through it, while `rhs` writes zeros without consulting it.
 */
#include "orbenta/problem/KernelProblem.hpp"

#include <utility>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/problem/parameters.hpp"

namespace orbenta {
namespace {

/// The kernels are centred on a grid of `n` per direction, at `distance` outside each side of the unit square or cube.
struct KernelSum {
  PointVector<PointScalar1> operator()(const PointVector<PointScalar1>& point) const {
    PointVector<PointScalar1> u = PointVector<PointScalar1>::Zero(is_scalar ? 1 : point.size());
    for (int axis = 0; axis < point.size(); ++axis) {
      // Each axis contributes its two opposite sides, so with n = 5 a square has 4 * 5 = 20
      // kernels and a cube 6 * 25 = 150. In a vector problem the other components stay zero.
      u(0) += from_side(point, axis, -distance) + from_side(point, axis, 1 + distance);
    }
    return u;
  }

  PointVector<double> operator()(const PointVector<double>& point) const {
    // Runs the first-order overload and drops the gradient, so values and gradients come from one
    // formula.
    return (*this)(as_variables<PointScalar1>(point)).unaryExpr([](const PointScalar1& u) { return u.value; });
  }

  /// The kernels have no second derivatives, and the load needs none.
  PointVector<PointScalar2> operator()(const PointVector<PointScalar2>&) const {
    return PointVector<PointScalar2>::Zero(1);
  }

  /// The kernels on the grid whose coordinate `axis` is `level`.
  PointScalar1 from_side(const PointVector<PointScalar1>& point, int axis, double level) const {
    const int dimension = static_cast<int>(point.size());
    const auto squared_offset = [&](int axes_on, double centre) {
      // Axes are counted cyclically from `axis`: for axis 1 in space, 0, 1 and 2 mean y, z and x.
      const PointScalar1 offset = point((axis + axes_on) % dimension) - centre;
      return offset * offset;
    };
    PointScalar1 sum = 0;
    for (int i = 0; i < n; ++i) {
      const PointScalar1 in_plane = squared_offset(0, level) + squared_offset(1, grid_line(i));
      if (dimension == 2) {
        sum += response->kernel(2, sqrt(in_plane));
      } else {
        for (int j = 0; j < n; ++j) sum += response->kernel(3, sqrt(in_plane + squared_offset(2, grid_line(j))));
      }
    }
    return sum;
  }

  // For n = 5 the lines are 0, 0.25, 0.5, 0.75 and 1. A single line is placed at 1, because the
  // spacing would divide by zero.
  double grid_line(int i) const { return n == 1 ? 1 : i * (1.0 / (n - 1)); }

  bool is_scalar;
  // Not owned. Copies of this struct live on in the base class, so the registry's object must
  // outlive the problem.
  const FundamentalSolution* response;
  int n;
  double distance;
};

}  // namespace

KernelProblem::KernelProblem(std::string name) : ProblemWithSolution(std::move(name)) { place_kernels(); }

void KernelProblem::set_parameters(const nlohmann::json& params) {
  // Read into a copy, so that a negative count throws before it reaches the member. Zero is
  // accepted and gives an empty sum.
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
  // `KernelSum` copies the settings, so a change to a member has no effect until this runs again.
  set_solution(scalar, KernelSum{scalar, &registry.fundamental_solution(formulation_), n_kernels_, kernel_distance_});
}

void KernelProblem::rhs(const std::string&, const Points& points, double, Values& values) const {
  values.setZero(points.rows(), size_for(points));
}

}  // namespace orbenta
