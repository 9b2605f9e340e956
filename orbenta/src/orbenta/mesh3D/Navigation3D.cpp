/*
 * Creates handles on a volume mesh and moves them, changing one of vertex, edge, face or element
 * at a time. A handle also caches where its vertex sits in the face cycle and where its face sits
 * in the element, and each switch must keep those two positions in step with the ids.
 * `prepare_mesh` has to run first, because the walks read the connectivity it derives.
 */
#include "orbenta/mesh3D/Navigation3D.hpp"

#include <stdexcept>

#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/hex_ordering.hpp"
#include "orbenta/mesh3D/id_lists.hpp"

namespace orbenta::Navigation3D {

using namespace MeshProcessing3D;

namespace {

/// The handle at `a` on the edge to `b`, which must be a side of that face of the element.
Index index_on_side(const Mesh3DStorage& storage, int element, int local_face, int a, int b) {
  const int f = storage.elements[element].faces[local_face];
  const Face& face = storage.faces[f];
  const int corner = position_of(face.vertices, a);
  // Entry j of the edges joins vertices j and j + 1, so the edge to `b` is either the one at the
  // corner or the one before it. In the cycle 7, 3, 9, 5 with a = 7 and b = 5, the next vertex is
  // 3, so entry -1 wraps to the last edge.
  const int edge = cyclic_at(face.edges, cyclic_at(face.vertices, corner + 1) == b ? corner : corner - 1);
  return {a, edge, f, corner, element, local_face};
}

}  // namespace

void prepare_mesh(Mesh3DStorage& storage) {
  if (storage.type != MeshType::Tetrahedral) storage.type = MeshType::General;
  build_connectivity(storage);
  global_orientation_hexes(storage);
}

// A hexahedron starts on the face of its first four vertices, heading from the first to the
// second; other elements start at corner 0 of their first face.
Index get_index_from_element_face(const Mesh3DStorage& storage, int element) {
  const Element& record = storage.elements[element];
  if (!record.hex) return get_index_from_element_face(storage, element, 0, 0);
  const IdList& v = record.vertices;
  const int base = find_local_face(storage, record, std::array{v[0], v[1], v[2], v[3]});
  return index_on_side(storage, element, base, v[0], v[1]);
}

// Indices wrap around and must not be negative: local face 7 of a hexahedron is face 1.
Index get_index_from_element_face(const Mesh3DStorage& storage, int element, int local_face, int local_vertex) {
  element %= static_cast<int>(storage.elements.size());
  const Element& record = storage.elements[element];
  local_face %= static_cast<int>(record.faces.size());
  const Face& face = storage.faces[record.faces[local_face]];
  const int corner = local_vertex % static_cast<int>(face.vertices.size());
  // A cycle that is counter-clockwise from outside is followed backwards, so by the stored flips
  // each handle starts clockwise as seen from outside.
  const int edge = cyclic_at(face.edges, record.face_flips[local_face] ? corner - 1 : corner);
  return {face.vertices[corner], edge, record.faces[local_face], corner, element, local_face};
}

// Two faces of the element share the edge; the first in its face list is taken.
Index get_index_from_element_edge(const Mesh3DStorage& storage, int element, int a, int b) {
  const int edge = find_edge(storage, a, b);
  const IdList& faces = storage.elements[element].faces;
  for (int local = 0; local < std::ssize(faces); ++local) {
    if (contains(storage.faces[faces[local]].edges, edge)) return index_on_side(storage, element, local, a, b);
  }
  throw std::invalid_argument("[Navigation3D] The element has no such edge.");
}

Index get_index_from_element_tri(const Mesh3DStorage& storage, int element, int a, int b, int c) {
  const int local = find_local_face(storage, storage.elements[element], std::array{a, b, c});
  if (local < 0) throw std::invalid_argument("[Navigation3D] The element has no such triangle.");
  // `c` serves only to select the face.
  return index_on_side(storage, element, local, a, b);
}

Index switch_vertex(const Mesh3DStorage& storage, Index index) {
  const Face& face = storage.faces[index.face];
  const int size = static_cast<int>(face.vertices.size());
  const bool forward = face.edges[index.face_corner] == index.edge;
  // Adding `size` - 1 steps back without a negative remainder: from corner 0 of 4 it leads to 3.
  index.face_corner = (index.face_corner + (forward ? 1 : size - 1)) % size;
  index.vertex = face.vertices[index.face_corner];
  return index;
}

Index switch_edge(const Mesh3DStorage& storage, Index index) {
  const IdList& edges = storage.faces[index.face].edges;
  const bool forward = edges[index.face_corner] == index.edge;
  // The corner touches the edges at its own position and the one before; this picks the one not in
  // use.
  index.edge = cyclic_at(edges, forward ? index.face_corner - 1 : index.face_corner);
  return index;
}

Index switch_face(const Mesh3DStorage& storage, Index index) {
  const IdList& faces = storage.elements[index.element].faces;
  // In a closed element exactly two faces meet at an edge, so the one that is not current is the
  // target.
  const auto [first, second] = set_intersection_own(storage.edges[index.edge].neighbor_faces, faces, 2);
  index.face = first == index.face ? second : first;
  index.element_patch = position_of(faces, index.face);
  index.face_corner = position_of(storage.faces[index.face].vertices, index.vertex);
  return index;
}

Index switch_element(const Mesh3DStorage& storage, Index index) {
  index.element = element_across(storage.faces[index.face], index.element);
  // With nothing across, the element is negative and the old patch stays, so callers must test the
  // element before moving on. Vertex, edge and corner belong to the shared face and remain valid.
  if (index.element >= 0) index.element_patch = position_of(storage.elements[index.element].faces, index.face);
  return index;
}

}  // namespace orbenta::Navigation3D
