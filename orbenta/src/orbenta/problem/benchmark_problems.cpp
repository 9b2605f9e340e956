/*
 * Sets up benchmark problems from constant loads and prescribed boundary values. The constructors
 * fill the load or the ids of the constrained sides. Each bc defined here first zeroes the whole
 * table and then overwrites the rows of the driven sides with values that depend on t, so the
 * other rows stay 0. For the torsion and flow problems, set_parameters can replace sides and
 * amounts, which bc reads later.
 */
#include "orbenta/problem/benchmark_problems.hpp"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <utility>

#include "orbenta/problem/parameters.hpp"
#include "orbenta/utils/StringUtils.hpp"

namespace orbenta {
namespace {

// Touches one component of the rows whose id matches, so callers zero the table first, and a later
// call wins where two name the same cells.
void prescribe(const BoundaryPoints& at, int boundary_id, int component, double value, Problem::Values& values) {
  for (int i = 0; i < at.size(); ++i) {
    if (at.boundary_id(i) == boundary_id) values(i, component) = value;
  }
}

/// Adds the ids of a text "first:last".
void insert_range(const std::string& text, std::set<int>& ids) {
  constexpr long long longest_range = 1'000'000;
  const auto parts = StringUtils::split(text, ":");
  const auto refuse = [&] {
    return std::invalid_argument(fmt::format("[Flow] the \"obstracle\" \"{}\" is not a usable range first:last", text));
  };
  if (parts.size() < 2) throw refuse();
  const long long first = std::strtoll(parts[0].c_str(), nullptr, 10);
  const long long last = std::strtoll(parts[1].c_str(), nullptr, 10);
  // Both ends are checked before the difference is taken, so it cannot overflow a long long. The
  // loop counts in long long too and can therefore step past the largest int. "10:12" adds 10, 11
  // and 12, while "12:10" adds nothing.
  if (!std::in_range<int>(first) || !std::in_range<int>(last) || last - first > longest_range) throw refuse();
  for (long long id = first; id <= last; ++id) ids.insert(static_cast<int>(id));
}

}  // namespace

MinSurfProblem::MinSurfProblem(std::string name) : ConstantLoadProblem(std::move(name), Field::scalar) {
  load.x() = -10;
  load_grows_with_t = false;
}

TimeDependentProblem::TimeDependentProblem(std::string name) : ConstantLoadProblem(std::move(name), Field::scalar) {
  load.x() = 1;
  load_grows_with_t = false;
}

ElasticProblem::ElasticProblem(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) {
  dirichlet_ids = {1, 3, 5, 6};
}

void ElasticProblem::bc(const BoundaryPoints& at, double t, Values& values) const {
  set_zero(at.points, values);
  prescribe(at, 1, 0, -0.25 * t, values);
  prescribe(at, 3, 0, 0.25 * t, values);
  prescribe(at, 5, 1, -0.25 * t, values);
  prescribe(at, 6, 1, 0.25 * t, values);
}

ElasticProblemZeroBC::ElasticProblemZeroBC(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) {
  dirichlet_ids = {1, 2, 3, 4, 5, 6};
  // The load is the right side of the equation, so a positive entry pulls along −y.
  load.y() = 0.5;
}

GravityProblem::GravityProblem(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) {
  dirichlet_ids = {4};
  load.y() = 0.1;
  load_grows_with_t = false;
}

TorsionElasticProblem::TorsionElasticProblem(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) {
  // The order matters: entry 0 is the fixed side and entry 1 the turning one.
  dirichlet_ids = {5, 6};
}

void TorsionElasticProblem::set_parameters(const nlohmann::json& params) {
  // The axis is read before the centre, because plane_ picks the two coordinates taken from
  // "bbox_center".
  if (params.contains("axis_coordiante"))
    plane_ = axes_across(params.at("axis_coordiante").get<int>(), "axis_coordiante");
  read_if_present(params, "n_turns", n_turns_);
  read_if_present(params, "fixed_boundary", dirichlet_ids[0]);
  read_if_present(params, "turning_boundary", dirichlet_ids[1]);

  const auto centre = params.find("bbox_center");
  if (centre != params.end() && centre->is_array() && centre->size() >= 3) {
    centre_ = {centre->at(plane_[0]).get<double>(), centre->at(plane_[1]).get<double>()};
  }
}

void TorsionElasticProblem::bc(const BoundaryPoints& at, double t, Values& values) const {
  if (std::max(plane_[0], plane_[1]) >= at.points.cols()) {
    throw std::invalid_argument("[TorsionElasticProblem] \"axis_coordiante\" must be 2 on a planar mesh");
  }
  const double angle = 2 * std::numbers::pi * n_turns_ * t;
  // At a quarter turn the arm (1, 0) becomes (0, −1).
  const Eigen::Matrix2d clockwise{{std::cos(angle), std::sin(angle)}, {-std::sin(angle), std::cos(angle)}};
  set_zero(at.points, values);
  for (int i = 0; i < at.size(); ++i) {
    if (at.boundary_id(i) != dirichlet_ids[1]) continue;
    const Eigen::Vector2d arm = at.points(i, plane_).transpose() - centre_;
    // The value is a displacement, so the old arm is taken off: after half a turn it is −2 · arm.
    values(i, plane_) = (clockwise * arm - arm).transpose();
  }
}

void DrivenCavity::bc(const BoundaryPoints& at, double t, Values& values) const {
  set_zero(at.points, values);
  prescribe(at, 1, 1, 0.25 * t, values);
}

Flow::Flow(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) { dirichlet_ids = {1, 3, 7}; }

void Flow::set_parameters(const nlohmann::json& params) {
  read_if_present(params, "inflow", inflow_);
  read_if_present(params, "outflow", outflow_);
  read_if_present(params, "inflow_amout", inflow_amount_);
  read_if_present(params, "outflow_amout", outflow_amount_);

  // The list is rebuilt on each call: the set sorts it and drops repeats, and walls from an
  // earlier call are not kept.
  std::set<int> ids = {inflow_, outflow_};
  if (const auto walls = params.find("obstracle"); walls != params.end() && walls->is_array()) {
    for (const auto& wall : *walls) {
      if (wall.is_string()) {
        insert_range(wall.get<std::string>(), ids);
      } else {
        ids.insert(wall.get<int>());
      }
    }
  }
  dirichlet_ids.assign(ids.begin(), ids.end());
}

void Flow::bc(const BoundaryPoints& at, double t, Values& values) const {
  set_zero(at.points, values);
  prescribe(at, outflow_, 0, outflow_amount_ * t, values);
  // Written last, the inflow wins if both ids are the same.
  prescribe(at, inflow_, 0, inflow_amount_ * t, values);
}

}  // namespace orbenta
