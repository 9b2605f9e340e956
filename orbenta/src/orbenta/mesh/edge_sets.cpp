/*
 * Picks the edges of one mesh that run along edges of another, and writes edge sets as OBJ text.
 * Points of two or three coordinates become 3D segments first, so planar and spatial input share
 * one distance test. Each edge is tried against the parent segments until one matches, so the cost
 * grows with the product of the two edge counts.
 */
#include "orbenta/mesh/edge_sets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "orbenta/utils/text_files.hpp"

namespace orbenta {
namespace {

struct Segment {
  // Planar input relies on these zeros: the constructor overwrites only the first `points.cols()`
  // coordinates, so z stays 0.
  Eigen::Vector3d start = Eigen::Vector3d::Zero(), end = Eigen::Vector3d::Zero();

  Segment(const Eigen::MatrixXd& points, const Eigen::MatrixXi& edges, int edge) {
    start.head(points.cols()) = points.row(edges(edge, 0));
    end.head(points.cols()) = points.row(edges(edge, 1));
  }

  Eigen::Vector3d direction() const { return end - start; }

  double distance_to(const Eigen::Vector3d& point) const {
    const double squared_length = direction().squaredNorm();
    // The clamp keeps the closest point within the segment, so a point past `end` gets t = 1 and
    // is measured to `end`. A segment of no length would divide by zero, so it is measured to its
    // start.
    const double t = squared_length == 0 ? 0 : std::clamp(direction().dot(point - start) / squared_length, 0.0, 1.0);
    return (start + t * direction() - point).norm();
  }
};

bool lies_along(const Segment& edge, const Segment& parent) {
  constexpr double tolerance = 1e-6;
  const double lengths = edge.direction().norm() * parent.direction().norm();
  // Segments of almost no length have no usable direction. They count as parallel, which leaves
  // the decision to the two distances.
  const double cosine = lengths <= 1e-20 ? 1 : edge.direction().dot(parent.direction()) / lengths;
  // Both ends must be near the same parent, so an edge that spans two collinear parents is not
  // kept. The absolute cosine accepts an edge that runs against its parent.
  return parent.distance_to(edge.start) < tolerance && parent.distance_to(edge.end) < tolerance &&
         1 - std::abs(cosine) < tolerance;
}

}  // namespace

Eigen::MatrixXi extract_parent_edges(const Eigen::MatrixXd& points, const Eigen::MatrixXi& edges,
                                     const Eigen::MatrixXd& parent_points, const Eigen::MatrixXi& parent_edges) {
  std::vector<Segment> parents;
  parents.reserve(parent_edges.rows());
  for (int e = 0; e < parent_edges.rows(); ++e) parents.emplace_back(parent_points, parent_edges, e);
  std::vector<int> kept;
  for (int e = 0; e < edges.rows(); ++e) {
    const Segment edge(points, edges, e);
    const auto holds_edge = [&](const Segment& parent) { return lies_along(edge, parent); };
    if (std::ranges::any_of(parents, holds_edge)) kept.push_back(e);
  }
  return edges(kept, Eigen::all);
}

void save_edges(const std::string& path, const Eigen::MatrixXd& points, const Eigen::MatrixXi& edges) {
  std::string text = fmt::format("# Vertices: {}\n# Edges: {}\n", points.rows(), edges.rows());
  const auto out = std::back_inserter(text);
  for (const auto& point : points.rowwise()) {
    text += 'v';
    for (const double coordinate : point) fmt::format_to(out, " {:.7g}", static_cast<float>(coordinate));
    text += '\n';
  }
  if (points.rows() == 0) text += '\n';
  // OBJ counts vertices from 1, so the edge (0, 1) is written as `l 1 2`.
  for (const auto& edge : edges.rowwise()) fmt::format_to(out, "l {} {}\n", edge[0] + 1, edge[1] + 1);
  if (edges.rows() == 0) text += '\n';
  if (!write_text_file(path, text)) throw std::runtime_error("failed to open file " + path);
}

}  // namespace orbenta
