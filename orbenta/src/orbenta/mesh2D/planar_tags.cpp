/*
 * Tags each facet by its shape and by what meets at its corners. A first pass over the facets
 * collects a `VertexKind` per vertex; a second derives the tags from them. The passes cannot be
 * merged, because a vertex is known only after all its facets have been counted.
 */
#include "orbenta/mesh2D/planar_tags.hpp"

#include <algorithm>

namespace orbenta {
namespace {

struct VertexKind {
  int n_quads = 0;
  bool on_boundary = false;
  bool at_non_quad = false;

  /// Where the quads end.
  bool on_rim() const { return on_boundary || at_non_quad; }
  // Four quads meet at a regular vertex inside a grid, at most two on its rim. Three quads are
  // thus singular in both places, while a single quad at a boundary corner is regular.
  bool is_singular() const { return on_rim() ? n_quads > 2 : n_quads != 4; }
};

ElementType quad_tag(const std::vector<VertexKind>& corners) {
  // Tested first, so a quad that meets a non-quad is an interface even on the boundary. Below this
  // line the rim is the boundary alone.
  if (std::ranges::any_of(corners, &VertexKind::at_non_quad)) return ElementType::InterfaceCube;
  if (std::ranges::any_of(corners, &VertexKind::on_boundary)) {
    // Only the first singular corner counts. The spline builder copes with a singular corner in the interior.
    const auto singular = std::ranges::find_if(corners, &VertexKind::is_singular);
    const bool regular = singular == corners.end() || !singular->on_boundary;
    return regular ? ElementType::RegularBoundaryCube : ElementType::SimpleSingularBoundaryCube;
  }
  const auto n_singular = std::ranges::count_if(corners, &VertexKind::is_singular);
  if (n_singular == 0) return ElementType::RegularInteriorCube;
  return n_singular == 1 ? ElementType::SimpleSingularInteriorCube : ElementType::MultiSingularInteriorCube;
}

ElementType facet_tag(const std::vector<VertexKind>& corners, ElementType previous) {
  if (corners.size() == 3) return ElementType::Simplex;
  // Comes after the triangle test, so a triangle is a `Simplex` whatever it was before.
  if (previous == ElementType::InteriorPolytope) return previous;
  if (corners.size() == 4) return quad_tag(corners);
  const bool on_boundary = std::ranges::any_of(corners, &VertexKind::on_boundary);
  return on_boundary ? ElementType::BoundaryPolytope : ElementType::InteriorPolytope;
}

}  // namespace

std::vector<ElementType> compute_element_tags(const Mesh2DStorage& storage, std::vector<ElementType> previous) {
  const geometry::IndexedMesh& mesh = storage.mesh;
  // Facets without an earlier tag get `Undefined`, so an empty `previous` works as well.
  previous.resize(mesh.n_facets(), ElementType::Undefined);

  std::vector<VertexKind> kinds(mesh.n_vertices());
  for (int f = 0; f < mesh.n_facets(); ++f) {
    const bool is_quad = mesh.facet_size(f) == 4;
    for (const int v : mesh.facet(f)) {
      kinds[v].n_quads += is_quad;
      kinds[v].on_boundary = storage.boundary_vertex[v];
      // Accumulated, since one such facet at the vertex is enough.
      kinds[v].at_non_quad |= !is_quad || previous[f] == ElementType::InteriorPolytope;
    }
  }

  std::vector<ElementType> tags(mesh.n_facets());
  std::vector<VertexKind> corners;
  for (int f = 0; f < mesh.n_facets(); ++f) {
    corners.clear();
    for (const int v : mesh.facet(f)) corners.push_back(kinds[v]);
    tags[f] = facet_tag(corners, previous[f]);
  }
  return tags;
}

}  // namespace orbenta
