// Edits of the point mesh, which keep its per-point arrays in step and renumber the lists that name vertices.

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "florvane/Mesh.hpp"
#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/untangler/points_untangler.hpp"

namespace florvane {
namespace {

/// The indices below `count` that are not `erased`, ascending.
std::vector<int> survivors(Eigen::Index count, const std::vector<int>& erased) {
  std::vector<int> kept(count);
  std::iota(kept.begin(), kept.end(), 0);
  for (const int index : erased) kept.at(index) = -1;
  std::erase(kept, -1);
  return kept;
}

template <class Matrix>
void erase_rows(Matrix& matrix, const std::vector<int>& rows) {
  matrix = matrix(survivors(matrix.rows(), rows), Eigen::all).eval();
}

template <class Matrix>
void append_rows(Matrix& matrix, const Matrix& rows) {
  if (rows.size() == 0) return;
  matrix.conservativeResize(matrix.rows() + rows.rows(), rows.cols());
  matrix.bottomRows(rows.rows()) = rows;
}

Eigen::MatrixXi translated(const Eigen::MatrixXi& indices, const std::vector<int>& map) {
  return indices.unaryExpr([&](int index) { return map.at(index); });
}

/// Rewrites rows of vertex indices, and drops those that name a vertex whose new index is -1.
template <class Matrix>
void renumber_rows(Matrix& rows, const std::vector<int>& new_index) {
  rows = translated(rows, new_index);
  std::vector<int> orphaned;
  for (int row = 0; row < rows.rows(); ++row)
    if (rows.row(row).minCoeff() < 0) orphaned.push_back(row);
  erase_rows(rows, orphaned);
}

/// Leaves `points` and the triangles as they are. Nobody measured where the new points are.
void append_vertices(Mesh& mesh, const Eigen::MatrixXd& positions) {
  const int count = static_cast<int>(mesh.detected.rows() + positions.rows());
  mesh.verdicts.resize(mesh.detected.rows(), Verdict::measured);
  mesh.verdicts.resize(count, Verdict::made_up);
  if (mesh.params.size() == mesh.detected.rows()) mesh.params.conservative_resize(count);
  append_rows(mesh.detected, positions);
  append_rows(mesh.moved, positions);
  mesh.solved_vertex.resize(count, false);
  mesh.user_mark.conservativeResizeLike(Eigen::VectorXi::Zero(count));
}

void erase_vertices(Mesh& mesh, const std::vector<int>& vertices) {
  const std::vector<int> kept = survivors(mesh.detected.rows(), vertices);
  std::vector<int> new_index(mesh.detected.rows(), -1);
  std::vector<bool> solved;
  std::vector<Verdict> verdicts;
  for (const int vertex : kept) {
    new_index[vertex] = static_cast<int>(solved.size());
    solved.push_back(mesh.solved_vertex[vertex]);
    verdicts.push_back(mesh.verdicts.at(vertex));
  }
  mesh.solved_vertex = std::move(solved);
  mesh.verdicts = std::move(verdicts);
  if (mesh.params.size() > 0) mesh.params.remap(path_to_vecXi(kept));
  for (Eigen::MatrixXd* positions : {&mesh.detected, &mesh.moved, &mesh.points}) erase_rows(*positions, vertices);
  erase_rows(mesh.user_mark, vertices);

  renumber_rows(mesh.boundary, new_index);
  renumber_rows(mesh.triangles, new_index);
  mesh.rebuild_connectivity();
}

/// The made-up point whose site `position` lies at: the nearest made-up point, if `position` lies within half a spacing
/// of the lattice from it. -1 if there is none.
int made_up_point_at(const Mesh& mesh, const Eigen::VectorXi& made_up, const Eigen::Vector3d& position) {
  if (made_up.size() == 0 || mesh.detected.rows() < 2) return -1;
  int nearest = 0;
  const double distance = std::sqrt(
      (mesh.detected(made_up, Eigen::all).rowwise() - position.transpose()).rowwise().squaredNorm().minCoeff(&nearest));
  const int guess = made_up(nearest);
  // The lattice may be gone, as when it was discarded; the point's nearest neighbour is then a spacing away.
  double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) {
    Eigen::VectorXd to_others = (mesh.detected.rowwise() - mesh.detected.row(guess)).rowwise().norm();
    to_others(guess) = std::numeric_limits<double>::infinity();
    spacing = to_others.minCoeff();
  }
  return distance < spacing / 2 ? guess : -1;
}

/// The points that the user added: measured, but without a fit. Without any fit there was no detection to tell them
/// by, and none is.
std::vector<bool> placed_by_hand(const Mesh& mesh) {
  std::vector<bool> by_hand(mesh.detected.rows(), false);
  const DetectionParams& fits = mesh.params;
  if (fits.size() != mesh.detected.rows() || (fits.A.array() == 0).all()) return by_hand;
  for (int vertex = 0; vertex < fits.size(); ++vertex)
    by_hand[vertex] = mesh.is_measured(vertex) && fits.A(vertex) == 0 && fits.RSS(vertex) == 0;
  return by_hand;
}

/// Throws if a marker that was found with a fit is `dropped` for a point added by hand within half a spacing of it,
/// which took its site.
void require_no_marker_taken_by_hand(const Mesh& mesh, const std::vector<bool>& by_hand,
                                     const std::vector<int>& dropped, const Eigen::MatrixXi& lattice,
                                     const Eigen::MatrixXd& made_up) {
  if (std::ranges::none_of(by_hand, [](bool is) { return is; })) return;
  Eigen::MatrixXd positions(mesh.moved.rows() + made_up.rows(), 3);
  positions << mesh.moved, made_up;
  const double spacing = median_edge_length(positions, lattice);
  for (const int marker : dropped) {
    if (by_hand[marker] || !mesh.is_measured(marker) || mesh.params.A(marker) == 0) continue;
    for (int vertex = 0; vertex < std::ssize(by_hand); ++vertex) {
      if (!by_hand[vertex] || (mesh.moved.row(vertex) - mesh.moved.row(marker)).norm() >= spacing / 2) continue;
      throw std::runtime_error(fmt::format(
          "The point added by hand near ({:.1f}, {:.1f}) stands on the site of the marker found at ({:.1f}, {:.1f}), "
          "which the meshing would drop for it: delete one of the two",
          mesh.moved(vertex, 0), mesh.moved(vertex, 1), mesh.moved(marker, 0), mesh.moved(marker, 1)));
    }
  }
}

}  // namespace

