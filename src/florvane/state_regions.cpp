// The list of bad regions: finding, growing, resolving and splitting them.

#include <algorithm>
#include <iostream>

#include "florvane/State.hpp"
#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/index_sets.hpp"
#include "florvane/planar/laplace_energy.hpp"

namespace florvane {
namespace {

// Rules are applied in order, and later ones win: energy and irregularity flag the unsolved
// vertices, then the rim and two rings of neighbours inside it are cleared, then the user's marks
// override both.
std::vector<bool> bad_vertices(const State& state) {
  const Mesh& mesh = state.mesh;
  const Eigen::VectorXd energy = laplace_energy(mesh.detected, mesh.triangles);
  // The threshold is relative to this lattice's own mean: with a factor of 3 and a mean energy of
  // 0.2, an unsolved regular vertex is flagged above 0.6.
  const double threshold = state.energy_variation_from_mean * energy.mean();
  std::vector<bool> bad(energy.size());
  for (int v = 0; v < energy.size(); ++v)
    bad[v] = !mesh.solved_vertex[v] && (energy(v) > threshold || !mesh.is_regular(v));
  // The rim is irregular by nature.
  for (const int v : state.increase_boundary(state.increase_boundary(mesh.rim()))) bad[v] = false;
  // A negative mark flags even a solved or rim vertex, a positive one clears it, and 0 leaves the
  // verdict above.
  for (int v = 0; v < energy.size(); ++v)
    if (mesh.user_mark(v) != 0) bad[v] = mesh.user_mark(v) < 0;
  return bad;
}

/// One region around each connected group of flagged vertices. Those that the list has already keep their status.
void surround_groups(const Mesh& mesh, const std::vector<bool>& flagged, std::vector<Region>& regions) {
  const IndexLists groups = find_points(region_grow(mesh.adjacency, flagged));
  // Entries are reused by position: with 5 regions and 3 groups, the first 3 are surrounded anew
  // and the last 2 dropped.
  regions.resize(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) regions[i].surround(mesh, groups[i]);
}

void repair(Region& region, const Mesh& mesh) {
  // Each step repeats until it returns false. Missing points are sought again at the end because
  // the steps between may have altered the region.
  for (const auto step : {&Region::fix_missing_points, &Region::add_orphaned_triangles, &Region::fix_pinched_region,
                          &Region::fix_missing_points})
    while ((region.*step)(mesh)) continue;
}

void refresh_region_triangles(State& state) {
  for (Region& region : state.regions) region.find_triangles(state.mesh);
}

/// Counts the outcome of a resolution. A complete solution goes into the mesh, and its region leaves the list.
bool apply_solution(State& state, int index, const Region::Solution& solution) {
  const Region& region = state.regions[index];
  const std::vector<int> vertices = region.local_to_global();
  if (region.status == Region::not_properly_closed) {
    ++state.not_properly_closed_count;
    return false;
  }
  // A solution must bring one point for each vertex of the region; 11 points for 12 vertices count
  // as no solution.
  if (region.status == Region::no_solution || solution.points.rows() != std::ssize(vertices)) {
    ++state.no_solution_count;
    return false;
  }
  state.mesh.local_update(vertices, solution.points, solution.triangles, region.region_triangles);
  state.mesh.mark_vertex_as_solved(region.region_interior);
  // The erasure comes after the mesh updates because `region` refers to this entry. The next
  // region then moves to `index`.
  state.regions.erase(state.regions.begin() + index);
  ++state.solved_count;
  return true;
}

}  // namespace

// The result holds the given vertices too, sorted and without duplicates: {4} with neighbours 7
// and 2 gives {2, 4, 7}.
Eigen::VectorXi State::increase_boundary(const Eigen::VectorXi& vertices) const {
  std::vector<int> grown(vertices.begin(), vertices.end());
  for (const int vertex : vertices) append(grown, mesh.adjacency.at(vertex));
  return path_to_vecXi(sorted_set(std::move(grown)));
}

void State::detect_bad_regions() {
  // Emptying the list first makes every region start with a fresh status.
  regions.clear();
  if (mesh.detected.size() > 0) surround_groups(mesh, bad_vertices(*this), regions);
  for (Region& region : regions) repair(region, mesh);
  erase_small_regions();
}

void State::erase_small_regions() {
  small_region_count = 0;
  // A boundary of 6 vertices goes, one of 7 stays.
  std::erase_if(regions, [](const Region& region) { return region.region_boundary.size() <= 6; });
}

void State::check_regions() {
  for (Region& region : regions) region.check_region(mesh);
}

void State::check_region(int index) { regions.at(index).check_region(mesh); }

void State::grow_region(int index) { regions.at(index).grow(mesh); }

void State::grow_regions() {
  std::vector<bool> covered(mesh.points.rows());
  for (const Region& region : regions)
    for (const int vertex : region.local_to_global()) covered[vertex] = true;
  // Regions that touch or overlap form one group here, so the list can shrink and earlier indices
  // may name other regions.
  surround_groups(mesh, covered, regions);
}

int State::find_region_by_interior_vertex(int vertex) const {
  for (int i = 0; i < std::ssize(regions); ++i)
    if (contains(regions[i].region_interior, vertex)) return i;
  return -1;
}

// Neighbouring regions can share a boundary vertex, hence a list, in ascending order and empty if
// there is none.
std::vector<int> State::find_region_by_boundary_vertex(int vertex) const {
  std::vector<int> found;
  for (int i = 0; i < std::ssize(regions); ++i)
    if (contains(regions[i].region_boundary, vertex)) found.push_back(i);
  return found;
}

void State::resolve_region(int index) {
  not_properly_closed_count = no_solution_count = solved_count = 0;
  const Region::Solution solution = regions.at(index).resolve(mesh, perm_possibilities, 300, true);
  if (apply_solution(*this, index, solution)) refresh_region_triangles(*this);
}

void State::resolve_regions() {
  not_properly_closed_count = no_solution_count = solved_count = 0;
  for (int index = 0; index < std::ssize(regions);) {
    Region& region = regions[index];
    // A solution applied earlier in this loop has changed the mesh's triangles.
    region.find_triangles(mesh);
    const Region::Solution solution = region.resolve(mesh, perm_possibilities, 60, false);
    // Read before apply_solution, whose erasure would leave `region` referring to another entry. A
    // status outside this range is not counted.
    const bool was_attempted = region.status <= Region::ok && region.status >= Region::not_properly_closed;
    // The index stays after a success: when region 1 of 3 is solved, the old region 2 is next at
    // index 1.
    if (!was_attempted || !apply_solution(*this, index, solution)) ++index;
  }
  refresh_region_triangles(*this);
}

void State::split_region(const Eigen::Vector2i& split_ends) {
  const auto region = std::ranges::find_if(regions, [&](const Region& candidate) {
    return contains(candidate.region_boundary, split_ends[0]) && contains(candidate.region_boundary, split_ends[1]);
  });
  if (region == regions.end()) return;

  std::cout << "splitting region: " << region - regions.begin() << std::endl;
  Region halves[2];
  // On failure the list is left as it was.
  if (!region->split_region(mesh, split_ends, halves[0], halves[1])) return;
  // Erased before the halves are appended, since push_back may invalidate the iterator.
  regions.erase(region);
  for (const Region& half : halves)
    if (half.size() > 0) regions.push_back(half);
  refresh_region_triangles(*this);
}

}  // namespace florvane
