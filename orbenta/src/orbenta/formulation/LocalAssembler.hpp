#pragma once

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "orbenta/autodiff/point_scalars.hpp"
#include "orbenta/basis/ElementAssemblyValues.hpp"

// The roles that a formulation's classes play on a single element. Integrals are sums over the first `da.size()` points
// of the record with the weights `da`. Any number of threads may call the const operations.

namespace orbenta {

/// Entry (l, k) couples component l of one local basis with component k of another.
using LocalBlock = MatrixNd;

/// A differential operator on a field.
class LocalAssembler {
 public:
  explicit LocalAssembler(int size = 1) : size_(size) {}
  virtual ~LocalAssembler() = default;

  /// Components per node.
  int size() const { return size_; }
  virtual void set_size(int size) { size_ = size; }

  virtual void set_parameters(const nlohmann::json& /*params*/) {}

  /// The operator applied to `u` at one point, with the sign of Δu. Empty where the operator has no such form.
  virtual PointVector<double> compute_rhs(const PointVector<PointScalar2>& /*u*/) const { return {}; }

 private:
  int size_;
};

/// A symmetric bilinear form.
class LinearLocalAssembler : public LocalAssembler {
 public:
  using LocalAssembler::LocalAssembler;

  /// The size x size block between the local bases i and j.
  virtual LocalBlock assemble(const ElementAssemblyValues& vals, int i, int j, const Eigen::VectorXd& da) const = 0;

  /// Whether `assemble` reads the values of the bases, and not their gradients alone.
  virtual bool reads_values() const { return false; }
};

/// A bilinear form between a scalar space ψ and a main space φ, both evaluated at the same points.
class MixedLocalAssembler {
 public:
  virtual ~MixedLocalAssembler() = default;

  /// Entry c couples ψ_i with component c of φ_j.
  virtual PointVector<double> assemble(const ElementAssemblyValues& psi, const ElementAssemblyValues& phi, int i, int j,
                                       const Eigen::VectorXd& da) const = 0;
};

/// An operator with a known response to a point source.
class FundamentalSolution {
 public:
  virtual ~FundamentalSolution() = default;

  /// The response at distance `r`; zero unless `dim` is 2 or 3.
  virtual PointScalar1 kernel(int dim, const PointScalar1& r) const = 0;
};

/// What is shown of a vector field `fun`: one row per point of the record.
class DerivedValues {
 public:
  virtual ~DerivedValues() = default;

  virtual Eigen::MatrixXd compute_scalar_value(const ElementAssemblyValues& vals, const Coefficients& fun) const = 0;
  virtual Eigen::MatrixXd compute_tensor_value(const ElementAssemblyValues& vals, const Coefficients& fun) const = 0;
};

}  // namespace orbenta
