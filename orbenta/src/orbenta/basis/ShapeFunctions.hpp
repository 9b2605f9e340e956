#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/basis/AssemblyValues.hpp"

namespace orbenta {

/// The local functions of an element, apart from any global numbering.
///
/// Objects are immutable, so any number of threads may evaluate one. Elements of the same kind share one object: two
/// equal pointers give equal values at equal points.
class ShapeFunctions {
 public:
  virtual ~ShapeFunctions() = default;

  /// Resizes `out` to one entry per function and writes its `values` at the n x d points `uv`.
  virtual void evaluate_values(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const = 0;

  /// The same for `reference_gradients`.
  virtual void evaluate_gradients(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const = 0;

  /// Whether every gradient is the same at all points.
  virtual bool has_constant_gradients() const { return false; }
};

}  // namespace orbenta
