/*
 * Classifies the elements by how regular the mesh is around them. HexTagger marks the rim edges
 * and vertices once for the whole mesh, then sends each hexahedron to the interior or the boundary
 * rules, which count the singular edges and vertices it touches. Other elements get their tag from
 * their vertex count and boundary faces alone. The neighbour lists and boundary flags of the
 * storage must be complete before this runs.
 */
#include "orbenta/mesh3D/volume_tags.hpp"

#include <algorithm>

namespace orbenta {
namespace {

/// In a regular grid of hexahedra four meet at an edge and eight at a vertex. The "rim" is where the hexahedra end: at
/// the boundary, or at an element of another kind.
class HexTagger {
 public:
  explicit HexTagger(const Mesh3DStorage& storage)
      : storage_(storage), rim_edges_(storage.edges.size(), false), rim_vertices_(storage.vertices.size(), false) {
    for (const Face& face : storage.faces) {
      if (!face.boundary && all_hexahedra(face.neighbor_elements)) continue;
      for (const int e : face.edges) rim_edges_[e] = true;
      for (const int v : face.vertices) rim_vertices_[v] = true;
    }
  }

  /// The first vertex on the rim decides between the kinds of rim.
  ElementType tag(const Element& hexahedron) const {
    for (const int v : hexahedron.vertices) {
      // Tested first, so a vertex that is both on the boundary and at another kind of element
      // makes an InterfaceCube. The loop stops at the first rim vertex, and later ones have no
      // say.
      if (!all_hexahedra(storage_.vertices[v].neighbor_elements)) return ElementType::InterfaceCube;
      if (storage_.vertices[v].boundary) return boundary_tag(hexahedron);
    }
    return interior_tag(hexahedron);
  }

 private:
  std::ptrdiff_t n_hexahedra(const IdList& elements) const {
    return std::ranges::count_if(elements, [&](int h) { return storage_.elements[h].hex; });
  }
  bool all_hexahedra(const IdList& elements) const { return n_hexahedra(elements) == std::ssize(elements); }
  bool is_singular_edge(int e) const { return storage_.edges[e].neighbor_elements.size() != 4; }
  bool is_singular_vertex(int v) const { return storage_.vertices[v].neighbor_elements.size() != 8; }

  /// A line of singular edges ends or branches at this vertex.
  bool is_junction(int v) const {
    const auto n =
        std::ranges::count_if(storage_.vertices[v].neighbor_edges, [&](int e) { return is_singular_edge(e); });
    // Two singular edges are a line passing through, and none is no line at all; one is an end,
    // three or more a branch.
    return n != 0 && n != 2;
  }

  ElementType interior_tag(const Element& hexahedron) const {
    const auto n_singular = std::ranges::count_if(hexahedron.vertices, [&](int v) { return is_singular_vertex(v); });
    if (n_singular == 0) return ElementType::RegularInteriorCube;
    // Two singular vertices without a junction fit a single singular line that runs along one edge
    // of the cube.
    if (n_singular == 2 && std::ranges::none_of(hexahedron.vertices, [&](int v) { return is_junction(v); })) {
      return ElementType::SimpleSingularInteriorCube;
    }
    return ElementType::MultiSingularInteriorCube;
  }

  /// It has an edge on the rim, the rim is nowhere re-entrant along it, and at most one other edge is irregular.
  bool has_simple_edges(const Element& hexahedron) const {
    int n_on_rim = 0;
    int n_irregular = 0;
    for (const int e : hexahedron.edges) {
      // At a rim edge, one hexahedron means a convex edge, two a flat rim and three or more a
      // re-entrant one. Away from the rim, four is regular.
      const auto valence = n_hexahedra(storage_.edges[e].neighbor_elements);
      if (rim_edges_[e] && valence >= 3) return false;
      n_on_rim += rim_edges_[e];
      n_irregular += !rim_edges_[e] && valence != 4;
    }
    return n_on_rim > 0 && n_irregular <= 1;
  }

  ElementType boundary_tag(const Element& hexahedron) const {
    const auto is_inner_junction = [&](int v) { return !rim_vertices_[v] && is_junction(v); };
    if (!has_simple_edges(hexahedron) || std::ranges::any_of(hexahedron.vertices, is_inner_junction)) {
      return ElementType::MultiSingularBoundaryCube;
    }
    const auto n_singular =
        std::ranges::count_if(hexahedron.edges, [&](int e) { return !rim_edges_[e] && is_singular_edge(e); });
    if (n_singular == 1) return ElementType::SimpleSingularBoundaryCube;

    const auto is_regular = [&](int v) {
      // A flat rim leaves four hexahedra at a vertex, a convex edge two and a convex corner one,
      // so up to four counts as regular.
      return rim_vertices_[v] ? n_hexahedra(storage_.vertices[v].neighbor_elements) <= 4 : !is_singular_vertex(v);
    };
    const bool regular = n_singular == 0 && std::ranges::all_of(hexahedron.vertices, is_regular);
    return regular ? ElementType::RegularBoundaryCube : ElementType::MultiSingularBoundaryCube;
  }

  const Mesh3DStorage& storage_;
  std::vector<bool> rim_edges_, rim_vertices_;
};

}  // namespace

std::vector<ElementType> compute_element_tags(const Mesh3DStorage& storage) {
  if (storage.type == MeshType::Tetrahedral) return std::vector(storage.elements.size(), ElementType::Simplex);
  const HexTagger hexahedra(storage);
  const auto tag = [&](const Element& element) {
    // A mesh of mixed elements can hold tetrahedra too, and they are told by their four vertices.
    if (element.vertices.size() == 4) return ElementType::Simplex;
    if (element.hex) return hexahedra.tag(element);
    const bool on_boundary = std::ranges::any_of(element.faces, [&](int f) { return storage.faces[f].boundary; });
    return on_boundary ? ElementType::BoundaryPolytope : ElementType::InteriorPolytope;
  };
  std::vector<ElementType> tags(storage.elements.size());
  std::ranges::transform(storage.elements, tags.begin(), tag);
  return tags;
}

}  // namespace orbenta
