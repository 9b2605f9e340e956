// The steps of the pipeline that edit the points, recover their lattice and find its rest state.

#include "florvane/State.hpp"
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

void State::final_relax() {
  const Eigen::VectorXi fixed = increase_boundary(mesh.rim());
  // These count as not displaced, and so rest where they were detected, even if they were moved by hand.
  mesh.points(fixed, Eigen::all) = mesh.detected(fixed, Eigen::all);
  timed("Relaxation", [&] { mesh.final_relax(fixed); });
  phase_enumeration = 3;
}

void State::relax_with_lloyd() {
  regions.clear();
  mesh.relax_with_lloyd(lloyd_iterations, hull_vertices, hull_faces, fix_regular_vertices);
}

}  // namespace florvane
