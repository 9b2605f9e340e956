/*
 * Builds corner tables for a face list and walks over them one vertex, edge or face at a time.
 * Equal undirected sides are grouped into numbered edges, and each group of two corners links
 * their faces. An index's edge starts either at its own corner or at the previous one, and the
 * three switches all branch on which of these holds.
 */
#include "florvane/planar/navigation.hpp"

#include <iostream>

#include "geometry/KeyGroups.hpp"

namespace florvane {
namespace {

/// The corner `steps` places after `corner` in the same face.
int corner_after(const NavigationData& data, int corner, int steps) {
  // In triangles, one step after corner 5 is corner 3, and one step before it is corner 4. Adding
  // `face_size` keeps the remainder from going negative for -1.
  const int local = corner % data.face_size;
  return corner - local + (local + steps + data.face_size) % data.face_size;
}

/// Whether the index's edge leads to the next corner of its face, rather than coming from the previous one.
bool points_forward(const NavigationData& data, const NavigationIndex& index) {
  return data.corner_edge[index.face_corner] == index.edge;
}

}  // namespace

NavigationData::NavigationData(const Eigen::MatrixXi& F)
    : face_size(static_cast<int>(F.cols())), opposite_face(F.size(), -1) {
  const auto corners = F.reshaped<Eigen::RowMajor>();
  corner_vertex.assign(corners.begin(), corners.end());

  // `corner_after` reads only `face_size`, so it can be used while the other tables are still
  // being filled.
  std::vector<std::array<int, 2>> sides(corner_vertex.size());
  for (int c = 0; c < std::ssize(sides); ++c)
    sides[c] = geometry::edge_key(corner_vertex[c], corner_vertex[corner_after(*this, c, 1)]);

  const geometry::KeyGroups edges(sides);
  corner_edge = edges.group_numbers();
  for (int e = 0; e < edges.size(); ++e) {
    const auto sharing = edges[e];
    edge_vertices.emplace_back(sides[sharing[0]][0], sides[sharing[0]][1]);
    if (sharing.size() != 2) continue;
    opposite_face[sharing[0]] = sharing[1] / face_size;
    opposite_face[sharing[1]] = sharing[0] / face_size;
  }
}

NavigationIndex index_from_face(const Eigen::MatrixXi& F, const NavigationData& data, int face, int corner) {
  const int face_corner = face * data.face_size + corner;
  return {F(face, corner), data.corner_edge[face_corner], face, face_corner};
}

NavigationIndex switch_vertex(const NavigationData& data, NavigationIndex index) {
  // The other end of the edge is the next corner if the edge leads forward, else the previous one.
  index.face_corner = corner_after(data, index.face_corner, points_forward(data, index) ? 1 : -1);
  index.vertex = data.corner_vertex[index.face_corner];
  return index;
}

NavigationIndex switch_edge(const NavigationData& data, NavigationIndex index) {
  // Two edges of the face meet at the vertex, and this picks the one the index does not hold.
  index.edge = data.corner_edge[corner_after(data, index.face_corner, points_forward(data, index) ? -1 : 0)];
  return index;
}

NavigationIndex switch_face(const NavigationData& data, NavigationIndex index) {
  // The neighbour is stored at the corner where the edge starts: this one if the edge leads
  // forward, else the previous one.
  const int face = data.opposite_face[corner_after(data, index.face_corner, points_forward(data, index) ? 0 : -1)];
  if (face < 0) return {index.vertex, index.edge, -1, index.face_corner};
  // The corner is searched by vertex, so the neighbour may be wound either way.
  for (int corner = face * data.face_size; corner < (face + 1) * data.face_size; ++corner)
    if (data.corner_vertex[corner] == index.vertex) return {index.vertex, index.edge, face, corner};
  std::cout << "Not found" << std::endl;
  return index;
}

}  // namespace florvane
