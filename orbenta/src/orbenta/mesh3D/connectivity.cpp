/*
 * Turns a mesh given by points and faces, or by the corners of hexahedra, into a fully linked
 * storage. Edges, and the faces of hexahedra, arise by listing every occurrence and merging those
 * with equal keys; most neighbour lists then come from inverting the lists that point the other
 * way. The steps build on each other's results, so the order in build_connectivity matters. An
 * element's faces and flips share positions and must be changed together.
 */
#include "orbenta/mesh3D/connectivity.hpp"

#include <numeric>

#include "geometry/KeyGroups.hpp"
#include "orbenta/mesh3D/id_lists.hpp"

namespace orbenta::MeshProcessing3D {
namespace {

/// Gathers ids with repeats. It keeps the common case off the heap.
using IdBag = boost::container::small_vector<int, 32>;

/// The lists `member` of the given records, joined and sorted.
template <class Record>
IdBag gather_sorted(const std::vector<Record>& records, const IdList& ids, IdList Record::*member) {
  IdBag bag;
  for (const int id : ids) {
    for (const int entry : records[id].*member) bag.push_back(entry);
  }
  std::sort(bag.begin(), bag.end());
  return bag;
}

template <class Record>
IdList sorted_union(const std::vector<Record>& records, const IdList& ids, IdList Record::*member) {
  IdBag bag = gather_sorted(records, ids, member);
  return IdList(bag.begin(), std::unique(bag.begin(), bag.end()));
}

// Lists six cycles for each element in element order, which is the order in which create_faces
// takes them up. The face lists get their length here, since create_faces fills slots and adds
// none.
void create_hexahedron_faces(Mesh3DStorage& storage) {
  std::vector<FaceCycle> cycles;
  cycles.reserve(hex_face_table.size() * storage.elements.size());
  for (Element& element : storage.elements) {
    element.faces.resize(hex_face_table.size());
    for (const auto& positions : hex_face_table) cycles.push_back(face_cycle(element.vertices, positions));
  }
  create_faces(storage, cycles, FaceNumbering::BySortedVertices);
}

void create_edges(Mesh3DStorage& storage) {
  std::vector<std::array<int, 2>> sides;
  sides.reserve(3 * storage.faces.size());
  for (const Face& face : storage.faces) {
    for (int j = 0; j < std::ssize(face.vertices); ++j) {
      sides.push_back(geometry::edge_key(face.vertices[j], cyclic_at(face.vertices, j + 1)));
    }
  }
  const geometry::KeyGroups groups(sides);
  storage.edges.clear();
  storage.edges.resize(groups.size());
  for (int e = 0; e < groups.size(); ++e) storage.edges[e].vertices = sides[groups[e].front()];

  const std::vector<int> edge_of_side = groups.group_numbers();
  // The sides lie in face order, so each face takes the next slice of the numbers. With a triangle
  // before a quad, the triangle gets entries 0 to 2 and the quad 3 to 6. Entry j of a face's edges
  // therefore joins its vertices j and j + 1, counted cyclically.
  auto first = edge_of_side.begin();
  for (Face& face : storage.faces) {
    face.edges.assign(first, first + std::ssize(face.vertices));
    first += std::ssize(face.vertices);
  }
}

/// Sets each list `member` of `records` to the ascending positions of the `owners` whose lists `source` name that
/// record. The positions are gathered in one flat array first: pushing them onto the records' lists straight away jumps
/// about in memory for every entry, which made a shuffled mesh load several times slower than a sorted one.
template <class Owner, class List, class Record>
void invert(const std::vector<Owner>& owners, const List Owner::*source, std::vector<Record>& records,
            IdList Record::*member) {
  // Counts go one slot to the right, so that the running sum turns them into start offsets. With
  // three records and owners that name {0, 2} and {2}, the counts are 0, 1, 0, 2 and the offsets
  // 0, 1, 1, 3. The flat array becomes 0, 0, 1: record 0 gets {0}, record 1 nothing and record 2
  // {0, 1}.
  std::vector<int> start(records.size() + 1, 0);
  for (const Owner& owner : owners) {
    for (const int id : owner.*source) ++start[id + 1];
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<int> next(start.begin(), start.end() - 1), flat(start.back());
  // Walking the owners upward makes each list ascending without a sort. An owner that names a
  // record twice also appears twice in its list.
  for (int k = 0; k < std::ssize(owners); ++k) {
    for (const int id : owners[k].*source) flat[next[id]++] = k;
  }
  for (std::size_t id = 0; id < records.size(); ++id) {
    (records[id].*member).assign(flat.begin() + start[id], flat.begin() + start[id + 1]);
  }
}

void link_faces(Mesh3DStorage& storage) {
  invert(storage.elements, &Element::faces, storage.faces, &Face::neighbor_elements);
  invert(storage.faces, &Face::edges, storage.edges, &Edge::neighbor_faces);
  invert(storage.faces, &Face::vertices, storage.vertices, &Vertex::neighbor_faces);
}

void link_edges(Mesh3DStorage& storage) {
  invert(storage.edges, &Edge::vertices, storage.vertices, &Vertex::neighbor_edges);
  // Neighbour vertices run in parallel with the vertex's edges: the same position gives an edge
  // and the vertex at its other end. find_edge depends on this.
  for (int v = 0; v < std::ssize(storage.vertices); ++v) {
    Vertex& vertex = storage.vertices[v];
    vertex.neighbor_vertices.clear();
    for (const int e : vertex.neighbor_edges) {
      const auto [a, b] = storage.edges[e].vertices;
      vertex.neighbor_vertices.push_back(a == v ? b : a);
    }
  }
  for (Element& element : storage.elements) element.edges = sorted_union(storage.faces, element.faces, &Face::edges);
  invert(storage.elements, &Element::edges, storage.edges, &Edge::neighbor_elements);
}

// Edge and vertex flags are only set here, never cleared, which relies on build_connectivity
// having made both kinds of record anew.
void flag_boundary(Mesh3DStorage& storage) {
  if (storage.type == MeshType::Surface) {
    for (Edge& edge : storage.edges) edge.boundary = edge.neighbor_faces.size() == 1;
  } else {
    for (Face& face : storage.faces) {
      face.boundary = face.neighbor_elements.size() % 2 == 1;
      if (!face.boundary) continue;
      for (const int e : face.edges) storage.edges[e].boundary = true;
    }
  }
  for (const Edge& edge : storage.edges) {
    if (!edge.boundary) continue;
    for (const int v : edge.vertices) storage.vertices[v].boundary = true;
  }
}

/// Starts the vertices with the cycle of the first face and sorts the faces to match.
/// Returns false, and changes nothing, if the element is no hexahedron.
bool order_as_hexahedron(const Mesh3DStorage& storage, Element& element) {
  if (element.vertices.size() != 8 || element.faces.size() != 6) return false;
  const auto is_own = [&](int v) { return contains(element.vertices, v); };
  for (const int v : element.vertices) {
    if (std::ranges::count_if(storage.vertices[v].neighbor_vertices, is_own) != 3) return false;
  }
  const IdList& base = storage.faces[element.faces[0]].vertices;
  if (base.size() != 4) return false;

  // A base corner has three neighbours within the element. Two are next to it in the base cycle,
  // so the third, unless it is in the base too, is the corner above. That puts corners 4 to 7
  // above corners 0 to 3 in turn.
  IdList corners = base;
  for (const int v : base) {
    const IdList& neighbors = storage.vertices[v].neighbor_vertices;
    const auto above = std::ranges::find_if(neighbors, [&](int w) { return is_own(w) && !contains(base, w); });
    if (above == neighbors.end()) return false;
    corners.push_back(*above);
  }

  // The last two are swapped against `hex_face_table`.
  constexpr int face_order[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {1, 2, 5, 6}, {3, 0, 7, 4}};
  IdList faces;
  decltype(Element::face_flips) flips;
  // Faces match by their set of vertices, so the order within a row has no effect. The new lists
  // are built aside, and the element is written only once all six faces are found.
  for (const auto& [a, b, c, d] : face_order) {
    const int local = find_local_face(storage, element, std::array{corners[a], corners[b], corners[c], corners[d]});
    if (local < 0) return false;
    faces.push_back(element.faces[local]);
    flips.push_back(element.face_flips[local]);
  }
  element.vertices = corners;
  element.faces = faces;
  element.face_flips = flips;
  return true;
}

void derive_element_vertices(Mesh3DStorage& storage) {
  for (Element& element : storage.elements) {
    element.vertices = vertices_of_faces(storage, element);
    element.hex = element.hex && order_as_hexahedron(storage, element);
  }
}

// In a closed surface each edge lies on exactly two faces, so the sorted sides form equal pairs; a
// hexahedron has 24 sides for 12 edges. The test of the length rules out an edge with four sides,
// which would otherwise pass as two pairs.
bool is_closed_polyhedron(const Mesh3DStorage& storage, const Element& element) {
  if (element.faces.size() < 4 || element.vertices.size() < 4) return false;
  if (element.vertices.size() == 4 && (element.faces.size() != 4 || element.edges.size() != 6)) return false;
  const IdBag sides = gather_sorted(storage.faces, element.faces, &Face::edges);
  if (sides.size() != 2 * element.edges.size()) return false;
  for (std::size_t i = 0; i < sides.size(); i += 2) {
    if (sides[i] != sides[i + 1]) return false;
  }
  return true;
}

bool has_repeats(IdList ids) {
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

bool is_proper_face(const Face& face) {
  const IdList& owners = face.neighbor_elements;
  // An element that lists the face twice shows up as two equal owners, and there would be no other
  // element to cross to.
  const bool is_owned = owners.size() == 1 || (owners.size() == 2 && owners[0] != owners[1]);
  return is_owned && face.vertices.size() >= 3 && !has_repeats(face.vertices);
}

}  // namespace

void create_faces(Mesh3DStorage& storage, const std::vector<FaceCycle>& cycles, FaceNumbering numbering) {
  std::vector<std::array<int, 4>> keys(cycles.size());
  std::ranges::transform(cycles, keys.begin(), geometry::vertex_key<4, FaceCycle>);
  const geometry::KeyGroups groups(keys);
  const std::vector<int> group_of_cycle = groups.group_numbers();

  storage.faces.clear();
  storage.faces.resize(groups.size());
  std::vector<int> face_of_group(groups.size(), -1);
  int n_created = 0;
  std::size_t next = 0;
  for (Element& element : storage.elements) {
    element.face_flips.clear();
    for (int& face : element.faces) {
      const FaceCycle& cycle = cycles[next];
      const int group = group_of_cycle[next++];
      // The first cycle of a group creates the face and gives it its winding; later ones find it
      // and get a set flip. Two hexahedra with one face in common give 12 cycles but 11 faces, and
      // the second has one set flip.
      const bool exists = face_of_group[group] >= 0;
      if (!exists) face_of_group[group] = numbering == FaceNumbering::AsFirstMet ? n_created++ : group;
      face = face_of_group[group];
      if (!exists) storage.faces[face].vertices.assign(cycle.begin(), cycle.end());
      element.face_flips.push_back(exists);
    }
  }
}

IdList vertices_of_faces(const Mesh3DStorage& storage, const Element& element) {
  return sorted_union(storage.faces, element.faces, &Face::vertices);
}

void build_connectivity(Mesh3DStorage& storage) {
  storage.vertices.clear();
  storage.vertices.resize(storage.points.cols());
  if (storage.type == MeshType::Hexahedral) create_hexahedron_faces(storage);
  create_edges(storage);
  link_faces(storage);
  link_edges(storage);
  flag_boundary(storage);
  if (storage.type == MeshType::Tetrahedral || storage.type == MeshType::General) derive_element_vertices(storage);
  // This has to wait for the derived vertices, or it would invert outdated or empty lists.
  invert(storage.elements, &Element::vertices, storage.vertices, &Vertex::neighbor_elements);
}

bool is_navigable(const Mesh3DStorage& storage) {
  if (storage.elements.empty() || !std::ranges::all_of(storage.faces, is_proper_face)) return false;
  // The faces of a tetrahedral storage come from a table, which closes them.
  return storage.type == MeshType::Tetrahedral ||
         std::ranges::all_of(storage.elements, [&](const Element& e) { return is_closed_polyhedron(storage, e); });
}

}  // namespace orbenta::MeshProcessing3D
