/*
 * Builds a triangle mesh over marker positions and measures how close it is to a regular lattice.
 * Points are loaded and optionally rid of duplicates, then triangulated; edges are derived from
 * the faces, and valences from the edges. Vertices, edges and faces refer to each other by index,
 * so a change to `F` leaves edges and valences out of date until both are rebuilt. The `dontcare`
 * flags exclude vertices from the irregularity and the mean edge, and the distances to irregular
 * places then decide which face is best.
 */
#include "florvane/untangler/Mesh.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "florvane/untangler/hop_distance.hpp"
#include "florvane/untangler/progress.hpp"
#include "geometry/triangulation.hpp"

namespace florvane::PointsUntangler {
namespace {

// `E` holds each edge once, so the number of its ends at a vertex is that vertex's valence.
std::vector<int> count_edge_ends(const Mesh& mesh) {
  std::vector<int> counts(mesh.V.size());
  for (const Edge& edge : mesh.E)
    for (const int end : edge.v) ++counts[end];
  return counts;
}

}  // namespace

// Appends to the vertices already there and reads only the first two columns.
void Mesh::fromEigen(const Eigen::MatrixXd& points) {
  for (Eigen::Index i = 0; i < points.rows(); ++i) V.push_back({.pos = {points(i, 0), points(i, 1)}});
}

// If there are duplicates, the vertices come back in the order of the set and with only their
// positions, so earlier indices no longer apply. Run this before triangulating, since faces and
// edges are not renumbered. Without duplicates nothing changes.
void Mesh::removeDuplicates() {
  std::set<vec2> distinct;
  for (const Vert& vertex : V) distinct.insert(vertex.pos);
  if (distinct.size() == V.size()) return;

  std::cout << "Removing " << V.size() - distinct.size() << " duplicate vertices!";
  V.clear();
  for (const vec2 pos : distinct) V.push_back({.pos = pos});
}

void Mesh::initWithDelaunay() {
  Eigen::MatrixXd points(V.size(), 2);
  for (int i = 0; i < std::ssize(V); ++i) points.row(i) << V[i].pos.x, V[i].pos.y;
  const Eigen::MatrixXi triangles = geometry::delaunay(points);

  F.clear();
  for (const auto& row : triangles.rowwise()) F.push_back({.v = {row(0), row(1), row(2)}});
  // The order matters: valences are counted from the edges, and `irregularity` reads the valences.
  buildEdgesFromFaces();
  updateValencies();
  progress(verbose, "Delaunay done (", irregularity(), " irregulars)\n");
}

void Mesh::buildEdgesFromFaces() {
  E.clear();
  forbiden.clear();
  std::unordered_map<std::int64_t, int> edge_of_ends(2 * F.size());
  for (int f = 0; f < std::ssize(F); ++f) {
    for (int k = 0; k < 3; ++k) {
      const auto [low, high] = std::minmax(F[f].v[k], F[f].v[(k + 1) % 3]);
      // The key is the same from both faces of an edge: with 10 vertices, edge 3-7 gives 7 * 10 +
      // 3 = 73. The first face to meet it creates the edge, and the second finds its index.
      const auto [entry, is_new] = edge_of_ends.try_emplace(high * std::ssize(V) + low, E.size());
      if (is_new) E.push_back({.v = {high, low}});
      F[f].e[k] = entry->second;
      E[entry->second].substitute(none, f);
    }
  }
}

void Mesh::updateValencies() {
  const std::vector<int> counts = count_edge_ends(*this);
  for (std::size_t i = 0; i < V.size(); ++i) V[i].valence = counts[i];
}

void Mesh::sanityCheckValencies() const {
  const std::vector<int> counts = count_edge_ends(*this);
  for (std::size_t i = 0; i < V.size(); ++i)
    if (counts[i] != V[i].valence) progress(verbose, "\nVALENCY ERROR: ", counts[i], "!=", V[i].valence, " \n");
}

std::vector<int> Mesh::irregular() const {
  std::vector<int> vertices;
  for (int i = 0; i < std::ssize(V); ++i)
    if (!V[i].dontcare && V[i].valence != regular_valence) vertices.push_back(i);
  return vertices;
}

// One vertex with an edge too few and one with an edge too many give 2; they do not cancel.
int Mesh::irregularity() const {
  int sum = 0;
  for (const int i : irregular()) sum += std::abs(V[i].valence - regular_valence);
  return sum;
}

// Needs current valences and `dontcare` flags. Vertices that are irregular or flagged, and the
// corners of distorted faces, start at 0; the others get their number of hops along edges to the
// nearest of these.
void Mesh::setDistanceToIrr() {
  constexpr double max_distortion = 0.3;
  std::vector<int> hops;
  hops.reserve(V.size());
  for (const Vert& vertex : V) hops.push_back(vertex.dontcare || vertex.valence != regular_valence ? 0 : far_away);
  for (const Face& face : F)
    if (distFromEquilateral(face) > max_distortion)
      for (const int corner : face.v) hops[corner] = 0;

  std::vector<std::vector<int>> neighbours(V.size());
  for (auto& list : neighbours) list.reserve(regular_valence);
  for (const Edge& edge : E) {
    neighbours[edge.v[0]].push_back(edge.v[1]);
    neighbours[edge.v[1]].push_back(edge.v[0]);
  }
  spread_hops(
      hops, [&](int vertex) -> const auto& { return neighbours[vertex]; });
  for (std::size_t i = 0; i < V.size(); ++i) V[i].distToIrr = hops[i];
}

// The difference of the first two sides relative to the longer: 10 and 6 give 0.4, above the limit
// in `setDistanceToIrr`, while 10 and 8 give 0.2. Two sides of zero length give 1, which avoids
// dividing zero by zero.
double Mesh::distFromEquilateral(const Face& face) const {
  const double first = norm(V[face.v[0]].pos - V[face.v[1]].pos);
  const double second = norm(V[face.v[1]].pos - V[face.v[2]].pos);
  const double longer = std::max(first, second);
  return longer == 0 ? 1 : std::abs(first - second) / longer;
}

// The face whose corners have the largest sum of `distToIrr`, so `setDistanceToIrr` has to run
// first. The first of equals wins.
int Mesh::bestFace() const {
  if (F.empty()) return none;
  const auto depth = [&](const Face& face) {
    return V[face.v[0]].distToIrr + V[face.v[1]].distToIrr + V[face.v[2]].distToIrr;
  };
  return static_cast<int>(std::ranges::max_element(F, {}, depth) - F.begin());
}

double Mesh::meanEdge() const {
  double sum = 0;
  int count = 0;
  for (const Edge& edge : E) {
    const Vert& a = V[edge.v[0]];
    const Vert& b = V[edge.v[1]];
    // Edges touching a flagged vertex are left out. If none remain the result is 0.
    if (a.dontcare || b.dontcare) continue;
    sum += norm(a.pos - b.pos);
    ++count;
  }
  return static_cast<float>(sum / std::max(count, 1));
}

// Replaces each value by the mean over the neighbours, without its own. A neighbour shared by two
// faces counts twice, so those along the mesh border weigh half as much. All sums are taken before
// anything is written, so the order of the faces does not matter; a vertex without faces gets 0.
void Mesh::smoothDisputed() {
  std::vector<double> sums(V.size());
  std::vector<int> counts(V.size());
  for (const Face& face : F) {
    for (int k = 0; k < 3; ++k) {
      sums[face.v[k]] += V[face.v[(k + 1) % 3]].disputed + V[face.v[(k + 2) % 3]].disputed;
      counts[face.v[k]] += 2;
    }
  }
  for (std::size_t i = 0; i < V.size(); ++i) V[i].disputed = sums[i] / std::max(counts[i], 1);
}

// The edge must have a face on both sides, as `parallelogramError` checks before calling this.
std::array<int, 2> Mesh::apexes(int edge) const {
  return {F[E[edge].f[0]].oppositeVertOfEdge(edge), F[E[edge].f[1]].oppositeVertOfEdge(edge)};
}

double Mesh::parallelogramError(int edge) const {
  if (!E[edge].isInterior()) return 0;
  const auto [p, q] = apexes(edge);
  return parallelogramError(p, E[edge].v[0], E[edge].v[1], q);
}

// In a parallelogram with diagonal b-c, a + d = b + c, and the result is the squared miss. A
// missing `d` costs 9e9, whereas the overload for an edge gives 0 on the border.
double Mesh::parallelogramError(int a, int b, int c, int d) const {
  return d == none ? 9e9 : squaredNorm(V[a].pos - (V[b].pos + V[c].pos - V[d].pos));
}

// Predicts the vertex across the edge: ends (1, 0) and (0, 1) with the opposite corner at (0, 0)
// give (1, 1). It needs only the face on this side, so it also works on the border.
vec2 Mesh::parellelogramRule(int face, int edge) const {
  return V[E[edge].v[0]].pos + V[E[edge].v[1]].pos - V[F[face].oppositeVertOfEdge(edge)].pos;
}

int Mesh::viOnOtherSide(int face, int edge) const {
  if (F[face].sideOf(edge) == none || !E[edge].isInterior()) return none;
  return F[E[edge].otherFace(face)].oppositeVertOfEdge(edge);
}

void Mesh::dontCareAboutBoundaries() {
  for (Vert& vertex : V) vertex.dontcare = false;
  for (const Edge& edge : E)
    if (!edge.isInterior()) V[edge.v[0]].dontcare = V[edge.v[1]].dontcare = true;
}

void Mesh::propagateDontcareV2F() {
  for (Face& face : F) face.dontcare = std::ranges::any_of(face.v, [&](int corner) { return V[corner].dontcare; });
}

// Starts afresh from the faces. Called after `propagateDontcareV2F`, it widens the flagged region
// by one ring, since each face at a flagged vertex then flags its other corners.
void Mesh::propagateDontcareF2V() {
  for (Vert& vertex : V) vertex.dontcare = false;
  for (const Face& face : F)
    for (const int corner : face.v) V[corner].dontcare |= face.dontcare;
}

// An edge is fixed if at least one of its faces is. The flags are cleared first, so earlier ones
// do not linger.
void Mesh::propagateFixedF2E() {
  for (Edge& edge : E) edge.fixed = false;
  for (const Face& face : F)
    for (const int side : face.e) E[side].fixed |= face.fixed;
}

}  // namespace florvane::PointsUntangler
