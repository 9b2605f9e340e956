/*
 * Offers the Lagrange elements as free functions, one pair of shape and task each. They pass
 * through three shared helpers, which look up the element, check the points, size the output and
 * then evaluate.
 */
#include "orbenta/autogen/lagrange_bases.hpp"

#include "orbenta/autogen/LagrangeElement.hpp"

namespace orbenta::autogen {
namespace {

// Tests the order first because `get` throws on a bad one. The pointer refers to a shared element
// and must not be deleted.
const LagrangeElement* find_element(Shape shape, int order) {
  return order >= 0 && order <= LagrangeElement::max_order(shape) ? &LagrangeElement::get(shape, order) : nullptr;
}

void write_nodes(Shape shape, int order, Eigen::MatrixXd& nodes) {
  if (const LagrangeElement* element = find_element(shape, order)) nodes = element->nodes();
}

// The points are checked before `val` is resized, so a throw leaves it untouched. `uv` and `val`
// must be different matrices, since resizing would destroy the points.
void write_values(Shape shape, int order, int i, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  const LagrangeElement* element = find_element(shape, order);
  if (!element) return;
  element->check_points(uv);
  const bool exists = i >= 0 && i < element->size();
  // At order 0 a missing index still gives `val` its n x 1 shape; at higher orders it keeps its
  // old size.
  if (exists || order == 0) val.resize(uv.rows(), 1);
  if (exists) element->evaluate(i, uv, val.col(0));
}

void write_gradients(Shape shape, int order, int i, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  const LagrangeElement* element = find_element(shape, order);
  if (!element) return;
  element->check_points(uv);
  // `evaluate_gradient` writes through an Eigen::Ref, which cannot grow the matrix, so the size is
  // set here, even for a missing index.
  val.resize(uv.rows(), uv.cols());
  if (i >= 0 && i < element->size()) element->evaluate_gradient(i, uv, val);
}

}  // namespace

// Orders 0 to 4 give 1, 3, 6, 10 and 15 rows.
void p_nodes_2d(int p, Eigen::MatrixXd& nodes) { write_nodes(Shape::Triangle, p, nodes); }

void p_basis_value_2d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_values(Shape::Triangle, p, local_index, uv, val);
}

void p_grad_basis_value_2d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_gradients(Shape::Triangle, p, local_index, uv, val);
}

// Orders 0 to 2 give 1, 4 and 9 rows.
void q_nodes_2d(int q, Eigen::MatrixXd& nodes) { write_nodes(Shape::Quad, q, nodes); }

void q_basis_value_2d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_values(Shape::Quad, q, local_index, uv, val);
}

void q_grad_basis_value_2d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_gradients(Shape::Quad, q, local_index, uv, val);
}

// Orders 0 to 4 give 1, 4, 10, 20 and 35 rows.
void p_nodes_3d(int p, Eigen::MatrixXd& nodes) { write_nodes(Shape::Tetrahedron, p, nodes); }

void p_basis_value_3d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_values(Shape::Tetrahedron, p, local_index, uv, val);
}

void p_grad_basis_value_3d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_gradients(Shape::Tetrahedron, p, local_index, uv, val);
}

void q_nodes_3d(int q, Eigen::MatrixXd& nodes) { write_nodes(Shape::Hexahedron, q, nodes); }

// At order 2 the last index, 26, is the centre node, with the value 64 xyz(1 - x)(1 - y)(1 - z).
void q_basis_value_3d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_values(Shape::Hexahedron, q, local_index, uv, val);
}

void q_grad_basis_value_3d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val) {
  write_gradients(Shape::Hexahedron, q, local_index, uv, val);
}

}  // namespace orbenta::autogen
