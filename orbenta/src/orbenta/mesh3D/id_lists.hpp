#pragma once

#include <algorithm>
#include <array>

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

namespace orbenta::MeshProcessing3D {

/// The first position of `id`, or the length of the list.
inline int position_of(const IdList& list, int id) {
  return static_cast<int>(std::find(list.begin(), list.end(), id) - list.begin());
}

inline bool contains(const IdList& list, int id) { return std::find(list.begin(), list.end(), id) != list.end(); }

/// The entry at a position that may have run off either end of the list, by up to one round backwards.
inline int cyclic_at(const IdList& list, int position) {
  const int size = static_cast<int>(list.size());
  return list[(position + size) % size];
}

/// The first `n` (1 or 2) entries of `a` that `b` has too; -1 where there are not enough.
inline std::array<int, 2> set_intersection_own(const IdList& a, const IdList& b, int n) {
  std::array<int, 2> common{-1, -1};
  int found = 0;
  for (const int id : a) {
    if (contains(b, id)) common[found++] = id;
    if (found == n) break;
  }
  return common;
}

/// The edge between two vertices, or -1.
inline int find_edge(const Mesh3DStorage& storage, int a, int b) {
  const Vertex& vertex = storage.vertices[a];
  const int position = position_of(vertex.neighbor_vertices, b);
  return position < std::ssize(vertex.neighbor_edges) ? vertex.neighbor_edges[position] : -1;
}

/// The position among the element's faces of the one with just these vertices, or -1.
template <std::size_t N>
int find_local_face(const Mesh3DStorage& storage, const Element& element, const std::array<int, N>& vertices) {
  for (int local = 0; local < std::ssize(element.faces); ++local) {
    const IdList& cycle = storage.faces[element.faces[local]].vertices;
    if (cycle.size() == N && std::is_permutation(vertices.begin(), vertices.end(), cycle.begin())) return local;
  }
  return -1;
}

/// The element behind `face` as seen from `element`, or -1.
inline int element_across(const Face& face, int element) {
  if (face.neighbor_elements.size() < 2) return -1;
  return face.neighbor_elements[face.neighbor_elements[0] == element ? 1 : 0];
}

}  // namespace orbenta::MeshProcessing3D
