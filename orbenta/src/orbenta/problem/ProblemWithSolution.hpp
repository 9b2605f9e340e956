#pragma once

#include <functional>

#include "orbenta/assembler/Problem.hpp"
#include "orbenta/autodiff/point_scalars.hpp"

namespace orbenta {

/// A problem that states its solution as one formula. The gradient and the load follow by automatic differentiation,
/// and the solution itself is the Dirichlet data of the whole boundary. Both data are proportional to t.
class ProblemWithSolution : public Problem {
 public:
  bool is_scalar() const override { return is_scalar_; }
  bool is_rhs_zero() const override { return false; }
  bool has_exact_sol() const override { return true; }

  /// Throws `std::invalid_argument` if the formulation's operator has too few components for the solution.
  void rhs(const std::string& formulation, const Points& points, double t, Values& values) const override;
  void bc(const BoundaryPoints& at, double t, Values& values) const override;
  void exact(const Points& points, Values& values) const override;
  void exact_grad(const Points& points, Values& values) const override;

  /// The solution at one point.
  PointVector<double> eval_fun(const PointVector<double>& point) const { return value_(point); }
  PointVector<PointScalar1> eval_fun(const PointVector<PointScalar1>& point) const { return first_order_(point); }
  PointVector<PointScalar2> eval_fun(const PointVector<PointScalar2>& point) const { return second_order_(point); }

  /// The number of components of the solution.
  int size_for(const Points& points) const { return is_scalar() ? 1 : static_cast<int>(points.cols()); }

 protected:
  using Problem::Problem;

  /// `formula` takes a `PointVector<T>` to a T, for T a double or a scalar with derivatives.
  template <class Formula>
  void set_scalar_solution(Formula formula) {
    set_solution(true, [formula]<class T>(const PointVector<T>& point) {
      return PointVector<T>::Constant(1, formula(point)).eval();
    });
  }

  /// The same for a formula that returns a `PointVector<T>` of `size_for` entries.
  ///
  /// The formulas are written for points of the plane and of space and may read x and y, or x, y and z: any other
  /// point gets zeros without the formula seeing it.
  template <class Formula>
  void set_solution(bool is_scalar, Formula formula) {
    is_scalar_ = is_scalar;
    const auto planar_or_solid = [is_scalar, formula]<class T>(const PointVector<T>& point) -> PointVector<T> {
      if (point.size() != 2 && point.size() != 3) return PointVector<T>::Zero(is_scalar ? 1 : point.size());
      return formula(point);
    };
    value_ = planar_or_solid;
    first_order_ = planar_or_solid;
    second_order_ = planar_or_solid;
  }

 private:
  template <class T>
  using Solution = std::function<PointVector<T>(const PointVector<T>&)>;

  bool is_scalar_ = true;
  Solution<double> value_;
  Solution<PointScalar1> first_order_;
  Solution<PointScalar2> second_order_;
};

}  // namespace orbenta
