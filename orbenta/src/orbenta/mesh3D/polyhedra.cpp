/*
 * Cuts a volume mesh into standalone surface meshes, one for each cell that is a polytope.
 * surface_of walks the faces of such a cell through navigation handles, renumbers the vertices
 * from 0 and connects the result once its facets and kernel point are in.
 */
#include "orbenta/mesh3D/polyhedra.hpp"

#include <map>

namespace orbenta {
namespace {

geometry::IndexedMesh surface_of(const Mesh3D& mesh, int cell, bool triangulated) {
  geometry::IndexedMesh surface;
  std::map<int, int> local_ids;
  const auto local_id = [&](int vertex) {
    // The candidate id is the current vertex count, not the size of the map, because the
    // barycenters added for triangulated faces take ids too.
    const auto [entry, is_new] = local_ids.emplace(vertex, surface.n_vertices());
    if (is_new) surface.add_vertex(mesh.point(vertex).transpose());
    return entry->second;
  };

  for (int local = 0; local < std::ssize(mesh.storage().elements[cell].faces); ++local) {
    Mesh3D::Index index = mesh.get_index_from_element_face(cell, local, 0);
    std::vector<int> cycle(mesh.storage().faces[index.face].vertices.size());
    for (int& corner : cycle) {
      corner = local_id(index.vertex);
      index = mesh.next_around_face(index);
    }
    if (triangulated) {
      const int center = surface.add_vertex(mesh.face_barycenter(index.face).transpose());
      for (std::size_t k = 0; k < cycle.size(); ++k)
        surface.add_facet({center, cycle[k], cycle[(k + 1) % cycle.size()]});
    } else {
      surface.add_facet(cycle);
    }
  }
  // Added after all faces so that it gets the highest id and no facet refers to it.
  surface.add_vertex(mesh.kernel(cell).transpose());
  surface.connect();
  return surface;
}

}  // namespace

std::vector<geometry::IndexedMesh> extract_polyhedra(const Mesh3D& mesh, bool triangulated) {
  std::vector<geometry::IndexedMesh> surfaces;
  for (int cell = 0; cell < mesh.n_cells(); ++cell) {
    if (mesh.is_polytope(cell)) surfaces.push_back(surface_of(mesh, cell, triangulated));
  }
  return surfaces;
}

}  // namespace orbenta
