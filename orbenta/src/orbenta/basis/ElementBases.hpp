#pragma once

#include <Eigen/Core>
#include <functional>
#include <memory>
#include <vector>

#include "orbenta/basis/AssemblyValues.hpp"
#include "orbenta/basis/Basis.hpp"
#include "orbenta/basis/ShapeFunctions.hpp"
#include "orbenta/quadrature/Quadrature.hpp"

namespace orbenta {

class Mesh;

/// The bases of one element. A space is one such record per element, read-only once built.
///
/// What depends only on the kind of element sits behind `shape_functions` and `quadrature`. A loop over elements need
/// evaluate the reference values again only when one of the two pointers changes.
struct ElementBases {
  /// `bases[i]` belongs to function i of `shape_functions`.
  std::vector<Basis> bases;

  /// Both are null for a polygon or polyhedron until its bases are built.
  std::shared_ptr<const ShapeFunctions> shape_functions;
  std::shared_ptr<const Quadrature> quadrature;

  /// The local indices of the bases on one of the element's edges (planar mesh) or faces (volume mesh), given by its
  /// id in the mesh. Empty for polygons and polyhedra.
  std::function<std::vector<int>(int primitive_id, const Mesh& mesh)> primitive_local_nodes;

  /// False when the functions and the rule are in physical coordinates, as on polygons and polyhedra.
  bool has_geometric_mapping = true;

  /// Whether every basis is tied to a global node.
  bool is_complete() const;

  /// Whether the map from the reference element has the same Jacobian at all points.
  bool is_affine() const { return shape_functions && shape_functions->has_constant_gradients(); }

  /// Resizes `out` to one entry per basis and writes its `values` at the n x d points `uv`.
  void evaluate_bases(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const;

  /// The same for `reference_gradients`.
  void evaluate_grads(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const;

  /// The physical positions of the reference points `uv`.
  void eval_geom_mapping(const Eigen::MatrixXd& uv, Eigen::MatrixXd& mapped) const;

  /// The transposed Jacobian at each point: entry (r, c) is the derivative of physical coordinate c along reference
  /// coordinate r.
  void eval_geom_mapping_grads(const Eigen::MatrixXd& uv, std::vector<Eigen::MatrixXd>& grads) const;
};

}  // namespace orbenta
