#pragma once

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "orbenta/problem/ConstantLoadProblem.hpp"

namespace orbenta {

/// Displacements prescribed per boundary id: a constant, or samples in a plane with an interpolant between them.
/// This is how measured displacements enter an analysis.
///
/// A mesh point p is looked up at (p + "translation") / "scaling", and the value found is multiplied by "scaling".
/// "rhs" is the load of every component, and "boundary_ids" replaces all entries. Unfit data raise
/// `std::invalid_argument` and leave the entries as they were.
class PointBasedTensorProblem : public ConstantLoadProblem {
 public:
  /// Which of x, y and z an entry prescribes; the others stay free.
  using Components = std::array<bool, 3>;

  explicit PointBasedTensorProblem(std::string name) : ConstantLoadProblem(std::move(name), Field::vector) {}

  void set_parameters(const nlohmann::json& params) override;
  void bc(const BoundaryPoints& at, double t, Values& values) const override;
  bool is_dimention_dirichet(int boundary_id, int component) const override;
  bool all_dimentions_dirichelt() const override;

  // Each of these replaces an earlier entry of the same id.

  void add_constant(int boundary_id, const Eigen::Vector3d& value, const Components& dirichlet_dims);

  /// Samples in the plane across the axis `coordinate`. The first two columns of `points` are the next two axes in
  /// cyclic order, and the first three of `values` are x, y and z. Linear on `triangles`, zero outside them.
  void add_function(int boundary_id, const Eigen::MatrixXd& values, const Eigen::MatrixXd& points,
                    const Eigen::MatrixXi& triangles, int coordinate, const Components& dirichlet_dims);

  /// The same with an `RBFInterpolation`.
  void add_function(int boundary_id, const Eigen::MatrixXd& values, const Eigen::MatrixXd& points,
                    const std::string& rbf, double epsilon, int coordinate, const Components& dirichlet_dims);

 private:
  struct BCValue {
    std::function<Eigen::MatrixXd(const Eigen::MatrixXd& points)> evaluate;  ///< n x 3 to n x 3
    Components dirichlet_dims;
  };

  void add(int boundary_id, BCValue entry);
  void add_listed(int boundary_id, const nlohmann::json& value);
  void replace_entries(const nlohmann::json& list);

  double scaling_ = 1;
  Eigen::RowVector3d translation_ = Eigen::RowVector3d::Zero();
  std::map<int, BCValue> bc_values_;
  nlohmann::json last_list_;
};

}  // namespace orbenta
