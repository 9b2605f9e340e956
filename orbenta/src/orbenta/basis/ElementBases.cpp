/*
 * Evaluates an element's reference functions and its geometric map afresh on each call, with
 * nothing kept in between. The map is the sum of the global nodes, scaled by their weights and by
 * the functions' values or gradients.
 */
#include "orbenta/basis/ElementBases.hpp"

#include <algorithm>

namespace orbenta {

// An element without bases counts as complete.
bool ElementBases::is_complete() const {
  return std::ranges::none_of(bases, [](const Basis& basis) { return basis.local_to_global.empty(); });
}

void ElementBases::evaluate_bases(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const {
  // Emptying `out` keeps values of an earlier element from being taken for this one's.
  if (!shape_functions) return out.clear();
  shape_functions->evaluate_values(uv, out);
}

void ElementBases::evaluate_grads(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const {
  if (!shape_functions) return out.clear();
  shape_functions->evaluate_gradients(uv, out);
}

void ElementBases::eval_geom_mapping(const Eigen::MatrixXd& uv, Eigen::MatrixXd& mapped) const {
  if (!has_geometric_mapping) {
    mapped = uv;
    return;
  }
  std::vector<AssemblyValues> functions;
  evaluate_bases(uv, functions);

  mapped.setZero(uv.rows(), uv.cols());
  for (size_t b = 0; b < functions.size(); ++b) {
    for (const Local2Global& global : bases[b].local_to_global) {
      for (int c = 0; c < mapped.cols(); ++c) mapped.col(c) += global.weight * global.node(c) * functions[b].values;
    }
  }
}

void ElementBases::eval_geom_mapping_grads(const Eigen::MatrixXd& uv, std::vector<Eigen::MatrixXd>& grads) const {
  const Eigen::Index dim = uv.cols();
  // Points that are physical already map to themselves, so the Jacobian is the identity.
  if (!has_geometric_mapping) return grads.assign(uv.rows(), Eigen::MatrixXd::Identity(dim, dim));
  std::vector<AssemblyValues> functions;
  evaluate_grads(uv, functions);

  grads.assign(uv.rows(), Eigen::MatrixXd::Zero(dim, dim));
  for (size_t b = 0; b < functions.size(); ++b) {
    for (const Local2Global& global : bases[b].local_to_global) {
      for (int k = 0; k < uv.rows(); ++k) {
        for (int r = 0; r < dim; ++r) {
          // Row r collects the derivatives along reference coordinate r, which yields the
          // transposed Jacobian.
          grads[k].row(r) += global.weight * functions[b].reference_gradients(k, r) * global.node;
        }
      }
    }
  }
}

}  // namespace orbenta
