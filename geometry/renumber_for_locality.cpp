/*
 * Orders the vertices by halving them again and again across the longest side of their box, then
 * rewrites the elements with the new numbers and sorts these by their lowest vertex. Tetrahedra
 * and boundary triangles go through the same steps and keep their corner order, hence their
 * winding.
 */
#include "geometry/renumber_for_locality.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

namespace geometry {
namespace {

std::vector<int> all_rows(Eigen::Index count) {
  std::vector<int> rows(count);
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

/// Orders the vertices like the leaves of a k-d tree.
void sort_spatially(const Eigen::MatrixXd& vertices, std::span<int> order) {
  // Ends the recursion; so small a group keeps the order it has.
  if (order.size() <= 8) return;
  Eigen::AlignedBox3d box;
  for (const int vertex : order) box.extend(Eigen::Vector3d(vertices.row(vertex)));
  Eigen::Index axis = 0;
  box.sizes().maxCoeff(&axis);
  const std::size_t half = order.size() / 2;
  // A full sort is not needed: it is enough that no vertex in the first half lies beyond one in
  // the second, as each half is then ordered by itself.
  std::ranges::nth_element(order, order.begin() + half, {}, [&](int vertex) { return vertices(vertex, axis); });
  sort_spatially(vertices, order.first(half));
  sort_spatially(vertices, order.subspan(half));
}

/// With the new vertex numbers, and in the order of their lowest.
Eigen::MatrixXi renumbered(Eigen::MatrixXi elements, const std::vector<int>& new_index) {
  for (int& corner : elements.reshaped()) corner = new_index[corner];
  // Must follow the renumbering, since the order is meant for the new numbers.
  const Eigen::VectorXi lowest_corner = elements.rowwise().minCoeff();
  std::vector<int> order = all_rows(elements.rows());
  std::ranges::stable_sort(order, {}, [&](int element) { return lowest_corner(element); });
  return elements(order, Eigen::all);
}

}  // namespace

TetMesh renumber_for_locality(TetMesh mesh) {
  std::vector<int> order = all_rows(mesh.vertices.rows());
  sort_spatially(mesh.vertices, order);
  std::vector<int> new_index(order.size());
  // `order` leads from new to old, and the elements need the inverse: {2, 0, 1} becomes {1, 2, 0}.
  for (int i = 0; i < std::ssize(order); ++i) new_index[order[i]] = i;
  return {mesh.vertices(order, Eigen::all), renumbered(std::move(mesh.tetrahedra), new_index),
          renumbered(std::move(mesh.boundary), new_index)};
}

}  // namespace geometry
