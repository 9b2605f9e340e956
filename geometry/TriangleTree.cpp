/*
 * Builds a CGAL box tree over the triangles and answers nearest-point, box and point-location
 * queries from it. The tree refers to its triangles by iterators into a vector, so both live in
 * one shared block, which is filled completely before it is published as const. Subtracting
 * iterators turns a result back into a row number. Point location first asks for the boxes around
 * a line along z and then checks barycentric weights.
 */
#include "geometry/TriangleTree.hpp"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "geometry/polygon.hpp"

namespace geometry {
namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using Triangles = std::vector<Kernel::Triangle_3>;
using Traits = CGAL::AABB_traits<Kernel, CGAL::AABB_triangle_primitive<Kernel, Triangles::const_iterator>>;

/// How far outside a triangle, as a share of its size, a point still counts as on its edge.
constexpr double edge_tolerance = 1e-12;

/// Visits the leaves whose boxes meet `box`, without asking whether the triangles themselves do.
struct BoxTraversal {
  bool go_further() const { return true; }
  bool do_intersect(const CGAL::Bbox_3& box, const CGAL::AABB_node<Traits>& node) const {
    return CGAL::do_overlap(box, node.bbox());
  }
  void intersection(const CGAL::Bbox_3& box, const Traits::Primitive& leaf) {
    // A node's box covers everything below it, so meeting it says nothing about a single triangle,
    // whose own box is tested here.
    if (CGAL::do_overlap(box, leaf.id()->bbox())) found.push_back(leaf.id());
  }

  std::vector<Triangles::const_iterator> found;
};

}  // namespace

struct TriangleTree::Data {
  int row_of(Triangles::const_iterator triangle) const { return static_cast<int>(triangle - triangles.begin()); }

  Triangles triangles;
  CGAL::AABB_tree<Traits> tree;
};

// Even an empty tree gets its block, so the queries need no null check.
TriangleTree::TriangleTree() : data_(std::make_shared<Data>()) {}

TriangleTree::TriangleTree(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& triangles) {
  const auto point = [&](int v) {
    if (v < 0 || v >= vertices.rows()) throw std::out_of_range("A triangle names a vertex that does not exist");
    return Kernel::Point_3(vertices(v, 0), vertices(v, 1), vertices.cols() > 2 ? vertices(v, 2) : 0.0);
  };
  auto data = std::make_shared<Data>();
  data->triangles.reserve(triangles.rows());
  // Triangles without area are stored too, because `row_of` needs the position in the vector to
  // equal the row.
  for (const auto row : triangles.rowwise()) data->triangles.emplace_back(point(row(0)), point(row(1)), point(row(2)));

  // The tree keeps iterators, so the vector must not grow from here on.
  for (auto triangle = data->triangles.cbegin(); triangle != data->triangles.cend(); ++triangle) {
    if (triangle->squared_area() > 0) data->tree.insert(Traits::Primitive(triangle));
  }
  // CGAL would otherwise put off this work until the first query.
  data->tree.build();
  data_ = std::move(data);
}

bool TriangleTree::empty() const { return data_->tree.empty(); }

TriangleTree::Nearest TriangleTree::nearest(const Eigen::Vector3d& point) const {
  if (empty()) throw std::logic_error("A mesh without triangles has no nearest point");
  const auto [found, triangle] = data_->tree.closest_point_and_primitive({point.x(), point.y(), point.z()});
  const Eigen::Vector3d closest(found.x(), found.y(), found.z());
  return {data_->row_of(triangle), closest, (closest - point).squaredNorm()};
}

std::vector<int> TriangleTree::meeting_box(const Eigen::Vector3d& low, const Eigen::Vector3d& high) const {
  BoxTraversal traversal;
  data_->tree.traversal(CGAL::Bbox_3(low.x(), low.y(), low.z(), high.x(), high.y(), high.z()), traversal);
  std::vector<int> rows;
  rows.reserve(traversal.found.size());
  for (const auto triangle : traversal.found) rows.push_back(data_->row_of(triangle));
  // The traversal follows the tree, not the rows. `locate` relies on the ascending order to return
  // the lowest row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::optional<TriangleTree::Location> TriangleTree::locate(const Eigen::Vector2d& point) const {
  constexpr double far = std::numeric_limits<double>::infinity();
  // Grows with the coordinates, as rounding does: 1e-9 for the point (1000, 5).
  const double slack = edge_tolerance * point.cwiseAbs().maxCoeff();
  for (const int row :
       meeting_box({point.x() - slack, point.y() - slack, -far}, {point.x() + slack, point.y() + slack, far})) {
    const auto corner = [&](int i) {
      return Eigen::Vector2d(data_->triangles[row][i].x(), data_->triangles[row][i].y());
    };
    const Eigen::Vector3d weights = barycentric_coordinates(point, corner(0), corner(1), corner(2));
    // A triangle that stands upright has area in space but none seen along z. When its projected
    // areas sum to zero, the weights become infinite or NaN and are refused here.
    if ((weights.array() >= -edge_tolerance).all() && weights.allFinite()) return Location{row, weights};
  }
  return std::nullopt;
}

}  // namespace geometry
