/*
 * Gives hexahedra that share faces the same handedness by passing the vertex order from one to the
 * next across those faces, then mirrors a whole group if that raises its average Jacobian. In a
 * mixed mesh the hexahedra are copied into a storage of their own, connected and reordered there,
 * and only their vertex lists are copied back.
 */
#include "orbenta/mesh3D/hex_ordering.hpp"

#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/id_lists.hpp"
#include "orbenta/mesh3D/quality.hpp"

namespace orbenta::MeshProcessing3D {
namespace {

/// Makes the face that `neighbor` shares with `element` its base, in the sense that gives both the same handedness.
/// Leaves a neighbour alone that does not conform.
void align_with(const Mesh3DStorage& storage, const Element& element, const Face& shared, Element& neighbor) {
  for (const auto& positions : hex_face_table) {
    const FaceCycle cycle = face_cycle(element.vertices, positions);
    if (!std::ranges::is_permutation(cycle, shared.vertices)) continue;

    // The neighbour lies on the other side of the face, so the cycle must be reversed to wind
    // there as a base does. Across the face {1, 5, 6, 2} the neighbour's base becomes the
    // element's vertices 2, 6, 5, 1, and the corner above each follows along an edge.
    IdList corners(cycle.rbegin(), cycle.rend());
    const auto is_above = [&](int v) { return contains(neighbor.vertices, v) && !contains(shared.vertices, v); };
    for (int j = 0; j < 4; ++j) {
      const IdList& candidates = storage.vertices[corners[j]].neighbor_vertices;
      const auto above = std::ranges::find_if(candidates, is_above);
      if (above == candidates.end()) return;
      corners.push_back(*above);
    }
    neighbor.vertices = corners;
    return;
  }
}

/// Aligns, breadth first, all hexahedra that faces join to `seed`, and returns them.
std::vector<int> align_group(Mesh3DStorage& storage, int seed, std::vector<bool>& visited) {
  std::vector<int> group{seed};
  visited[seed] = true;
  for (std::size_t next = 0; next < group.size(); ++next) {
    const int h = group[next];
    for (const int f : storage.elements[h].faces) {
      const int neighbor = element_across(storage.faces[f], h);
      if (neighbor < 0 || visited[neighbor]) continue;
      // Marking on arrival means that each hexahedron is aligned at most once, by the first one
      // that reaches it.
      visited[neighbor] = true;
      group.push_back(neighbor);
      align_with(storage, storage.elements[h], storage.faces[f], storage.elements[neighbor]);
    }
  }
  return group;
}

void mirror_if_better(Mesh3DStorage& storage, const std::vector<int>& group) {
  std::vector<IdList> hexahedra;
  hexahedra.reserve(group.size());
  for (const int h : group) hexahedra.push_back(storage.elements[h].vertices);
  const Mesh_Quality quality = hexahedra_quality(storage.points, hexahedra);
  if (quality.min_jacobian > 0) return;

  for (IdList& corners : hexahedra) {
    // The two swaps reverse both cycles but keep 4 to 7 above 0 to 3, so the handedness turns.
    // Only copies change until the average has proved higher; on a tie the old order stays.
    std::swap(corners[1], corners[3]);
    std::swap(corners[5], corners[7]);
  }
  if (!(hexahedra_quality(storage.points, hexahedra).average_jacobian > quality.average_jacobian)) return;
  for (std::size_t i = 0; i < group.size(); ++i) storage.elements[group[i]].vertices = hexahedra[i];
}

}  // namespace

void global_orientation_hexes(Mesh3DStorage& storage) {
  Mesh3DStorage hexahedra;
  for (const Element& element : storage.elements) {
    if (element.hex) hexahedra.elements.emplace_back().vertices = element.vertices;
  }
  if (hexahedra.elements.empty()) return;
  hexahedra.type = MeshType::Hexahedral;
  hexahedra.points = storage.points;
  build_connectivity(hexahedra);
  reorder_hex_mesh_propogation(hexahedra);

  // Both loops meet the hexahedra in the same order, so each result goes back to the element it
  // came from.
  auto reordered = hexahedra.elements.begin();
  for (Element& element : storage.elements) {
    if (element.hex) element.vertices = (reordered++)->vertices;
  }
}

void reorder_hex_mesh_propogation(Mesh3DStorage& storage) {
  std::vector<bool> visited(storage.elements.size(), false);
  for (int seed = 0; seed < std::ssize(storage.elements); ++seed) {
    if (!visited[seed]) mirror_if_better(storage, align_group(storage, seed, visited));
  }
}

}  // namespace orbenta::MeshProcessing3D
