#pragma once

#include <array>

#include "orbenta/problem/ConstantLoadProblem.hpp"

// Benchmarks without a known solution. Their boundary ids are those of a box: 1, 2, 5 at the smallest x, y, z and
// 3, 4, 6 at the largest.

namespace orbenta {

/// Δu = −10, with u = 0 on the boundary.
struct MinSurfProblem : ConstantLoadProblem {
  explicit MinSurfProblem(std::string name);
};

/// Δu − ∂u/∂t = 1, with u = 0 at the start and on the boundary.
struct TimeDependentProblem : ConstantLoadProblem {
  explicit TimeDependentProblem(std::string name);
  bool is_time_dependent() const override { return true; }
  void initial_solution(const Points& points, Values& values) const override { set_zero(points, values); }
};

/// Sides 1 and 3 are pulled apart along x, and sides 5 and 6 sheared along y, each by 0.25.
struct ElasticProblem : ConstantLoadProblem {
  explicit ElasticProblem(std::string name);
  void bc(const BoundaryPoints& at, double t, Values& values) const override;
};

/// A body force along −y, with all six sides clamped.
struct ElasticProblemZeroBC : ConstantLoadProblem {
  explicit ElasticProblemZeroBC(std::string name);
};

/// A body at rest, hung from side 4, on which gravity begins to pull along −y.
struct GravityProblem : ConstantLoadProblem {
  explicit GravityProblem(std::string name);
  bool is_time_dependent() const override { return true; }
  void velocity_bc(const BoundaryPoints& at, double t, Values& values) const override { bc(at, t, values); }
  void acceleration_bc(const BoundaryPoints& at, double t, Values& values) const override { bc(at, t, values); }
  void initial_solution(const Points& points, Values& values) const override { set_zero(points, values); }
  void initial_velocity(const Points& points, Values& values) const override { set_zero(points, values); }
  void initial_acceleration(const Points& points, Values& values) const override { set_zero(points, values); }
};

/// "fixed_boundary" (5) is held while "turning_boundary" (6) turns clockwise by "n_turns" (0.5) about the axis
/// "axis_coordiante" (2) through "bbox_center". A planar run keeps the centre at (0.5, 0.5).
class TorsionElasticProblem : public ConstantLoadProblem {
 public:
  explicit TorsionElasticProblem(std::string name);
  void set_parameters(const nlohmann::json& params) override;
  bool is_linear_in_time() const override { return false; }
  void bc(const BoundaryPoints& at, double t, Values& values) const override;

 private:
  double n_turns_ = 0.5;
  std::array<int, 2> plane_ = {0, 1};
  Eigen::Vector2d centre_ = {0.5, 0.5};
};

/// A closed box of fluid whose side 1 slides along y.
struct DrivenCavity : ConstantLoadProblem {
  explicit DrivenCavity(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) {}
  void bc(const BoundaryPoints& at, double t, Values& values) const override;
};

/// Fluid that enters at "inflow" (1) and leaves at "outflow" (3) along x, at the speeds "inflow_amout" and
/// "outflow_amout" (0.25). "obstracle" lists the ids of walls, singly or as ranges such as "10:12".
class Flow : public ConstantLoadProblem {
 public:
  explicit Flow(std::string name);
  void set_parameters(const nlohmann::json& params) override;
  void bc(const BoundaryPoints& at, double t, Values& values) const override;

 private:
  int inflow_ = 1;
  int outflow_ = 3;
  double inflow_amount_ = 0.25;
  double outflow_amount_ = 0.25;
};

/// The same, starting from rest with the full speeds.
struct TimeDependentFlow : Flow {
  using Flow::Flow;
  bool is_time_dependent() const override { return true; }
  void initial_solution(const Points& points, Values& values) const override { set_zero(points, values); }
};

}  // namespace orbenta
