/*
 * Keeps a mesh region's three parts in step: interior vertices, the triangles around them and the
 * boundary loop. The usual path runs from the interior to its triangles and from these to the
 * loop, so each stage needs the one before it to be current. The repair methods adjust one part,
 * refresh what depends on it and return whether anything changed.
 */
#include "florvane/regions/Region.hpp"

#include <array>
#include <optional>
#include <unordered_map>

#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/index_sets.hpp"
#include "geometry/polygon.hpp"

namespace florvane {
namespace {

std::vector<int> triangles_at(const Mesh& mesh, const std::vector<int>& vertices) {
  std::vector<int> triangles;
  for (const int vertex : vertices) append(triangles, mesh.vertex_to_tri[vertex]);
  // Neighbouring vertices share triangles, so the joined lists hold repeats.
  return sorted_set(std::move(triangles));
}

double loop_area(const Mesh& mesh, const std::vector<int>& loop) {
  return loop.empty() ? 0 : geometry::signed_area(mesh.points(loop, Eigen::all));
}

/// Those of `vertices` that lie strictly inside `loop`.
std::vector<int> enclosed(const Mesh& mesh, const std::vector<int>& loop, std::vector<int> vertices) {
  if (loop.size() <= 3) return {};
  const Eigen::MatrixXd polygon = mesh.points(loop, Eigen::all);
  // Loop vertices are ruled out by index first, so the polygon test never has to decide a point on
  // its own outline.
  std::erase_if(vertices, [&](int vertex) {
    return contains(loop, vertex) || !geometry::polygon_contains(polygon, mesh.points.row(vertex).head<2>());
  });
  return vertices;
}

/// The last pair of positions in the loop that are joined by a mesh edge which is no side of the loop.
std::optional<std::pair<int, int>> find_pinch(const Mesh& mesh, const std::vector<int>& loop) {
  const int last = static_cast<int>(loop.size()) - 1;
  std::unordered_map<int, int> position;
  for (int i = 0; i <= last; ++i) position[loop[i]] = i;

  // In a loop of 8, a gap of 1 is an ordinary side and a gap of 7 the closing one. Neighbours at
  // later positions give negative gaps and are skipped; those pairs were examined when the later
  // position was `high`. Taking the largest `low` picks the nearest partner.
  for (int high = last; high >= 2; --high) {
    int low = -1;
    for (const int neighbour : mesh.adjacency[loop[high]]) {
      const auto found = position.find(neighbour);
      if (found == position.end()) continue;
      if (const int gap = high - found->second; gap >= 2 && gap != last) low = std::max(low, found->second);
    }
    if (low >= 0) return std::pair(low, high);
  }
  return std::nullopt;
}

}  // namespace

std::string Region::pretty_status(int code) {
  constexpr std::array texts{
      "Ok",         "No solution", "Not properly closed", "Too many vertices", "Too few vertices", "Region too large",
      "Not checked"};
  // Valid codes run downwards from `ok`, so the negated code is the index, and the texts must stay
  // in the order of the codes.
  return code <= ok && code >= not_checked ? texts[-code] : "";
}

std::vector<int> Region::local_to_global() const {
  // Boundary vertices come first, so position i on the loop is also local index i.
  std::vector<int> vertices = region_boundary;
  append(vertices, region_interior);
  return vertices;
}

void Region::compute_edges(const Eigen::MatrixXd& V, Eigen::MatrixXd& P1, Eigen::MatrixXd& P2) const {
  std::vector<int> next = region_boundary;
  // Row i of `P2` is the end of the side that starts at row i of `P1`, and the last side closes
  // the loop. The guard keeps `begin() + 1` within the vector.
  if (!next.empty()) std::ranges::rotate(next, next.begin() + 1);
  P1 = V(region_boundary, Eigen::all);
  P2 = V(next, Eigen::all);
}

Eigen::MatrixXi Region::get_triangulation(const Eigen::MatrixXi& triangles) const {
  return triangles(region_triangles, Eigen::all);
}

void Region::find_triangles(const Mesh& mesh, bool with_loop_triangles) {
  // Each triangle with at least one interior corner belongs to the region.
  region_triangles = triangles_at(mesh, region_interior);
  if (!with_loop_triangles) return;

  for (const int triangle : triangles_at(mesh, region_boundary)) {
    const auto on_loop = [&](int corner) { return contains(region_boundary, mesh.triangles(triangle, corner)); };
    // A triangle with all corners on the loop can lack an interior corner, and the search above
    // then misses it.
    if (on_loop(0) && on_loop(1) && on_loop(2)) region_triangles.push_back(triangle);
  }
  region_triangles = sorted_set(std::move(region_triangles));
}

void Region::bounding(const Mesh& mesh) {
  const Eigen::VectorXi loop = boundary_loop(get_triangulation(mesh.triangles));
  region_boundary.assign(loop.begin(), loop.end());
  // A negative area means clockwise, so the stored loop ends up counter-clockwise.
  if (loop_area(mesh, region_boundary) < 0) std::ranges::reverse(region_boundary);
}

void Region::surround(const Mesh& mesh, std::vector<int> vertices) {
  region_interior = sorted_set(std::move(vertices));
  // The order matters: the triangles are found from the new interior, and the loop is traced
  // around those triangles.
  find_triangles(mesh);
  bounding(mesh);
}

// The old boundary joins the interior, which moves the loop outward by one ring of triangles.
void Region::grow(const Mesh& mesh) { surround(mesh, local_to_global()); }

std::vector<int> Region::find_interior_V(const Mesh& mesh, const std::vector<int>& loop) const {
  return enclosed(mesh, loop, region_interior);
}

bool Region::fix_missing_points(const Mesh& mesh) {
  const Eigen::MatrixXi patch = get_triangulation(mesh.triangles);
  std::vector<int> outsiders;
  // `set_difference` needs both inputs sorted. What remains is the loop itself plus any patch
  // corners that the loop passes by.
  std::ranges::set_difference(sorted_set({patch.data(), patch.data() + patch.size()}), sorted_set(region_interior),
                              std::back_inserter(outsiders));
  // The loop may leave out a lobe of the patch, through which the region would otherwise spill over the whole mesh.
  const std::vector<int> missing = enclosed(mesh, region_boundary, std::move(outsiders));
  if (missing.empty()) return false;

  append(region_interior, missing);
  std::ranges::sort(region_interior);
  // The added vertices can bring in triangles with further corners, which this call does not
  // examine; the loop is left as it is.
  find_triangles(mesh);
  return true;
}

bool Region::add_orphaned_triangles(const Mesh& mesh) {
  const std::vector<int> interior = sorted_set(region_interior);
  const auto is_interior = [&](int vertex) { return std::ranges::binary_search(interior, vertex); };
  std::vector<int> grown = interior;
  for (const int vertex : region_boundary) {
    // Candidates are counted against the original interior, not `grown`, so the outcome does not
    // depend on where the loop starts.
    if (is_interior(vertex) || std::ranges::count_if(mesh.adjacency[vertex], is_interior) != 4) continue;
    // Vertices on the mesh boundary are never taken into the interior.
    if (!(mesh.boundary.array() == vertex).any()) grown.push_back(vertex);
  }
  if (grown.size() == interior.size()) return false;
  surround(mesh, std::move(grown));
  return true;
}

bool Region::fix_pinched_region(const Mesh& mesh) {
  if (region_boundary.size() <= 6) return false;
  const auto pinch = find_pinch(mesh, region_boundary);
  if (!pinch) return false;

  const auto [low, high] = *pinch;
  std::vector<int> around = region_boundary;
  // Cuts the loop in two along the pinching edge. With 8 positions, `low` 2 and `high` 5, `around`
  // keeps 0, 1, 2, 5, 6, 7 and `between` gets 2, 3, 4, 5; both contain the ends of the edge.
  around.erase(around.begin() + low + 1, around.begin() + high);
  const std::vector<int> between(region_boundary.begin() + low, region_boundary.begin() + high + 1);
  const double area_around = std::abs(loop_area(mesh, around));
  const double area_between = std::abs(loop_area(mesh, between));

  region_boundary = area_around > area_between ? around : between;
  // The new loop must be in place first. Only former interior vertices are tested, so the region
  // can lose vertices here but not gain any.
  region_interior = find_interior_V(mesh, region_boundary);
  if (size() > 0) find_triangles(mesh);
  return true;
}

}  // namespace florvane
