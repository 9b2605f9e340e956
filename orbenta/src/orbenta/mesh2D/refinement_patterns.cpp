/*
 * Lays a copy of a small pattern mesh into every quad of a mesh, and builds the edge adjacency of
 * quads. The pattern's border is sorted into four sides and checked first, because welding pairs
 * entry j of one side with entry j of another without comparing positions. Seams between quads
 * then drive a union-find that numbers the output vertices, and positions are filled in last. The
 * adjacency graph and the default seams rest on the same grouping of quad sides.
 */
#include "orbenta/mesh2D/refinement_patterns.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "geometry/KeyGroups.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

/// The pattern's vertices on each side of its box, counter-clockwise; side k lies on edge k of a quad.
using Sides = std::array<std::vector<int>, 4>;

// Even sides run along column 0 and odd ones along column 1. A vertex belongs to a side only if
// its coordinate equals the extreme exactly, and a corner vertex is listed on both of its sides.
Sides find_sides(const Eigen::MatrixXd& PV) {
  Sides sides;
  for (int k = 0; k < 4; ++k) {
    const auto along = PV.col(k % 2);
    const auto across = PV.col(1 - k % 2);
    const double level = k == 1 || k == 2 ? across.maxCoeff() : across.minCoeff();
    for (int v = 0; v < PV.rows(); ++v) {
      if (across[v] == level) sides[k].push_back(v);
    }
    std::ranges::stable_sort(sides[k], {}, [&](int v) { return along[v]; });
    // Top and left must run backwards for side k to lead from corner k to corner k + 1. The left
    // side of the pattern in `refine_quad_mesh` is 8, 0, 3 when ascending and becomes 3, 0, 8.
    if (k >= 2) std::ranges::reverse(sides[k]);
  }
  return sides;
}

bool are_close(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  // The sizes are compared first because `isApprox` requires them to be equal; its tolerance is
  // relative to the norms.
  return a.size() == b.size() && a.isApprox(b, 1e-12);
}

// Compares the distances from the low end with those from the high end, read backwards. On [0, 1]
// the values 0, 0.5, 1 pass, while 0, 0.3, 1 give 0, 0.7, 1 from the other end and fail.
bool is_symmetric(const Eigen::VectorXd& ascending, const Eigen::VectorXd& interval) {
  return are_close(ascending.array() - interval.minCoeff(), interval.maxCoeff() - ascending.reverse().array());
}

/// Logs why a pattern cannot be tiled.
bool can_be_tiled(const Eigen::MatrixXd& PV, const Sides& sides) {
  const auto ascending = [&](int k) -> Eigen::VectorXd {
    const Eigen::VectorXd values = PV(sides[k], k % 2);
    // Undoes the reversal made by `find_sides`, so that opposite sides can be compared entry by
    // entry.
    return k < 2 ? values : values.reverse().eval();
  };
  const Eigen::VectorXd bottom = ascending(0), right = ascending(1), top = ascending(2), left = ascending(3);
  if (!are_close(left, right) || !are_close(bottom, top)) {
    logger().error("Pattern not periodic");
  } else if (!is_symmetric(left, PV.col(0)) || !is_symmetric(bottom, PV.col(1))) {
    logger().error("Pattern not symmetric");
  } else if (left.size() != bottom.size()) {
    logger().error("Pattern simple periodic");
  } else {
    if (!are_close(left, bottom)) {
      logger().warn("Pattern boundaries have the same number of vertices, but their position differ slighly.");
    }
    return true;
  }
  return false;
}

Eigen::MatrixXd scale_to_unit_box(const Eigen::MatrixXd& PV) {
  const Eigen::RowVectorXd low = PV.colwise().minCoeff();
  // The lower bound keeps a pattern without extent in one direction from dividing by zero.
  const Eigen::RowVectorXd extent = (PV.colwise().maxCoeff() - low).cwiseMax(1e-5);
  return (PV.rowwise() - low).array().rowwise() / extent.array();
}

