/*
 * Builds the Lagrange functions of the unit triangle, square, tetrahedron and cube, and evaluates
 * them and their gradients. A node starts as a blend, a list of corners whose mean is its
 * position. The constructor turns blends into positions and then into lattice steps from each
 * side. Evaluation needs only those steps and the linear coordinates of the sides. The nodes of a
 * shared side are found by making blends again and matching positions.
 */
#include "orbenta/autogen/LagrangeElement.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <stdexcept>

namespace orbenta {
namespace {

/// A list of corners, repeats allowed, that stands for their mean.
using Blend = std::vector<int>;

/// `count` times each corner.
Blend blend(std::initializer_list<std::pair<int, int>> corner_counts) {
  Blend corners;
  for (const auto& [corner, count] : corner_counts) corners.insert(corners.end(), count, corner);
  return corners;
}

// At order 3 from corner 0 to corner 1 the blends are {0, 0, 1} and {0, 1, 1}, one and two thirds
// of the way. Orders below 2 add nothing.
void append_edge_nodes(int from, int to, int order, std::vector<Blend>& nodes) {
  for (int k = 1; k < order; ++k) nodes.push_back(blend({{from, order - k}, {to, k}}));
}

// Four corners have an inner node at order 2 only, their mean. On a triangle, i and j weigh the
// second and third corner, so order 4 lists the nodes nearest to the first, third and second
// corner, in that order.
void append_face_nodes(std::span<const int> face, int order, std::vector<Blend>& nodes) {
  if (face.size() == 4) {
    if (order == 2) nodes.emplace_back(face.begin(), face.end());
    return;
  }
  for (int i = 1; i < order; ++i) {
    for (int j = 1; i + j < order; ++j) nodes.push_back(blend({{face[0], order - i - j}, {face[1], i}, {face[2], j}}));
  }
}

std::vector<Blend> list_nodes(const ReferenceCell& cell, int order) {
  Blend all_corners;
  for (int c = 0; c < cell.corners.rows(); ++c) all_corners.push_back(c);
  // The single node of a tetrahedron is (1/3, 1/3, 1/3), not its centroid.
  if (order == 0) return {cell.is_simplex && cell.dimension == 3 ? Blend{1, 2, 3} : all_corners};

  std::vector<Blend> nodes;
  for (const int corner : all_corners) nodes.push_back({corner});
  for (const auto& [from, to] : cell.edges) append_edge_nodes(from, to, order, nodes);
  if (cell.dimension == 2) {
    append_face_nodes(all_corners, order, nodes);
  } else {
    for (const auto& face : cell.facets) append_face_nodes(face, order, nodes);
    // The first node inside the cell comes at order 4 in a tetrahedron (4 + 18 + 12 + 1 = 35
    // nodes) and at order 2 in a cube (8 + 12 + 6 + 1 = 27).
    if (order == (cell.is_simplex ? 4 : 2)) nodes.push_back(all_corners);
  }
  return nodes;
}

Eigen::RowVectorXd position(const ReferenceCell& cell, const Blend& corners) {
  Eigen::RowVectorXd sum = Eigen::RowVectorXd::Zero(cell.dimension);
  for (const int corner : corners) sum += cell.corners.row(corner);
  return sum / static_cast<double>(corners.size());
}

}  // namespace

int LagrangeElement::max_order(Shape shape) { return reference_cell(shape).is_simplex ? 4 : 2; }

const LagrangeElement& LagrangeElement::get(Shape shape, int order) {
  // Built once, by the first call, so the references handed out stay valid until the program ends.
  static const auto elements = [] {
    std::array<std::vector<LagrangeElement>, 4> all;
    for (const Shape s : {Shape::Triangle, Shape::Quad, Shape::Tetrahedron, Shape::Hexahedron}) {
      for (int p = 0; p <= max_order(s); ++p) all[static_cast<int>(s)].push_back(LagrangeElement(s, p));
    }
    return all;
  }();
  // A negative order converts to a huge index, which `at` rejects as well.
  return elements[static_cast<int>(shape)].at(order);
}

LagrangeElement::LagrangeElement(Shape shape, int order) : cell_(&reference_cell(shape)), order_(order) {
  const int dim = cell_->dimension;
  const int n_sides = static_cast<int>(cell_->facets.size());

  // The sides through the origin have the coordinates x, y, z. The others have 1 - x - y - z, or 1 - x, 1 - y, 1 - z.
  offsets_ = Eigen::VectorXd::Ones(n_sides);
  offsets_.head(dim).setZero();
  // The rows of -1 describe the slanted side of a simplex; a cube overwrites them below. Row k is
  // not facet k: on the triangle row 0 is the side x = 0, but facet 0 lies on y = 0.
  slopes_ = Eigen::MatrixXd::Constant(n_sides, dim, -1);
  slopes_.topRows(dim).setIdentity();
  if (!cell_->is_simplex) slopes_.bottomRows(dim) = -slopes_.topRows(dim);

  const std::vector<Blend> blends = list_nodes(*cell_, order);
  nodes_.resize(blends.size(), dim);
  steps_.resize(blends.size(), n_sides);
  for (int i = 0; i < size(); ++i) {
    nodes_.row(i) = position(*cell_, blends[i]);
    for (int k = 0; k < n_sides; ++k) {
      // Thirds are inexact, so truncating could lose a step. On the quadratic triangle, node 3 at
      // (0.5, 0) is 1, 0 and 1 steps from x = 0, y = 0 and x + y = 1.
      steps_(i, k) = static_cast<int>(std::lround(order * (offsets_(k) + slopes_.row(k).dot(nodes_.row(i)))));
    }
  }
}

// Function i has one linear factor for each lattice plane between a side and its node. Every other node lies on one
// of these planes.
void LagrangeElement::evaluate(int i, const Eigen::MatrixXd& uv, Eigen::Ref<Eigen::VectorXd> values) const {
  check_output(uv, values.rows(), 1, 1);
  for (int q = 0; q < uv.rows(); ++q) {
    double value = 1;
    for (int k = 0; k < steps_.cols(); ++k) {
      const double height = order_ * (offsets_(k) + slopes_.row(k).dot(uv.row(q).head(cell_->dimension)));
      // At the function's own node `height` equals the step count, and dividing by m + 1 makes the
      // product 1 there. Node 3 of the quadratic triangle gives 2x * 2(1 - x - y). Order 0 has no
      // steps and stays at 1.
      for (int m = 0; m < steps_(i, k); ++m) value *= (height - m) / (m + 1);
    }
    values(q) = value;
  }
}

void LagrangeElement::evaluate_gradient(int i, const Eigen::MatrixXd& uv, Eigen::Ref<Eigen::MatrixXd> gradients) const {
  const int dim = cell_->dimension;
  check_output(uv, gradients.rows(), gradients.cols(), dim);
  for (int q = 0; q < uv.rows(); ++q) {
    double value = 1;
    std::array<double, 3> gradient = {};
    for (int k = 0; k < steps_.cols(); ++k) {
      const double height = order_ * (offsets_(k) + slopes_.row(k).dot(uv.row(q).head(dim)));
      for (int m = 0; m < steps_(i, k); ++m) {
        const double factor = (height - m) / (m + 1);
        // The product rule, one factor at a time. It needs the product of the earlier factors, so
        // `value` must be updated after it.
        for (int c = 0; c < dim; ++c) gradient[c] = gradient[c] * factor + value * order_ * slopes_(k, c) / (m + 1);
        value *= factor;
      }
    }
    for (int c = 0; c < dim; ++c) gradients(q, c) = gradient[c];
  }
}

void LagrangeElement::check_points(const Eigen::MatrixXd& uv) const {
  if (uv.cols() < cell_->dimension) {
    throw std::invalid_argument(fmt::format("[LagrangeElement] the points have {} coordinates, but the cell has {}",
                                            uv.cols(), cell_->dimension));
  }
}

void LagrangeElement::check_output(const Eigen::MatrixXd& uv, Eigen::Index rows, Eigen::Index columns,
                                   Eigen::Index needed) const {
  check_points(uv);
  if (rows < uv.rows() || columns < needed) {
    throw std::invalid_argument(fmt::format("[LagrangeElement] an output of {} x {} cannot hold {} values at {} points",
                                            rows, columns, needed, uv.rows()));
  }
}

// On the cubic triangle, corners {0, 2} give the nodes 0, 8, 7, 2, although the element numbers
// that edge from corner 2 to corner 0.
std::vector<int> LagrangeElement::side_nodes(std::span<const int> corners) const {
  if (order_ == 0) return {};
  const size_t n = corners.size();

  std::vector<Blend> blends;
  if (n == 2) {
    blends.push_back({corners[0]});
    append_edge_nodes(corners[0], corners[1], order_, blends);
    blends.push_back({corners[1]});
  } else {
    for (const int corner : corners) blends.push_back({corner});
    for (size_t k = 0; k < n; ++k) append_edge_nodes(corners[k], corners[(k + 1) % n], order_, blends);
    append_face_nodes(corners, order_, blends);
    // The three inner nodes of a quartic face are listed by nearest corner.
    if (order_ == 4) std::swap(blends[13], blends[14]);
  }

  std::vector<int> nodes;
  nodes.reserve(blends.size());
  for (const Blend& node : blends) nodes.push_back(node_between(node));
  return nodes;
}

// Takes the nearest node without checking the distance, so a node must lie at the mean of the
// corners.
int LagrangeElement::node_between(const std::vector<int>& corners) const {
  int nearest = 0;
  (nodes_.rowwise() - position(*cell_, corners)).rowwise().squaredNorm().minCoeff(&nearest);
  return nearest;
}

}  // namespace orbenta
