/*
 * Prescribes displacements per boundary id, from constants or from interpolated planar samples.
 * Settings are parsed into `BCValue` entries, each holding a function from n x 3 positions to n x
 * 3 displacements, and every entry is stored through `add`. `bc` groups the boundary points by id,
 * maps them into sample coordinates and calls the function of each entry. The id map and
 * `dirichlet_ids` must name the same boundaries, so they are changed together.
 */
#include "orbenta/problem/PointBasedTensorProblem.hpp"

#include <algorithm>
#include <numeric>

#include "orbenta/problem/interpolation/InterpolatedFunction2d.hpp"
#include "orbenta/problem/interpolation/RBFInterpolation.hpp"
#include "orbenta/problem/parameters.hpp"
#include "orbenta/utils/read_matrix.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;

constexpr PointBasedTensorProblem::Components all_components = {true, true, true};

void require(bool condition, std::string_view complaint) {
  if (!condition) throw std::invalid_argument(fmt::format("[PointBasedTensorProblem] {}", complaint));
}

Eigen::Vector3d read_vector(const nlohmann::json& array, const char* key) {
  // Numbers after the third are ignored.
  require(elements_of(array).size() >= 3, fmt::format("\"{}\" needs three numbers", key));
  return {array[0].get<double>(), array[1].get<double>(), array[2].get<double>()};
}

template <class T>
auto read_sample_file(const nlohmann::json& value, const char* key) {
  require(value.contains(key), fmt::format("a sampled value needs \"{}\"", key));
  const auto path = value.at(key).get<std::string>();
  Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> matrix;
  require(read_matrix(path, matrix), fmt::format("cannot read the \"{}\" file {}", key, path));
  return matrix;
}

void check_samples(const MatrixXd& values, const MatrixXd& points) {
  // Callers take the left 3 and left 2 columns after this check, so narrower matrices must not get
  // past it. Further columns are allowed and unused.
  require(values.rows() > 0 && values.rows() == points.rows(), "there must be one row of values for each sample point");
  require(values.cols() >= 3 && points.cols() >= 2, "samples need three columns of values and two of positions");
}

/// Evaluates a planar interpolant at points in space. Neighbouring faces share most of their samples, so each distinct
/// position is evaluated once.
template <class Interpolant>
auto sampled_in(std::array<int, 2> plane, Interpolant interpolant) {
  return [plane, interpolant = std::move(interpolant)](const MatrixXd& points) -> MatrixXd {
    const auto position = [&](int i) { return std::pair(points(i, plane[0]), points(i, plane[1])); };
    std::vector<int> order(points.rows());
    std::iota(order.begin(), order.end(), 0);
    // Sorting row indices by position puts equal positions next to each other, so comparing with
    // the last distinct one is enough to find repeats.
    std::ranges::sort(order, {}, position);

    std::vector<int> distinct;
    std::vector<int> slots(points.rows());
    for (const int i : order) {
      if (distinct.empty() || position(i) != position(distinct.back())) distinct.push_back(i);
      // Each row remembers which distinct position it has. For rows at A, B, A with A sorting
      // first, `slots` is {0, 1, 0} and two positions are evaluated. Only exactly equal
      // coordinates are merged.
      slots[i] = static_cast<int>(distinct.size()) - 1;
    }
    // The first indexing picks the distinct rows and the two in-plane columns; the second copies
    // the results back to one row per input point, in the input order.
    return interpolant.interpolate(points(distinct, plane))(slots, Eigen::all);
  };
}

}  // namespace

void PointBasedTensorProblem::set_parameters(const nlohmann::json& params) {
  // Checked in a copy first, because `bc` divides by the member and a zero must never be stored.
  double scaling = scaling_;
  read_if_present(params, "scaling", scaling);
  require(scaling != 0, "\"scaling\" must not be zero");
  scaling_ = scaling;
  if (params.contains("rhs")) load.setConstant(params.at("rhs").get<double>());
  if (params.contains("translation")) translation_ = read_vector(params.at("translation"), "translation");
  if (!params.contains("boundary_ids")) return;

  // A run hands over its settings a second time, with "bbox_center" added. The interpolants need no second fit.
  const nlohmann::json& list = params.at("boundary_ids");
  // An unchanged list is skipped only when "bbox_center" is present. Without it the list is always
  // read again, which also picks up sample files whose contents changed under the same path.
  if (!params.contains("bbox_center") || list != last_list_) replace_entries(list);
}

void PointBasedTensorProblem::replace_entries(const nlohmann::json& list) {
  // A scratch problem collects the new entries. If one of them throws, this object still has its
  // old entries and ids.
  PointBasedTensorProblem listed(name());
  for (const nlohmann::json& entry : elements_of(list)) {
    // An entry without "value" passes null on, which `add_listed` turns into zero displacement.
    listed.add_listed(entry.at("id").get<int>(), entry.value("value", nlohmann::json()));
  }
  // Reached only after every entry was accepted. `last_list_` is set last, so it describes the
  // entries actually held.
  bc_values_ = std::move(listed.bc_values_);
  dirichlet_ids = std::move(listed.dirichlet_ids);
  last_list_ = list;
}