// On an edge the weights of the two far corners vanish, so two quads that share the edge compute
// matching points there. For example, (0.5, 0) gives the midpoint of corners 0 and 1.
Eigen::MatrixXd bilinear_map(const Eigen::MatrixXd& corners, const Eigen::MatrixXd& uv) {
  Eigen::MatrixXd points(uv.rows(), corners.cols());
  for (int i = 0; i < uv.rows(); ++i) {
    const double u = uv(i, 0);
    const double v = uv(i, 1);
    points.row(i) = (1 - u) * (1 - v) * corners.row(0) + u * (1 - v) * corners.row(1) + u * v * corners.row(2) +
                    (1 - u) * v * corners.row(3);
  }
  return points;
}

/// The two sides of a shared edge, each with the direction in which it is welded.
struct Seam {
  QuadNeighbor first, second;
};

std::vector<Seam> seams_from_correspondence(int n_quads, const PatternCorrespondence& correspondence) {
  std::vector<Seam> seams;
  for (int quad = 0; quad < n_quads; ++quad) {
    for (int edge = 0; edge < 4; ++edge) {
      const QuadNeighbor neighbor = correspondence(quad, edge);
      // Skips edges with nothing across (-1) and takes each seam from its lower quad only, so it
      // is not listed twice.
      if (neighbor.quad > quad) seams.push_back({{quad, edge, false}, neighbor});
    }
  }
  return seams;
}

/// The sides of all quads, grouped by edge. Side k of quad q has the position 4q + k.
geometry::KeyGroups group_sides(const Eigen::MatrixXi& F) {
  std::vector<std::array<int, 2>> keys;
  for (const auto& quad : F.rowwise()) {
    for (int k = 0; k < 4; ++k) keys.push_back(geometry::edge_key(quad[k], quad[(k + 1) % 4]));
  }
  return geometry::KeyGroups(keys);
}

/// Both sides of each run from the smaller vertex to the larger.
std::vector<Seam> seams_from_vertices(const Eigen::MatrixXi& F) {
  const auto side_at = [&](int position) {
    const int quad = position / 4;
    const int edge = position % 4;
    // Two quads may run along their common edge in opposite directions; reversing whichever starts
    // at the larger vertex lines them up.
    return QuadNeighbor{quad, edge, F(quad, edge) > F(quad, (edge + 1) % 4)};
  };
  const geometry::KeyGroups edges = group_sides(F);
  std::vector<Seam> seams;
  for (int e = 0; e < edges.size(); ++e) {
    // Chains consecutive sides: one side gives no seam, and three give two seams, which is enough
    // for the union-find to join them all.
    for (std::size_t i = 1; i < edges[e].size(); ++i) seams.push_back({side_at(edges[e][i - 1]), side_at(edges[e][i])});
  }
  return seams;
}

/// The output vertex of each copy, where vertex j of the pattern in quad q is copy q * `stride` + j.
/// A corner joins its neighbours over several seams, in any order, which takes a union-find.
std::vector<int> weld(const std::vector<Seam>& seams, const Sides& sides, int n_quads, int stride) {
  const std::size_t n_copies = static_cast<std::size_t>(n_quads) * stride;
  std::vector<int> parent(n_copies);
  std::iota(parent.begin(), parent.end(), 0);
  // Halves the path while climbing, so even a lookup changes `parent`.
  const auto root = [&](int copy) {
    while (parent[copy] != copy) copy = parent[copy] = parent[parent[copy]];
    return copy;
  };
  const auto copy_at = [&](const QuadNeighbor& side, std::size_t j) {
    const std::vector<int>& vertices = sides[side.edge];
    return side.quad * stride + vertices[side.reversed ? vertices.size() - 1 - j : j];
  };

  // Copies on seams are queued first, which gives the welded vertices the lowest ids.
  std::vector<int> numbering_order;
  for (const auto& [first, second] : seams) {
    for (std::size_t j = 0; j < sides[0].size(); ++j) {
      numbering_order.push_back(copy_at(first, j));
      parent[root(copy_at(second, j))] = root(copy_at(first, j));
    }
  }
  for (int copy = 0; copy < std::ssize(parent); ++copy) numbering_order.push_back(copy);

  std::vector<int> ids(n_copies, -1);
  int n_ids = 0;
  for (const int copy : numbering_order) {
    // The root's entry doubles as the mark that its group has a number, so copies queued
    // repeatedly do no harm. Two quads that share an edge, refined with 9 pattern vertices each,
    // have 18 copies and 3 welds, hence 15 ids.
    if (ids[root(copy)] < 0) ids[root(copy)] = n_ids++;
    ids[copy] = ids[root(copy)];
  }
  return ids;
}

}  // namespace

