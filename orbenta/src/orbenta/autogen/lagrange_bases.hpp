#pragma once

#include <Eigen/Core>

// One Lagrange function at a time: `p_` on the triangle and tetrahedron (orders 0 to 4), `q_` on the square and cube
// (orders 0 to 2). `LagrangeElement` describes the numbering.
//
// `uv` has one point per row. Values come back n x 1 and gradients in the shape of `uv`.
// An order or local index that does not exist writes no entry and reports nothing. Points with fewer coordinates than
// the cell throw `std::invalid_argument` and leave `val` as it was.

namespace orbenta::autogen {

void p_nodes_2d(int p, Eigen::MatrixXd& nodes);
void p_basis_value_2d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);
void p_grad_basis_value_2d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);

void q_nodes_2d(int q, Eigen::MatrixXd& nodes);
void q_basis_value_2d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);
void q_grad_basis_value_2d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);

void p_nodes_3d(int p, Eigen::MatrixXd& nodes);
void p_basis_value_3d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);
void p_grad_basis_value_3d(int p, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);

void q_nodes_3d(int q, Eigen::MatrixXd& nodes);
void q_basis_value_3d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);
void q_grad_basis_value_3d(int q, int local_index, const Eigen::MatrixXd& uv, Eigen::MatrixXd& val);

}  // namespace orbenta::autogen
