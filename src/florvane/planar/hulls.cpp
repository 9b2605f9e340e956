/*
 * Builds outlines of point sets. The loose hull triangulates the points, peels long-edged
 * triangles off the outside and takes the outline of the rest. The convex hull sweeps the points
 * around one of its corners and drops those that would dent it; `triangulate_hull` fills such a
 * polygon with triangles.
 */
#include "florvane/planar/hulls.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/planar/navigation.hpp"
#include "florvane/planar/triangulation.hpp"
#include "geometry/triangulation.hpp"

namespace florvane {
namespace {

/// The triangles that are left after peeling off, from the outside, those whose exposed edge is too long.
std::vector<int> peel(const Eigen::MatrixXi& F, const std::vector<double>& lengths, double longest) {
  const NavigationData navigation(F);
  std::vector<NavigationIndex> exposed;
  for (int face = 0; face < F.rows(); ++face)
    for (int corner = 0; corner < 3; ++corner)
      if (const auto side = index_from_face(F, navigation, face, corner); switch_face(navigation, side).face < 0)
        exposed.push_back(side);

  std::vector<bool> removed(F.rows(), false);
  while (!exposed.empty()) {
    const NavigationIndex side = exposed.back();
    exposed.pop_back();
    // A face can be listed once for each of its sides, so it may be gone already. Lengths are
    // looked up by the navigation's edge numbers, and `lengths` must follow the same order.
    if (removed[side.face] || lengths[side.edge] <= longest) continue;
    removed[side.face] = true;
    // Removing a face exposes its neighbours' sides. With a `longest` of 2, a side of 5 takes its
    // face away, and the peeling goes on through a shared side of 3 but stops at one of 1.5.
    for (int corner = 0; corner < 3; ++corner)
      if (const auto across = switch_face(navigation, index_from_face(F, navigation, side.face, corner));
          across.face >= 0)
        exposed.push_back(across);
  }

  std::vector<int> kept;
  for (int face = 0; face < F.rows(); ++face)
    if (!removed[face]) kept.push_back(face);
  return kept;
}

/// The indices of `points` in a clockwise sweep around the lowest of the leftmost, nearer ones first.
std::vector<int> clockwise_sweep(const std::vector<Eigen::Vector2d>& points) {
  const Eigen::Vector2d pivot =
      *std::ranges::min_element(points, {}, [](const Eigen::Vector2d& p) { return std::pair(p.x(), p.y()); });
  std::vector<int> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, [&](int a, int b) {
    const int turn = geometry::orientation(pivot, points[a], points[b]);
    return turn != 0 ? turn < 0 : (points[a] - pivot).squaredNorm() < (points[b] - pivot).squaredNorm();
  });
  return order;
}

}  // namespace

Eigen::VectorXi loose_convex_hull(const Eigen::MatrixXd& V, double factor) {
  const Eigen::MatrixXi F = delaunay_triangulation(V);
  // Without triangles there are no edge lengths to take a median of.
  if (F.size() == 0) return {};
  const std::vector<double> lengths = edge_lengths(V, F);
  return outline(F(peel(F, lengths, factor * median(lengths)), Eigen::all));
}

std::vector<int> convex_hull(const std::vector<Eigen::Vector2d>& points) {
  if (points.empty()) return {};
  std::vector<int> hull;
  for (const int next : clockwise_sweep(points)) {
    // Points that turn left or lie straight on are dropped. For (0, 0), (0, 1), (1, 1), (0.5,
    // 0.4), (1, 0) in sweep order, the fourth is kept at first and removed when (1, 0) shows a
    // left turn at it.
    while (hull.size() >= 3 && geometry::orientation(points[hull.end()[-2]], points[hull.back()], points[next]) >= 0)
      hull.pop_back();
    hull.push_back(next);
  }
  return hull;
}

Eigen::VectorXi convex_hull(const Eigen::MatrixXd& V) {
  std::vector<Eigen::Vector2d> points;
  points.reserve(V.rows());
  for (int i = 0; i < V.rows(); ++i) points.emplace_back(V(i, 0), V(i, 1));
  // The sweep runs clockwise, so reversing it gives the row indices counterclockwise.
  return path_to_vecXi(convex_hull(points)).reverse();
}

geometry::IndexedMesh triangulate_hull(const std::vector<Eigen::Vector2d>& polygon) {
  geometry::IndexedMesh mesh;
  for (const Eigen::Vector2d& corner : polygon) mesh.add_vertex({corner.x(), corner.y(), 0});
  // A fan around corner 0, which fills the polygon only if it is convex. Five corners give (0, 1,
  // 2), (0, 2, 3) and (0, 3, 4); fewer than three give no facet.
  for (int i = 1; i + 1 < mesh.n_vertices(); ++i) mesh.add_facet({0, i, i + 1});
  return mesh;
}

}  // namespace florvane
