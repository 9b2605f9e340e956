/*
 * Integrates area, first moment and energy over Voronoi cells restricted to a triangulated domain.
 * Each cell starts as the domain's bounding rectangle and is clipped by the bisectors towards its
 * Delaunay neighbours. It is then cut against each triangle near it, and the pieces are summed
 * into the site's moments. Clipping preserves convexity and winding, on which the signed sums
 * rely.
 */
#include "florvane/planar/voronoi_cells.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <numeric>
#include <vector>

#include "florvane/planar/shortest_paths.hpp"
#include "geometry/polygon.hpp"
#include "geometry/triangulation.hpp"

namespace florvane {
namespace {

using Eigen::Vector2d;
/// Convex and counter-clockwise.
using Polygon = std::vector<Vector2d>;

/// What remains of `polygon` behind the line through `point` with the outward direction `normal`.
Polygon clip(const Polygon& polygon, const Vector2d& point, const Vector2d& normal) {
  Polygon kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Vector2d& from = polygon[i];
    const Vector2d& to = polygon[(i + 1) % polygon.size()];
    const double before = normal.dot(from - point);
    const double after = normal.dot(to - point);
    // Corners on the line are kept here, and the strict product test below then adds no second
    // copy of them.
    if (before <= 0) kept.push_back(from);
    // Signed distances of -1 and 3 put the new corner a quarter of the way from `from` to `to`.
    if (before * after < 0) kept.emplace_back(from + before / (before - after) * (to - from));
  }
  return kept;
}

Polygon clip_to_triangle(Polygon polygon, const Eigen::Matrix<double, 3, 2>& corners) {
  // Flips the sides of a clockwise triangle, so that (y, -x) of a side points outward for either
  // winding.
  const double sense = geometry::signed_area(corners.row(0), corners.row(1), corners.row(2)) > 0 ? 1 : -1;
  for (int k = 0; k < 3; ++k) {
    const Vector2d side = sense * (corners.row((k + 1) % 3) - corners.row(k));
    polygon = clip(polygon, corners.row(k), {side.y(), -side.x()});
  }
  return polygon;
}

/// The sites whose cells touch. Sites on one line have no triangles, and form a chain.
IndexLists delaunay_neighbours(const Eigen::MatrixX2d& sites) {
  const Eigen::MatrixXi triangles = geometry::delaunay(sites);
  IndexLists neighbours = adjacency_graph(sites, triangles);
  if (triangles.rows() > 0) return neighbours;

  std::vector<int> chain(sites.rows());
  std::iota(chain.begin(), chain.end(), 0);
  const auto position = [&](int site) { return std::pair(sites(site, 0), sites(site, 1)); };
  // Stable sorting puts the lowest index first among coincident sites, and `unique` keeps that
  // one. The others stay without neighbours and so get no cell.
  std::ranges::stable_sort(chain, {}, position);
  chain.erase(std::ranges::unique(chain, {}, position).begin(), chain.end());
  // The list includes the site itself, whose bisector has a zero normal and cuts nothing. A lone
  // site thereby has a non-empty list and receives the whole domain.
  for (const int site : chain) neighbours[site] = chain;
  return neighbours;
}

// Sums signed triangles from the site to each side of the piece. If the site lies outside the
// piece, the surplus parts cancel. Both integrals are exact: (a + b) / 3 is the centroid of such a
// triangle as seen from the site.
void add_piece(const Polygon& piece, const Vector2d& site, int index, CellMoments& moments) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const Vector2d a = piece[i] - site;
    const Vector2d b = piece[(i + 1) % piece.size()] - site;
    const double area = geometry::signed_area(Vector2d::Zero(), a, b);
    moments.area(index) += area;
    moments.first.row(index) += area / 3 * (a + b);
    moments.energy += area / 6 * (a.squaredNorm() + a.dot(b) + b.squaredNorm());
  }
}

}  // namespace

// `tree_` is built from `vertices_`, so that member has to stay declared before it.
VoronoiDomain::VoronoiDomain(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
    : vertices_(V.leftCols<2>()), triangles_(F), tree_(vertices_, F) {}

CellMoments VoronoiDomain::moments(const Eigen::MatrixX2d& sites) const {
  const Vector2d low = vertices_.colwise().minCoeff();
  const Vector2d high = vertices_.colwise().maxCoeff();
  const IndexLists neighbours = delaunay_neighbours(sites);

  CellMoments moments{Eigen::VectorXd::Zero(sites.rows()), Eigen::MatrixX2d::Zero(sites.rows(), 2)};
  for (int i = 0; i < sites.rows(); ++i) {
    if (neighbours[i].empty()) continue;
    Polygon cell{low, {high.x(), low.y()}, high, {low.x(), high.y()}};
    // The bisector passes through the midpoint, and its normal points at the neighbour, whose side
    // is cut away.
    for (const int j : neighbours[i]) cell = clip(cell, (sites.row(i) + sites.row(j)) / 2, sites.row(j) - sites.row(i));
    // A site far outside the domain can lose its whole cell, and its moments then stay zero.
    if (cell.empty()) continue;

    Eigen::AlignedBox3d box;
    for (const Vector2d& corner : cell) box.extend(Eigen::Vector3d(corner.x(), corner.y(), 0));
    // The box only preselects triangles; those that miss the cell itself are clipped to nothing.
    for (const int triangle : tree_.meeting_box(box.min(), box.max()))
      add_piece(clip_to_triangle(cell, vertices_(triangles_.row(triangle), Eigen::all)), sites.row(i), i, moments);
  }
  return moments;
}

}  // namespace florvane
