// The steps of the pipeline that edit the points, recover their lattice and find its rest state.

#include "florvane/State.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "florvane/planar/measures.hpp"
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
  // These count as not displaced, and so rest where they were detected, even if they were moved by hand, or where the
  // lattice puts them if that was not measured.
  mesh.points(fixed, Eigen::all) = mesh.fixed_rest_positions(fixed);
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

void State::require_no_hole() const {
  // Relaxation finds rest positions only for markers with six neighbours; any other inside the outer rings would be
  // taken as not displaced. Untangling fills the holes of missing markers, so one that is left is a wrong link.
  // The ring inside them is left out too, as the rim has lobes that its loop does not hold.
  std::vector<bool> is_outer(mesh.detected.rows());
  for (const int vertex : increase_boundary(outer_rings())) is_outer[vertex] = true;
  for (int vertex = 0; vertex < std::ssize(mesh.adjacency); ++vertex) {
    if (is_outer[vertex] || mesh.adjacency[vertex].empty() || mesh.is_regular(vertex)) continue;
    const auto at = mesh.detected.row(vertex);
    throw std::runtime_error(fmt::format(
        "The lattice is wrong near ({:.0f}, {:.0f}): the marker there has {} neighbours instead of six, at a hole "
        "that could not be filled or where rows meet wrongly, as around a gap of several missing markers. Check the "
        "lattice there in stage 2 and add the markers that you can make out",
        at.x(), at.y(), mesh.adjacency[vertex].size()));
  }
}

void State::require_sound_lattice() const {
  // Under the strongest pull of the images with known answers, 0.9 spacings, no marker moved more than an eighth of a
  // spacing away from its neighbours; one on the wrong site of the lattice is a whole spacing off.
  constexpr double largest_jump = 0.5;
  const std::vector<int> measured = mesh.measured_vertices();
  if (measured.empty() || mesh.triangles.size() == 0) return;
  require_no_hole();
  std::vector<bool> is_measured(mesh.detected.rows());
  for (const int vertex : measured) is_measured[vertex] = true;
  const Eigen::MatrixXd moved_by = mesh.displacement();
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);

  double worst = 0;
  int worst_vertex = -1;
  for (const int vertex : measured) {
    std::vector<double> x, y;
    for (const int neighbour : mesh.adjacency[vertex]) {
      if (!is_measured[neighbour]) continue;
      x.push_back(moved_by(neighbour, 0));
      y.push_back(moved_by(neighbour, 1));
    }
    if (x.size() < 2) continue;
    const double jump = (moved_by.row(vertex).head<2>() - Eigen::RowVector2d(median(x), median(y))).norm();
    if (jump > worst) worst = jump, worst_vertex = vertex;
  }
  if (!(worst > largest_jump * spacing)) return;
  const auto at = mesh.detected.row(worst_vertex);
  throw std::runtime_error(fmt::format(
      "The lattice is wrong near ({:.0f}, {:.0f}): the marker there moved {:.2g} px more than its neighbours, whose "
      "spacing is {:.3g} px. A gel does not tear so, but a marker put on the wrong site of the lattice does, as around "
      "a gap of several missing markers. Check the lattice there in stage 2 and add the markers that you can make out",
      at.x(), at.y(), worst, spacing));
}

bool State::is_relaxed() const {
  // Far below what detection can tell apart, and far above the error of the solve that relaxation makes.
  constexpr double tolerance = 1e-4;
  if (mesh.triangles.size() == 0) return false;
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