EdgeAdjacency edge_adjacency_graph(const Eigen::MatrixXi& F) {
  const geometry::KeyGroups edges = group_sides(F);
  EdgeAdjacency graph;
  graph.quad_to_edge.resize(F.rows(), 4);
  graph.quad_to_quad.setConstant(F.rows(), 4, -1);
  for (int e = 0; e < edges.size(); ++e) {
    // Any side of the group would do, as they all join the same two vertices.
    const int first = edges[e].front();
    graph.edges.emplace_back(std::minmax(F(first / 4, first % 4), F(first / 4, (first + 1) % 4)));
    for (const int side : edges[e]) graph.quad_to_edge(side / 4, side % 4) = e;
  }
  for (const auto& [first, second] : seams_from_vertices(F)) {
    graph.quad_pairs.emplace_back(first.quad, second.quad);
    // Where three quads meet at an edge, the middle one of the chain is written twice and keeps
    // the later neighbour, while `quad_pairs` keeps both pairs.
    graph.quad_to_quad(first.quad, first.edge) = second.quad;
    graph.quad_to_quad(second.quad, second.edge) = first.quad;
  }
  graph.opposite.resize(edges.size());
  for (const auto& quad : graph.quad_to_edge.rowwise()) {
    for (int k = 0; k < 4; ++k) graph.opposite[quad[k]].push_back(quad[(k + 2) % 4]);
  }
  return graph;
}

std::optional<PatternMesh> instantiate_pattern(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                               const Eigen::MatrixXd& PV, const Eigen::MatrixXi& PF,
                                               const PatternMap& map, const PatternCorrespondence& correspondence) {
  const Sides sides = find_sides(PV);
  // Must precede `weld`, which uses the length of side 0 for all four sides.
  if (!can_be_tiled(PV, sides)) return std::nullopt;
  const int n_quads = static_cast<int>(F.rows());
  const int stride = static_cast<int>(PV.rows());
  const auto seams = correspondence ? seams_from_correspondence(n_quads, correspondence) : seams_from_vertices(F);
  const std::vector<int> ids = weld(seams, sides, n_quads, stride);
  // Without quads there are no ids, and the maximum of an empty range is undefined.
  const int n_vertices = ids.empty() ? 0 : std::ranges::max(ids) + 1;

  const Eigen::MatrixXd uv = scale_to_unit_box(PV);
  PatternMesh mesh{Eigen::MatrixXd(0, V.cols()), Eigen::MatrixXi(n_quads * PF.rows(), PF.cols()),
                   Eigen::VectorXi(n_vertices)};
  for (int quad = 0; quad < n_quads; ++quad) {
    const Eigen::MatrixXd points = map ? map(uv, quad) : bilinear_map(V(F.row(quad), Eigen::all), uv);
    // The dimension is known only once the first points exist, since `map` may return another
    // number of columns than `V` has.
    if (quad == 0) mesh.vertices.resize(n_vertices, points.cols());
    const auto id_of = [&](int j) { return ids[quad * stride + j]; };
    for (int j = 0; j < stride; ++j) {
      // A welded vertex is written once per quad that holds it; position and parent both come from
      // the last one.
      mesh.vertices.row(id_of(j)) = points.row(j);
      mesh.parents[id_of(j)] = quad;
    }
    mesh.elements.middleRows(quad * PF.rows(), PF.rows()) = PF.unaryExpr(id_of);
  }
  return mesh;
}

PatternMesh refine_quad_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  // A 3 x 3 grid on [-1, 1] squared, with vertex 1 in the middle. Scaling takes that vertex to
  // (0.5, 0.5), the mean of the quad's corners. Every side has its vertices at -1, 0 and 1, so the
  // tiling check passes and the result can be dereferenced.
  const Eigen::MatrixXd PV{{-1, 0}, {0, 0}, {0, 1}, {-1, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};
  const Eigen::MatrixXi PF{{0, 1, 2, 3}, {2, 1, 5, 4}, {5, 1, 7, 6}, {1, 0, 8, 7}};
  return *instantiate_pattern(V, F, PV, PF);  // NOLINT(bugprone-unchecked-optional-access): this pattern tiles.
}

}  // namespace orbenta