void Mesh::add_vertex(const Eigen::Vector3d& position, bool reset_after) {
  const auto is_there = [&](const auto& marker) { return marker == position.transpose(); };
  if (std::any_of(detected.rowwise().begin(), detected.rowwise().end(), is_there)) return;
  // Else the next untangling would find two points at one site, and keep one of them.
  if (const int guess = made_up_point_at(*this, made_up_vertices(), position); guess >= 0)
    erase_vertices(*this, {guess});
  append_vertices(*this, position.transpose());
  // The user saw a marker there.
  verdicts.back() = Verdict::measured;
  if (!reset_after) return;
  reset();
  rebuild_connectivity();
}

void Mesh::delete_vertex(int index, bool reset_after) {
  if (reset_after) reset();
  erase_vertices(*this, {index});
}

void Mesh::local_update(const std::vector<int>& vertex_map, int index, const Eigen::MatrixXi& local_tris) {
  append_rows(triangles, translated(local_tris, vertex_map));
  erase_vertices(*this, {index});
}

void Mesh::local_update(const std::vector<int>& vertex_map, const Eigen::MatrixXd& new_positions,
                        const Eigen::MatrixXi& local_tris, const std::vector<int>& old_tris) {
  update_triangles_from_split(old_tris, translated(local_tris, vertex_map), {});
  points(vertex_map, Eigen::all) = new_positions;
}

void Mesh::update_triangles_from_split(const std::vector<int>& old_tris, const Eigen::MatrixXi& first_tris,
                                       const Eigen::MatrixXi& second_tris) {
  erase_rows(triangles, old_tris);
  append_rows(triangles, first_tris);
  append_rows(triangles, second_tris);
  rebuild_connectivity();
}

void Mesh::mark_vertex_as_solved(const std::vector<int>& vertices) {
  for (const int vertex : vertices) solved_vertex.at(vertex) = true;
}

bool Mesh::untangle() {
  Eigen::MatrixXi lattice;
  std::vector<int> dropped;
  Eigen::MatrixXd made_up;
  PointsUntangler::pointsUntangler(moved, lattice, dropped, made_up);
  if (lattice.rows() == 0) throw std::runtime_error("Untangling needs at least 3 points that are not on one line");
  const std::vector<bool> by_hand = placed_by_hand(*this);
  require_no_marker_taken_by_hand(*this, by_hand, dropped, lattice, made_up);
  for (const int vertex : dropped) {
    if (!by_hand[vertex]) continue;
    throw std::runtime_error(fmt::format(
        "The point added by hand near ({:.1f}, {:.1f}) takes no site of the lattice that the markers around it make, "
        "as it lies between sites or on one that another point holds, and the meshing would drop it: move it onto the "
        "marker that you made out, or delete it",
        moved(vertex, 0), moved(vertex, 1)));
  }

  deleted_by_untangler = moved(dropped, Eigen::all).colwise().reverse();
  append_vertices(*this, made_up);
  triangles = std::move(lattice);
  user_mark.setZero();
  reset();
  erase_vertices(*this, dropped);
  judge_markers();
  return made_up.rows() > 0 || !dropped.empty();
}

}  // namespace florvane