void PointBasedTensorProblem::add_listed(int boundary_id, const nlohmann::json& value) {
  if (value.is_array()) return add_constant(boundary_id, read_vector(value, "value"), all_components);
  // Anything that is neither an array nor an object, such as null, prescribes zero in all
  // components.
  if (!value.is_object()) return add_constant(boundary_id, Eigen::Vector3d::Zero(), all_components);

  const MatrixXd values = read_sample_file<double>(value, "function");
  const MatrixXd points = read_sample_file<double>(value, "points");
  require(value.contains("coordinate"), "a sampled value needs \"coordinate\"");
  const int coordinate = value.at("coordinate").get<int>();
  const Components dims = read_components(value, "dimension", true);
  // The presence of "triangles" chooses the piecewise linear interpolant; otherwise radial basis
  // functions are used, with defaults for the kernel and its epsilon.
  if (value.contains("triangles")) {
    add_function(boundary_id, values, points, read_sample_file<int>(value, "triangles"), coordinate, dims);
  } else {
    add_function(boundary_id, values, points, value.value("rbf", "multiquadric"), value.value("epsilon", 0.1),
                 coordinate, dims);
  }
}

void PointBasedTensorProblem::add_constant(int boundary_id, const Eigen::Vector3d& value,
                                           const Components& dirichlet_dims) {
  // Holds its own copy of the value and returns three columns even for a planar mesh; `bc` cuts
  // them to the dimension.
  const auto everywhere = [value](const MatrixXd& points) -> MatrixXd {
    return value.transpose().replicate(points.rows(), 1);
  };
  add(boundary_id, {everywhere, dirichlet_dims});
}

void PointBasedTensorProblem::add_function(int boundary_id, const MatrixXd& values, const MatrixXd& points,
                                           const Eigen::MatrixXi& triangles, int coordinate,
                                           const Components& dirichlet_dims) {
  check_samples(values, points);
  // The order of the two axes must match the sample columns: for coordinate 1 they are z and then
  // x.
  const auto plane = axes_across(coordinate, "coordinate");
  // Built once here and moved into the stored function, so later calls of `bc` only evaluate it.
  InterpolatedFunction2d interpolant(values.leftCols(3), points.leftCols(2), triangles);
  add(boundary_id, {sampled_in(plane, std::move(interpolant)), dirichlet_dims});
}

void PointBasedTensorProblem::add_function(int boundary_id, const MatrixXd& values, const MatrixXd& points,
                                           const std::string& rbf, double epsilon, int coordinate,
                                           const Components& dirichlet_dims) {
  check_samples(values, points);
  const auto plane = axes_across(coordinate, "coordinate");
  RBFInterpolation interpolant(values.leftCols(3), points.leftCols(2), rbf, epsilon);
  add(boundary_id, {sampled_in(plane, std::move(interpolant)), dirichlet_dims});
}

void PointBasedTensorProblem::add(int boundary_id, BCValue entry) {
  const bool is_new = bc_values_.insert_or_assign(boundary_id, std::move(entry)).second;
  // A replaced entry already has its id in the list; pushing it again would make a duplicate.
  if (is_new) dirichlet_ids.push_back(boundary_id);
}

void PointBasedTensorProblem::bc(const BoundaryPoints& at, double t, Values& values) const {
  set_zero(at.points, values);
  const Eigen::Index dimension = at.points.cols();
  for (const auto& [id, entry] : bc_values_) {
    std::vector<int> rows;
    for (int i = 0; i < at.size(); ++i) {
      if (at.boundary_id(i) == id) rows.push_back(i);
    }
    // Interpolants expect three coordinates, so each row starts as the translation and the mesh
    // coordinates are added to it. On a planar mesh z is then the translation's z alone.
    MatrixXd points = translation_.replicate(std::ssize(rows), 1);
    points.leftCols(dimension) += at.points(rows, Eigen::all);
    // With scaling 2 and translation (1, 0, 0), the point (3, 4, 0) is looked up at (2, 2, 0), and
    // a value of 0.5 found there gives 1 at t = 1. Constants are scaled too: 0.1 becomes 0.2.
    values(rows, Eigen::all) = t * scaling_ * entry.evaluate(points / scaling_).leftCols(dimension);
  }
}

bool PointBasedTensorProblem::is_dimention_dirichet(int boundary_id, int component) const {
  const auto entry = bc_values_.find(boundary_id);
  // A boundary without an entry is prescribed in every component, with the zeros that `bc` starts
  // from.
  return entry == bc_values_.end() || entry->second.dirichlet_dims.at(component);
}

bool PointBasedTensorProblem::all_dimentions_dirichelt() const {
  // Also true when there are no entries, since unlisted boundaries are fully prescribed.
  return std::ranges::all_of(bc_values_,
                             [](const auto& entry) { return entry.second.dirichlet_dims == all_components; });
}

}  // namespace orbenta
