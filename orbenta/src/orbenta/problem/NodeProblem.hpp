#pragma once

#include <map>
#include <span>
#include <vector>

#include "orbenta/problem/ListedBoundaryProblem.hpp"

namespace orbenta {

/// Values at the corners of boundary edges or faces. In the file a line holds the id of the primitive, a flag 0 or 1
/// that has no effect, and one number per corner.
class NodeValues {
 public:
  /// Replaces the rows. Lines that do not start with an id are skipped, and a missing file is logged and has none.
  void load(const std::string& path);

  /// Throws `std::invalid_argument` if a row names a primitive that the mesh lacks.
  void init(const Mesh& mesh) const;

  /// Empty for a primitive without a row.
  std::span<const double> of_primitive(int primitive) const;

 private:
  std::map<int, std::vector<double>> rows_;
};

/// A scalar problem with a constant "rhs", whose listed boundaries blend the corner values in the file "values".
class NodeProblem : public ListedBoundaryProblem {
 public:
  explicit NodeProblem(std::string name) : ListedBoundaryProblem(std::move(name), Field::scalar) {}
  NodeProblem(const NodeProblem&) = delete;
  NodeProblem& operator=(const NodeProblem&) = delete;

  void set_parameters(const nlohmann::json& params) override;
  void init(const Mesh& mesh) override { values_.init(mesh); }

 private:
  Data read_data(const nlohmann::json& entry) const override;

  NodeValues values_;
};

}  // namespace orbenta
