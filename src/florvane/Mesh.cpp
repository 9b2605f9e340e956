/*
 * Keeps a triangulated set of detected points together with the lookup tables derived from it.
 * Detection fills a fresh mesh, which takes its boundary from a loose hull, triangulates within it
 * and then builds the vertex adjacency and the vertex-to-triangle lists. Whoever changes the
 * triangles has to rebuild this connectivity. The queries for displacement, degrees and rim work
 * on the stored arrays and change nothing.
 */
#include "florvane/Mesh.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/hulls.hpp"
#include "florvane/planar/index_sets.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/planar/triangulation.hpp"

namespace florvane {

Eigen::MatrixXd Mesh::displacement() const {
  Eigen::MatrixXd moved_by =
      Eigen::MatrixXd::Constant(detected.rows(), detected.cols(), std::numeric_limits<double>::quiet_NaN());
  const std::vector<int> measured = measured_vertices();
  // Rows of unmeasured vertices keep their NaN, so they can't be mistaken for vertices that did
  // not move.
  moved_by(measured, Eigen::all) = detected(measured, Eigen::all) - points(measured, Eigen::all);
  return moved_by;
}

std::vector<int> Mesh::measured_vertices() const {
  std::vector<int> measured;
  for (int vertex = 0; vertex < std::ssize(verdicts); ++vertex)
    if (is_measured(vertex)) measured.push_back(vertex);
  return measured;
}

Eigen::VectorXi Mesh::vertices_judged(Verdict verdict) const {
  std::vector<int> judged;
  for (int vertex = 0; vertex < std::ssize(verdicts); ++vertex)
    if (verdicts[vertex] == verdict) judged.push_back(vertex);
  return path_to_vecXi(judged);
}

Eigen::VectorXi Mesh::vertex_degree() const {
  Eigen::VectorXi degree = florvane::vertex_degree(triangles);
  // Vertices numbered beyond the end of the computed list belong to no triangle and get degree 0,
  // which leaves one entry per point.
  degree.conservativeResizeLike(Eigen::VectorXi::Zero(points.rows()));
  return degree;
}

Eigen::VectorXi Mesh::rim() const {
  std::vector<int> vertices(boundary.begin(), boundary.end());
  // Each piece of the triangulation, by its triangles, found through the vertices that they share.
  std::vector<std::vector<int>> at_vertex(points.rows());
  for (int face = 0; face < triangles.rows(); ++face)
    for (const int vertex : triangles.row(face)) at_vertex[vertex].push_back(face);
  std::vector<bool> seen(triangles.rows());
  std::vector<std::vector<int>> pieces;
  for (int first = 0; first < triangles.rows(); ++first) {
    if (seen[first]) continue;
    std::vector<int> faces{first};
    seen[first] = true;
    // `faces` is both queue and result and grows during the loop, hence an index and not an
    // iterator. A triangle is marked as seen when it is queued, so it enters once. Triangles that
    // touch in a single vertex count as one piece.
    for (std::size_t next = 0; next < faces.size(); ++next)
      for (const int vertex : triangles.row(faces[next]))
        for (const int face : at_vertex[vertex])
          if (!seen[face]) seen[face] = true, faces.push_back(face);
    pieces.push_back(std::move(faces));
  }
  // A piece cut off from the rest, as beyond a band of missing markers, has a rim of its own.
  for (const std::vector<int>& faces : pieces) {
    const Eigen::VectorXi edge = outline(triangles(faces, Eigen::all));
    vertices.insert(vertices.end(), edge.begin(), edge.end());
  }
  // The boundary and the outlines can share vertices; the set lists each once.
  return path_to_vecXi(sorted_set(std::move(vertices)));
}

void Mesh::get_physical_bounding_box(double scaling, Eigen::Vector2d& min, Eigen::Vector2d& max) const {
  // Needs at least one point, and a scaling that isn't negative, which would swap the two corners.
  // A third coordinate is ignored.
  min = scaling * points.leftCols<2>().colwise().minCoeff();
  max = scaling * points.leftCols<2>().colwise().maxCoeff();
}

void Mesh::clear() { *this = Mesh(); }

void Mesh::reset() {
  // The triangles and their lookup tables stay as they are, since only positions change.
  points = moved;
  solved_vertex.assign(solved_vertex.size(), false);
}

void Mesh::detect_vertices(const Eigen::MatrixXd& V, const DetectionParams& statistics,
                           const std::vector<Verdict>& flaws) {
  if (!flaws.empty() && std::ssize(flaws) != V.rows())
    throw std::invalid_argument("detect_vertices needs a verdict per point, or none");
  // Everything is built in a separate object and moved in last. If the triangulation throws, the
  // present mesh is unchanged, and `V` may even refer to one of its own arrays. Empty input leaves
  // a cleared mesh.
  Mesh mesh;
  if (V.size() > 0) {
    // All three start out equal, so the displacement of a measured vertex is zero at first.
    mesh.detected = mesh.moved = mesh.points = V;
    mesh.params = statistics;
    mesh.verdicts = flaws.empty() ? std::vector<Verdict>(V.rows(), Verdict::measured) : flaws;
    mesh.solved_vertex.assign(V.rows(), false);
    mesh.user_mark.setZero(V.rows());
    mesh.compute_triangulation();
  }
  *this = std::move(mesh);
}

void Mesh::compute_triangulation() {
  if (points.size() == 0) return;
  // The hull is computed from `moved` but constrains a triangulation of `points`, so both must
  // number their vertices alike.
  boundary = loose_convex_hull(moved, hull_factor);
  triangles = constrained_delaunay_triangulation(points, boundary);
  rebuild_connectivity();
}

void Mesh::rebuild_connectivity() {
  adjacency = adjacency_list(triangles);
  // Gives vertices without a triangle an empty list, so that any vertex number can be looked up.
  adjacency.resize(points.rows());
  generate_vertex_to_tri();
}

void Mesh::generate_vertex_to_tri() {
  // Old lists are dropped first. For triangles (0, 1, 2) and (0, 2, 3), vertex 0 then gets {0, 1}
  // and vertex 1 gets {0}.
  vertex_to_tri.assign(points.rows(), {});
  for (int t = 0; t < triangles.rows(); ++t)
    for (const int vertex : triangles.row(t)) vertex_to_tri[vertex].push_back(t);
}

}  // namespace florvane
