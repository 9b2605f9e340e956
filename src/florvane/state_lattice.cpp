// The steps of the pipeline that edit the points, recover their lattice and find its rest state.

#include "florvane/State.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "florvane/utils/timed.hpp"

namespace florvane {

void State::add_vertex(const Eigen::Vector3d& position) { mesh.add_vertex(position, true); }

void State::delete_vertex(int index) {
  if (const int region = find_region_by_interior_vertex(index); region >= 0) {
    regions[region].delete_vertex(mesh, index);
    detect_bad_regions();
    for (Region& found : regions) found.find_triangles(mesh);
  } else {
    regions.clear();
    mesh.delete_vertex(index, true);
  }
}

void State::untangle() {
  timed("Untangling", [&] { mesh.untangle(); });
  regions.clear();
  analysis.clear();
  phase_enumeration = 2;
}

Eigen::VectorXi State::outer_rings() const { return increase_boundary(mesh.rim()); }

void State::final_relax() {
  const Eigen::VectorXi fixed = outer_rings();
  // These count as not displaced, and so rest where they were detected, even if they were moved by hand.
  mesh.points(fixed, Eigen::all) = mesh.detected(fixed, Eigen::all);
  timed("Relaxation", [&] { mesh.final_relax(fixed); });
  phase_enumeration = 3;
}

std::vector<int> State::measurable_markers() const { return mesh.free_vertices(outer_rings()); }

void State::require_measurable_markers(std::string_view markers) const {
  if (!measurable_markers().empty()) return;
  throw std::runtime_error(fmt::format(
      "Nothing can be measured: {}, but none of them has six neighbours inside the two outer rings of the lattice, "
      "which count as not displaced. Image more of the lattice around the cell",
      markers));
}

bool State::is_relaxed() const {
  // Far below what detection can tell apart, and far above the error of the solve that relaxation makes.
  constexpr double tolerance = 1e-4;
  if (mesh.triangles.size() == 0) return false;
  for (const int vertex : outer_rings())
    if (!((mesh.points.row(vertex) - mesh.detected.row(vertex)).head<2>().norm() <= tolerance)) return false;
  for (const int vertex : measurable_markers()) {
    Eigen::RowVector2d mean = Eigen::RowVector2d::Zero();
    for (const int neighbour : mesh.adjacency[vertex]) mean += mesh.points.row(neighbour).head<2>();
    mean /= static_cast<double>(mesh.adjacency[vertex].size());
    if (!((mean - mesh.points.row(vertex).head<2>()).norm() <= tolerance)) return false;
  }
  return true;
}

void State::relax_with_lloyd() {
  regions.clear();
  mesh.relax_with_lloyd(lloyd_iterations, hull_vertices, hull_faces, fix_regular_vertices);
}

}  // namespace florvane
