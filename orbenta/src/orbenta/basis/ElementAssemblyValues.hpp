#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/utils/types.hpp"

namespace orbenta {

/// The bases of one element and its geometric map, evaluated at n points.
///
/// Reuse one record over many elements: it allocates, and evaluates the reference functions, only when the kind of
/// element changes. It refers to the `local_to_global` lists of the bases that it was last computed for.
class ElementAssemblyValues {
 public:
  std::vector<AssemblyValues> basis_data;  ///< one entry per local basis
  Quadrature quadrature_rule;              ///< left alone when the caller gives the points
  Eigen::MatrixXd mapped_points;           ///< n x d, physical

  /// det M and M⁻¹ per point, where M(a, b) = ∂x_a/∂ξ_b. A row of reference gradients times M⁻¹ is the physical one.
  /// Determinants are signed, and a degenerate element gives non-finite gradients.
  Eigen::VectorXd jacobian_dets;
  std::vector<MatrixNd> inverse_jacobians;

  /// False on polygons and polyhedra, whose points are physical already and whose M is the identity.
  bool is_parametric = true;

  /// Evaluates `basis`, mapped by `gbasis`, at the quadrature points of `basis`.
  /// Throws `std::invalid_argument` for a polygon or polyhedron whose bases are not built.
  void compute(const ElementBases& basis, const ElementBases& gbasis);

  /// The same at the reference points `points`, n x d.
  void compute(const Eigen::MatrixXd& points, const ElementBases& basis, const ElementBases& gbasis);

  /// The same at the points of another rule than that of `basis`.
  void compute(const std::shared_ptr<const Quadrature>& rule, const ElementBases& basis, const ElementBases& gbasis);

  /// The physical weight of each quadrature point: determinant times reference weight.
  const Eigen::VectorXd& da() const { return da_; }

  /// Weights for an integrand made of gradients alone. Where those are constant, as on a linear simplex, the first
  /// point carries the whole measure and there is no other. Elsewhere this is `da()`.
  const Eigen::VectorXd& gradient_da() const { return has_constant_gradients_ ? measure_ : da_; }

  /// The values of a field with `size` components, n x size.
  Eigen::MatrixXd field_values(const Coefficients& field, int size) const;

  /// The gradient of such a field at one point: entry (c, k) is ∂u_c/∂x_k.
  MatrixNd field_gradient(const Coefficients& field, int size, Eigen::Index point) const;

  /// Whether the geometric map has a positive determinant at all its own quadrature points.
  static bool is_geom_mapping_positive(const ElementBases& gbasis);

  /// The same from the map's derivatives along each reference axis, one row per point. A planar map has no `dz`.
  static bool is_geom_mapping_positive(const Eigen::MatrixXd& dx, const Eigen::MatrixXd& dy,
                                       const Eigen::MatrixXd& dz = {});

 private:
  using Functions = std::shared_ptr<const ShapeFunctions>;

  void evaluate(const Eigen::MatrixXd& points, const ElementBases& basis, const ElementBases& gbasis);
  void finalize_global_element(const Eigen::MatrixXd& points);

  template <int Dim>
  void finalize(const ElementBases& gbasis, const std::vector<AssemblyValues>& geometry);

  std::vector<AssemblyValues> geom_basis_data_;
  Eigen::VectorXd da_;
  Eigen::VectorXd measure_;
  bool has_constant_gradients_ = false;

  // What the reference values in `basis_data` and `geom_basis_data_` belong to.
  std::shared_ptr<const Quadrature> rule_;
  Functions functions_;
  Functions geom_functions_;
};

}  // namespace orbenta
