// The operations of a region that change the mesh: cutting it in two, and deleting one of its vertices.

#include <stdexcept>

#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/index_sets.hpp"
#include "florvane/planar/navigation.hpp"
#include "florvane/planar/shortest_paths.hpp"
#include "florvane/regions/Region.hpp"
#include "geometry/KeyGroups.hpp"
#include "geometry/polygon.hpp"
#include "geometry/triangulation.hpp"

namespace florvane {
namespace {

/// Triangles over the positions in `vertices`, of which the first `corners` are a polygon and the rest lie inside.
/// None if the polygon is not simple or a vertex would be left out.
Eigen::MatrixXi fill_polygon(const Mesh& mesh, const std::vector<int>& vertices, int corners) {
  // A repeated vertex means that the polygon touches itself, as when a cutting path comes back to
  // the loop, so it is turned down before any triangulation.
  if (corners < 3 || sorted_set(vertices).size() != vertices.size()) return {};
  try {
    const Eigen::MatrixXi triangles = geometry::constrained_delaunay(
        mesh.points(vertices, Eigen::all), Eigen::VectorXi::LinSpaced(corners, 0, corners - 1));
    // With n vertices, c of them on the outline, a full triangulation has 2n - c - 2 triangles: a
    // hexagon around one vertex gives 2 * 7 - 6 - 2 = 6. Fewer would mean that a vertex was left
    // out.
    return triangles.rows() == 2 * std::ssize(vertices) - corners - 2 ? triangles : Eigen::MatrixXi();
  } catch (const std::invalid_argument&) {
    return {};
  }
}

double total_area(const Mesh& mesh, const Eigen::MatrixXi& triangles) {
  double area = 0;
  for (const auto& corners : triangles.rowwise()) area += geometry::signed_area(mesh.points(corners, Eigen::all));
  return area;
}

/// Whether the two halves cover what the patch did, with the same vertices.
bool can_replace(const Mesh& mesh, const Eigen::MatrixXi& patch, const Eigen::MatrixXi& first,
                 const Eigen::MatrixXi& second) {
  // A cut keeps the number of triangles. A hexagon around one vertex has 6, and a path between
  // opposite corners through that vertex leaves two polygons of five corners with 3 each.
  if (first.rows() == 0 || second.rows() == 0 || first.rows() + second.rows() != patch.rows()) return false;
  const double area = std::abs(total_area(mesh, patch));
  // The patch may wind either way, but the signed areas of the halves must add up to a positive
  // total. The tolerance is relative, so it does not depend on the size of the mesh.
  return std::abs(total_area(mesh, first) + total_area(mesh, second) - area) <= 1e-9 * area;
}

/// The edges of a patch, and the other diagonal across each inner edge if its length differs by less than half.
std::vector<std::vector<edge>> cutting_graph(const Mesh& mesh, const Eigen::MatrixXi& patch) {
  const auto link = [&](int from, int to) {
    return edge{from, to, (mesh.points.row(from) - mesh.points.row(to)).norm()};
  };
  const NavigationData tables(patch);
  // From a side of a face, the other edge at the same vertex leads to the corner opposite that
  // side.
  const auto apex = [&](NavigationIndex side) { return switch_vertex(tables, switch_edge(tables, side)).vertex; };

  std::vector<std::vector<edge>> graph(mesh.points.rows());
  for (int face = 0; face < patch.rows(); ++face) {
    for (int corner = 0; corner < 3; ++corner) {
      const NavigationIndex side = index_from_face(patch, tables, face, corner);
      const edge along = link(side.vertex, switch_vertex(tables, side).vertex);
      graph[along.from].push_back(along);
      graph[along.to].push_back(link(along.to, along.from));

      const NavigationIndex beyond = switch_face(tables, side);
      // A side on the border of the patch has no second face, hence no other diagonal.
      if (beyond.face < 0) continue;
      const edge across = link(apex(side), apex(beyond));
      // Two equilateral triangles of side 10 have another diagonal of 17.3, which differs by more
      // than 5 and is left out. Only one direction is entered here; the other follows when the
      // loop reaches the face beyond.
      if (std::abs(along.weight - across.weight) < 0.5 * along.weight) graph[across.from].push_back(across);
    }
  }
  return graph;
}

}  // namespace

std::vector<int> Region::find_split_path(const Mesh& mesh, const Eigen::Vector2i& ends) const {
  // The search starts at ends[0], so following the predecessors back from ends[1] yields the path
  // in the promised order without reversing it.
  const std::vector<int> previous = dijkstra(cutting_graph(mesh, get_triangulation(mesh.triangles)), ends[0]).prev;
  if (previous[ends[1]] < 0) return {};
  std::vector<int> path{ends[1]};
  while (path.back() != ends[0]) path.push_back(previous[path.back()]);
  return path;
}

std::pair<std::vector<int>, std::vector<int>> Region::find_split_boundaries(const std::vector<int>& path) const {
  const auto start = std::ranges::find(region_boundary, path.front());
  const auto end = std::ranges::find(region_boundary, path.back());
  const auto [low, high] = std::minmax(start, end);
  std::vector<int> high_to_low = path;
  // The path starts at the lower position in this case and must be turned round to run from high
  // to low.
  if (start < end) std::ranges::reverse(high_to_low);

  // Both loops keep the direction of the original one. For the loop 0 1 2 3 4 5 and the path 4 6
  // 1, this one becomes 2 3 4 6 1 and the other 5 0 1 6 4.
  std::vector<int> between(low + 1, high);
  append(between, high_to_low);
  std::vector<int> around(high + 1, region_boundary.end());
  append(around, {region_boundary.begin(), low});
  append(around, {high_to_low.rbegin(), high_to_low.rend()});
  return {between, around};
}

Eigen::MatrixXi Region::triangluate_region(const Mesh& mesh) const {
  const std::vector<int> vertices = local_to_global();
  return fill_polygon(mesh, vertices, static_cast<int>(region_boundary.size())).unaryExpr([&](int local) {
    return vertices[local];
  });
}

bool Region::clean_up_boundary(const Eigen::MatrixXi& triangles) {
  const std::size_t count = region_boundary.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Adding count before subtracting 1 keeps the unsigned index from wrapping below zero at the
    // first corner.
    const auto ear = geometry::vertex_key<3>(
        std::array{region_boundary[(i + count - 1) % count], region_boundary[i], region_boundary[(i + 1) % count]});
    for (const auto& corners : triangles.rowwise()) {
      if (geometry::vertex_key<3>(std::array{corners(0), corners(1), corners(2)}) != ear) continue;
      // Positions and count no longer hold after the erasure, so the method returns at once and
      // the caller repeats it.
      region_boundary.erase(region_boundary.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

bool Region::split_region(Mesh& mesh, const Eigen::Vector2i& ends, Region& first, Region& second) {
  if (ends[0] == ends[1] || !contains(region_boundary, ends[0]) || !contains(region_boundary, ends[1])) return false;
  const std::vector<int> path = find_split_path(mesh, ends);
  if (path.empty()) return false;

  // The halves are built aside, so a refusal further down leaves the caller's regions as they
  // were.
  Region halves[2];
  std::tie(halves[0].region_boundary, halves[1].region_boundary) = find_split_boundaries(path);
  for (Region& half : halves) half.region_interior = find_interior_V(mesh, half.region_boundary);
  const Eigen::MatrixXi first_tris = halves[0].triangluate_region(mesh);
  const Eigen::MatrixXi second_tris = halves[1].triangluate_region(mesh);
  // This is the last test before the mesh is changed. It needs region_triangles to name the old
  // rows still.
  if (!can_replace(mesh, get_triangulation(mesh.triangles), first_tris, second_tris)) return false;

  mesh.update_triangles_from_split(region_triangles, first_tris, second_tris);
  // The update has replaced rows of the mesh's triangles, so the row numbers must be taken again
  // before the patch is read.
  find_triangles(mesh);
  const Eigen::MatrixXi patch = get_triangulation(mesh.triangles);
  for (Region& half : halves) {
    while (half.clean_up_boundary(patch)) continue;
    // Cutting corners off has altered the loop, so the interior is taken from it once more.
    half.region_interior = find_interior_V(mesh, half.region_boundary);
    if (half.size() > 0) half.find_triangles(mesh, true);
  }
  first = std::move(halves[0]);
  second = std::move(halves[1]);
  return true;
}

void Region::delete_vertex(Mesh& mesh, int vertex) {
  const Eigen::VectorXi loop = outline(mesh.triangles(mesh.vertex_to_tri.at(vertex), Eigen::all));
  const std::vector<int> ring(loop.begin(), loop.end());
  // At a vertex inside the mesh the outline consists of exactly its neighbours. On the mesh's
  // boundary the outline runs through the vertex itself, the sets differ, and the hole stays open.
  const bool is_closed = sorted_set(ring) == mesh.adjacency[vertex];
  mesh.local_update(ring, vertex,
                    is_closed ? fill_polygon(mesh, ring, static_cast<int>(ring.size())) : Eigen::MatrixXi());

  for (std::vector<int>* list : {&region_boundary, &region_interior}) {
    // Erasing comes before renumbering, since afterwards the next vertex would bear the deleted
    // number. Deleting 5 turns 7 into 6 and leaves 3 alone.
    std::erase(*list, vertex);
    for (int& other : *list) other -= other > vertex;
  }
  find_triangles(mesh);
}

}  // namespace florvane
