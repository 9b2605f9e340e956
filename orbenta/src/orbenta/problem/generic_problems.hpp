#pragma once

#include "orbenta/problem/ListedBoundaryProblem.hpp"

// Problems posed entirely by their settings: a constant "rhs", and for each listed boundary a "value" made of numbers
// or of formulas in x, y and z.

namespace orbenta {

class GenericScalarProblem : public ListedBoundaryProblem {
 public:
  explicit GenericScalarProblem(std::string name) : ListedBoundaryProblem(std::move(name), Field::scalar) {}
  void set_parameters(const nlohmann::json& params) override;

 private:
  Data read_data(const nlohmann::json& entry) const override;
  bool reads_dimension() const override { return false; }
};

/// "rhs" and "value" are arrays, whose missing components are zero. A "value" of another type is zero altogether.
class GenericTensorProblem : public ListedBoundaryProblem {
 public:
  explicit GenericTensorProblem(std::string name) : ListedBoundaryProblem(std::move(name), Field::vector) {}
  void set_parameters(const nlohmann::json& params) override;

 private:
  Data read_data(const nlohmann::json& entry) const override;
};

}  // namespace orbenta
