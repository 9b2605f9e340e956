#pragma once

#include <Eigen/Core>

#include "orbenta/assembler/Problem.hpp"

namespace orbenta {

/// A problem without a known solution whose `rhs` is the same everywhere. Its Dirichlet data are zero unless
/// overridden.
class ConstantLoadProblem : public Problem {
 public:
  bool is_scalar() const override { return field_ == Field::scalar; }
  bool has_exact_sol() const override { return false; }
  bool is_rhs_zero() const override { return (load.array().abs() < 1e-10).all(); }

  void rhs(const std::string& /*formulation*/, const Points& points, double t, Values& values) const override {
    const double factor = load_grows_with_t ? t : 1;
    values = (factor * load.head(size_for(points))).replicate(points.rows(), 1);
  }

  void bc(const BoundaryPoints& at, double /*t*/, Values& values) const override { set_zero(at.points, values); }

 protected:
  enum class Field { scalar, vector };

  ConstantLoadProblem(std::string name, Field field) : Problem(std::move(name)), field_(field) {}

  Eigen::Index size_for(const Points& points) const { return field_ == Field::scalar ? 1 : points.cols(); }
  void set_zero(const Points& points, Values& values) const { values.setZero(points.rows(), size_for(points)); }

  Eigen::RowVector3d load = Eigen::RowVector3d::Zero();  ///< of which the problem uses as many entries as it has
  bool load_grows_with_t = true;

 private:
  Field field_;
};

}  // namespace orbenta
