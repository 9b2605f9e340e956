/*
 * Turns each side of each element into a key that is the same in both directions, and groups equal
 * keys. Unique edges take one key per group; border edges keep the sides whose key occurs once and
 * read their direction back from the triangle.
 */
#include "geometry/edges.hpp"

#include "geometry/KeyGroups.hpp"

namespace geometry {

Eigen::MatrixXi unique_edges(const Eigen::MatrixXi& simplices) {
  const Eigen::Index n_corners = simplices.cols();
  std::vector<std::array<int, 2>> keys;
  // A triangle has 3 * 2 / 2 = 3 edges and a tetrahedron 4 * 3 / 2 = 6.
  keys.reserve(simplices.rows() * n_corners * (n_corners - 1) / 2);
  for (const auto simplex : simplices.rowwise()) {
    for (int a = 0; a < n_corners; ++a) {
      for (int b = a + 1; b < n_corners; ++b) keys.push_back(edge_key(simplex(a), simplex(b)));
    }
  }

  const KeyGroups groups(keys);
  Eigen::MatrixXi edges(groups.size(), 2);
  for (int e = 0; e < groups.size(); ++e) {
    const auto [a, b] = keys[groups[e].front()];
    edges.row(e) << a, b;
  }
  return edges;
}

Eigen::MatrixXi border_edges(const Eigen::MatrixXi& triangles) {
  // Sides are numbered through all triangles: side 5 runs from corner 2 of triangle 1 to its
  // corner 0.
  const auto from = [&](int side) { return triangles(side / 3, side % 3); };
  const auto to = [&](int side) { return triangles(side / 3, (side + 1) % 3); };
  std::vector<std::array<int, 2>> keys(3 * triangles.rows());
  for (int side = 0; side < std::ssize(keys); ++side) keys[side] = edge_key(from(side), to(side));

  const std::vector<int> lone_sides = KeyGroups(keys).lone_positions();
  Eigen::MatrixXi edges(lone_sides.size(), 2);
  for (int e = 0; e < edges.rows(); ++e) edges.row(e) << from(lone_sides[e]), to(lone_sides[e]);
  return edges;
}

}  // namespace geometry
