/*
 * Splits the boundary sides of a mesh into Dirichlet and Neumann ones by boundary id and derives
 * the list of prescribed unknowns. `setup_bc` runs both selections on the sides it receives and
 * then passes the Dirichlet ones to `dirichlet_dofs`, which goes from side to local nodes to
 * global nodes to unknowns. A selection keeps one record per input record with the sides that
 * match, or none if no side does.
 */
#include "orbenta/assembler/Problem.hpp"

#include <algorithm>

#include "orbenta/mesh/Mesh.hpp"

namespace orbenta {
namespace {

bool contains(const std::vector<int>& ids, int id) { return std::ranges::find(ids, id) != ids.end(); }

template <class Predicate>
std::vector<LocalBoundary> select_by_id(const Mesh& mesh, const std::vector<LocalBoundary>& boundary,
                                        Predicate wanted) {
  std::vector<LocalBoundary> selection;
  for (const LocalBoundary& sides : boundary) {
    LocalBoundary kept(sides.element, sides.kind);
    for (int i = 0; i < sides.count; ++i) {
      const int id = mesh.get_boundary_id(sides.global_ids[i]);
      if (id > 0 && wanted(id)) kept.add(sides.global_ids[i], sides.local_ids[i]);
    }
    if (kept.count > 0) selection.push_back(kept);
  }
  return selection;
}

}  // namespace

int BoundaryPoints::boundary_id(int i) const { return mesh.get_boundary_id(global_ids(i)); }

void Problem::setup_bc(const Mesh& mesh, const std::vector<ElementBases>& bases,
                       std::vector<LocalBoundary>& local_boundary, std::vector<int>& boundary_nodes,
                       std::vector<LocalBoundary>& local_neumann_boundary) const {
  // This must come first, because the next statement overwrites `local_boundary` with the
  // Dirichlet sides alone.
  local_neumann_boundary = select_by_id(mesh, local_boundary, [&](int id) { return contains(neumann_ids, id); });
  local_boundary =
      select_by_id(mesh, local_boundary, [&](int id) { return dirichlet_ids.empty() || contains(dirichlet_ids, id); });
  boundary_nodes = dirichlet_dofs(mesh, bases, local_boundary);
}

std::vector<int> Problem::dirichlet_dofs(const Mesh& mesh, const std::vector<ElementBases>& bases,
                                         const std::vector<LocalBoundary>& dirichlet_boundary) const {
  const int size = is_scalar() ? 1 : mesh.dimension();
  std::vector<int> dofs;
  for (const LocalBoundary& sides : dirichlet_boundary) {
    const ElementBases& element = bases[sides.element];
    for (int i = 0; i < sides.count; ++i) {
      const int primitive = sides.global_ids[i];
      const std::vector<int> local_nodes = element.primitive_local_nodes(primitive, mesh);
      for (int component = 0; component < size; ++component) {
        // A side may prescribe some components only, for instance x but not y, so this is asked
        // for each side and component.
        if (!is_dimention_dirichet(mesh.get_boundary_id(primitive), component)) continue;
        for (const int local : local_nodes) {
          for (const auto& node : element.bases[local].local_to_global) dofs.push_back(size * node.index + component);
        }
      }
    }
  }
  // Neighbouring sides share nodes and so yield the same unknown more than once. `unique` removes
  // only adjacent repeats, so the sort must precede it.
  std::ranges::sort(dofs);
  dofs.erase(std::unique(dofs.begin(), dofs.end()), dofs.end());
  return dofs;
}

}  // namespace orbenta
