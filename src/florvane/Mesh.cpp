#include "florvane/Mesh.hpp"

#include <algorithm>
#include <limits>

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
  moved_by(measured, Eigen::all) = detected(measured, Eigen::all) - points(measured, Eigen::all);
  return moved_by;
}

std::vector<int> Mesh::disturbed_fits() const {
  // A speck beside a marker widens the spread of the fit's residuals, and one on top of it adds its light; both stand
  // out from the marker's neighbours. A clean marker taken for a disturbed one costs a measurement, which its
  // neighbours make up for, whereas a disturbed one taken as clean shows as a force that is not there. So the bounds
  // are tight: on images with known answers a clean marker seldom exceeds them, in low light too, and a speck that
  // pulls a marker off by more than half a pixel all but never stays below both.
  constexpr double spread_factor = 1.5;
  constexpr double amplitude_factor = 1.3;
  std::vector<int> disturbed;
  if (params.size() != detected.rows()) return disturbed;
  const auto fitted = [&](int vertex) { return params.A(vertex) != 0; };
  for (int vertex = 0; vertex < std::min<int>(params.size(), std::ssize(adjacency)); ++vertex) {
    if (!fitted(vertex)) continue;
    std::vector<double> spreads, amplitudes;
    for (const int neighbour : adjacency[vertex]) {
      if (!fitted(neighbour)) continue;
      spreads.push_back(params.std(neighbour));
      amplitudes.push_back(params.A(neighbour));
    }
    if (spreads.size() < 3) continue;
    if (!(params.std(vertex) <= spread_factor * median(spreads) &&
          params.A(vertex) <= amplitude_factor * median(amplitudes)))
      disturbed.push_back(vertex);
  }
  return disturbed;
}

std::vector<int> Mesh::measured_vertices() const {
  std::vector<bool> unmeasured(detected.rows());
  for (const int vertex : added_by_untangler) unmeasured.at(vertex) = true;
  for (const int vertex : disturbed_fits()) unmeasured[vertex] = true;
  std::vector<int> measured;
  for (int vertex = 0; vertex < detected.rows(); ++vertex)
    if (!unmeasured[vertex]) measured.push_back(vertex);
  return measured;
}

Eigen::VectorXi Mesh::vertex_degree() const {
  Eigen::VectorXi degree = florvane::vertex_degree(triangles);
  degree.conservativeResizeLike(Eigen::VectorXi::Zero(points.rows()));
  return degree;
}

Eigen::VectorXi Mesh::rim() const {
  const Eigen::VectorXi edge = outline(triangles);
  std::vector<int> vertices(boundary.begin(), boundary.end());
  vertices.insert(vertices.end(), edge.begin(), edge.end());
  return path_to_vecXi(sorted_set(std::move(vertices)));
}

void Mesh::get_physical_bounding_box(double scaling, Eigen::Vector2d& min, Eigen::Vector2d& max) const {
  min = scaling * points.leftCols<2>().colwise().minCoeff();
  max = scaling * points.leftCols<2>().colwise().maxCoeff();
}

void Mesh::clear() { *this = Mesh(); }

void Mesh::reset() {
  points = moved;
  solved_vertex.assign(solved_vertex.size(), false);
}

void Mesh::detect_vertices(const Eigen::MatrixXd& V, const DetectionParams& statistics) {
  Mesh mesh;
  if (V.size() > 0) {
    mesh.detected = mesh.moved = mesh.points = V;
    mesh.params = statistics;
    mesh.solved_vertex.assign(V.rows(), false);
    mesh.user_mark.setZero(V.rows());
    mesh.compute_triangulation();
  }
  *this = std::move(mesh);
}

void Mesh::compute_triangulation() {
  if (points.size() == 0) return;
  boundary = loose_convex_hull(moved, hull_factor);
  triangles = constrained_delaunay_triangulation(points, boundary);
  rebuild_connectivity();
}

void Mesh::rebuild_connectivity() {
  adjacency = adjacency_list(triangles);
  adjacency.resize(points.rows());
  generate_vertex_to_tri();
}

void Mesh::generate_vertex_to_tri() {
  vertex_to_tri.assign(points.rows(), {});
  for (int t = 0; t < triangles.rows(); ++t)
    for (const int vertex : triangles.row(t)) vertex_to_tri[vertex].push_back(t);
}

}  // namespace florvane
