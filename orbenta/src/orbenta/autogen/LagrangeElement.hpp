#pragma once

#include <Eigen/Core>
#include <span>
#include <vector>

#include "orbenta/autogen/ReferenceCell.hpp"

namespace orbenta {

/// The Lagrange polynomials on evenly spaced nodes of a reference cell.
///
/// Nodes are numbered corners first, then those inside each edge (from its first corner), inside each face, and inside
/// the cell. Order 0 is one node and the constant 1.
class LagrangeElement {
 public:
  /// 4 on simplices, 2 on squares and cubes.
  static int max_order(Shape shape);

  /// Throws `std::out_of_range` for an order outside 0 to `max_order`.
  static const LagrangeElement& get(Shape shape, int order);

  int order() const { return order_; }
  int size() const { return static_cast<int>(nodes_.rows()); }

  /// One row per node.
  const Eigen::MatrixXd& nodes() const { return nodes_; }

  /// Function `i` at each row of `uv`, inside the cell or not. `uv` has a column for each coordinate of the cell, and
  /// more are ignored; the outputs have a row for each point (and `gradients` a column for each coordinate). Throws
  /// `std::invalid_argument`, and writes nothing, when they do not.
  void evaluate(int i, const Eigen::MatrixXd& uv, Eigen::Ref<Eigen::VectorXd> values) const;
  void evaluate_gradient(int i, const Eigen::MatrixXd& uv, Eigen::Ref<Eigen::MatrixXd> gradients) const;

  /// Throws `std::invalid_argument` unless `uv` has a column for each coordinate of the cell.
  void check_points(const Eigen::MatrixXd& uv) const;

  /// The nodes on the edge or face with the given corners, in an order that only follows those corners, so that two
  /// elements list a shared side alike. An edge is listed from end to end. A face lists its corners, the nodes inside
  /// each of its edges, then its inner nodes. Order 0 has none.
  std::vector<int> side_nodes(std::span<const int> corners) const;

 private:
  LagrangeElement(Shape shape, int order);

  void check_output(const Eigen::MatrixXd& uv, Eigen::Index rows, Eigen::Index columns, Eigen::Index needed) const;

  /// The node at the mean of the given corners.
  int node_between(const std::vector<int>& corners) const;

  const ReferenceCell* cell_;
  int order_;
  Eigen::MatrixXd nodes_;

  // Each side of the cell has a linear coordinate that vanishes on it: `offsets_(k) + slopes_.row(k) . x`.
  Eigen::VectorXd offsets_;
  Eigen::MatrixXd slopes_;
  Eigen::MatrixXi steps_;  ///< (i, k): how many lattice steps node i lies from side k
};

}  // namespace orbenta
