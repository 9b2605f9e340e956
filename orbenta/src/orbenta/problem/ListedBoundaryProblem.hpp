#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "orbenta/problem/ConstantLoadProblem.hpp"

namespace orbenta {

/// A problem whose settings list its boundaries, under "dirichlet_boundary" and "neumann_boundary".
///
/// Each entry has an "id", and the first entry of an id counts. A Dirichlet entry may limit itself to some components
/// with the flags "dimension", and with the id "all" it stands for every boundary in place of the other entries.
/// Unlisted boundaries get zero, and all data are proportional to t.
class ListedBoundaryProblem : public ConstantLoadProblem {
 public:
  void bc(const BoundaryPoints& at, double t, Values& values) const override { evaluate(dirichlet_, at, t, values); }
  void neumann_bc(const BoundaryPoints& at, double t, Values& values) const override {
    evaluate(neumann_, at, t, values);
  }
  bool is_dimention_dirichet(int boundary_id, int component) const override;
  bool all_dimentions_dirichelt() const override;

 protected:
  /// One component of an entry's data at t = 1, at point `i`.
  using Data = std::function<double(const BoundaryPoints& at, int i, int component)>;

  using ConstantLoadProblem::ConstantLoadProblem;

  /// Replaces the lists that `params` holds.
  void read_boundaries(const nlohmann::json& params);

  virtual Data read_data(const nlohmann::json& entry) const = 0;
  virtual bool reads_dimension() const { return true; }

 private:
  struct Condition {
    std::optional<int> id;  ///< none for "all"
    std::array<bool, 3> prescribed;
    Data data;
  };

  std::vector<Condition> read_conditions(const nlohmann::json& list, bool is_dirichlet) const;
  static std::vector<int> ids_of(const std::vector<Condition>& conditions);
  static const Condition* find(const std::vector<Condition>& conditions, int boundary_id);
  void evaluate(const std::vector<Condition>& conditions, const BoundaryPoints& at, double t, Values& values) const;

  std::vector<Condition> dirichlet_;
  std::vector<Condition> neumann_;
};

}  // namespace orbenta
