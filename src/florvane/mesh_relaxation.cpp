// Estimates of where the markers sit on the undeformed substrate.

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <stdexcept>

#include "florvane/Mesh.hpp"
#include "florvane/planar/laplace_energy.hpp"
#include "florvane/planar/lloyd_relaxation.hpp"
#include "florvane/planar/measures.hpp"

namespace florvane {
namespace {

/// The vertices that are well balanced already, or that the user has dragged to where they belong.
std::vector<int> trusted_vertices(const Mesh& mesh) {
  const Eigen::VectorXd energy = laplace_energy(mesh.moved, mesh.triangles);
  const double low_energy = 0.6 * energy.mean();
  std::vector<int> trusted;
  for (int vertex = 0; vertex < mesh.moved.rows(); ++vertex) {
    const bool dragged = (mesh.moved.row(vertex) - mesh.detected.row(vertex)).squaredNorm() > 1;
    if (dragged || (energy(vertex) < low_energy && mesh.is_regular(vertex))) trusted.push_back(vertex);
  }
  return trusted;
}

}  // namespace

Eigen::MatrixXd Mesh::fixed_rest_positions(const Eigen::VectorXi& fixed) const {
  Eigen::MatrixXd rest = detected(fixed, Eigen::all);
  std::vector<bool> is_fixed(detected.rows());
  for (const int vertex : fixed) is_fixed.at(vertex) = true;
  // A marker that light beside its own drags lies within a few errors of its fit of where it is: a marker's place,
  // which sets where the rings rest as a measured one's does. So does one of a stretch whose places are off, which
  // is judged after relaxation, and would otherwise move the rest of the rings that it judges.
  const auto placed = [&](int vertex) {
    return is_measured(vertex) || verdicts.at(vertex) == Verdict::dragged || verdicts.at(vertex) == Verdict::place_off;
  };
  const std::function<bool(int)> trusted = [&](int vertex) { return placed(vertex) && is_fixed[vertex]; };
  const std::function<bool(int)> measured_at = [&](int vertex) { return placed(vertex); };
  // The rim has odd triangles, whose rhombi are no cells of the lattice.
  const double spacing = median_edge_length(detected, triangles);
  const auto is_cell = [&](std::initializer_list<int> loop) {
    for (auto corner = loop.begin(); corner != loop.end(); ++corner) {
      const int next = corner + 1 == loop.end() ? *loop.begin() : *(corner + 1);
      if (std::abs((detected.row(*corner) - detected.row(next)).norm() / spacing - 1) > 0.25) return false;
    }
    return true;
  };

  for (Eigen::Index k = 0; k < fixed.size(); ++k) {
    const int vertex = fixed(k);
    if (placed(vertex) || vertex >= std::ssize(vertex_to_tri)) continue;
    // The undisplaced lattice puts the fourth corner of each rhombus where the other three say. Rhombi within the
    // outer rings come first; where there are none, as for a marker of the inner ring with unmeasured neighbours
    // beside it, the measured markers just inside, which move little, place it far better than its own position,
    // which is a speck's or a guess.
    for (const auto& may_serve : {trusted, measured_at}) {
      Eigen::RowVector3d sum = Eigen::RowVector3d::Zero();
      int count = 0;
      for (const auto& [a, b, opposite] : rhombi(vertex)) {
        if (!may_serve(a) || !may_serve(b) || !may_serve(opposite) || !is_cell({a, opposite, b})) continue;
        sum += detected.row(a) + detected.row(b) - detected.row(opposite);
        ++count;
      }
      if (count == 0) continue;
      rest.row(k) = sum / count;
      break;
    }
  }
  return rest;
}

std::vector<int> Mesh::free_vertices(const Eigen::VectorXi& fixed) const {
  std::vector<bool> is_fixed(points.rows());
  for (const int vertex : fixed) is_fixed.at(vertex) = true;
  std::vector<int> free;
  // Points that no triangulation has reached yet have no neighbours.
  for (int vertex = 0; vertex < std::min<int>(points.rows(), std::ssize(adjacency)); ++vertex)
    if (!is_fixed[vertex] && is_regular(vertex)) free.push_back(vertex);
  return free;
}

void Mesh::final_relax(const Eigen::VectorXi& fixed) {
  const std::vector<int> free = free_vertices(fixed);
  const int count = static_cast<int>(free.size());
  if (count == 0) return;
  std::vector<int> unknown(points.rows(), -1);
  for (int i = 0; i < count; ++i) unknown[free[i]] = i;

  std::vector<Eigen::Triplet<double>> entries;
  Eigen::MatrixXd pull_of_fixed = Eigen::MatrixXd::Zero(count, 2);
  for (int i = 0; i < count; ++i) {
    entries.emplace_back(i, i, adjacency[free[i]].size());
    for (const int neighbour : adjacency[free[i]]) {
      if (unknown[neighbour] >= 0) {
        entries.emplace_back(i, unknown[neighbour], -1);
      } else {
        pull_of_fixed.row(i) += points.row(neighbour).head<2>();
      }
    }
  }
  Eigen::SparseMatrix<double> laplacian(count, count);
  laplacian.setFromTriplets(entries.begin(), entries.end());

  const Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> factors(laplacian);
  if (factors.info() != Eigen::Success) throw std::runtime_error("Cannot relax a lattice that nothing holds in place");
  const Eigen::MatrixXd balanced = factors.solve(pull_of_fixed);
  points(free, Eigen::seqN(0, 2)) = balanced;
}

void Mesh::relax_with_lloyd(int iterations, const Eigen::MatrixXd& domain_vertices,
                            const Eigen::MatrixXi& domain_triangles, bool fix_regular) {
  points = moved;
  if (points.size() == 0) return;
  compute_triangulation();
  std::vector<int> fixed = fix_regular ? trusted_vertices(*this) : std::vector<int>();
  fixed.insert(fixed.end(), boundary.begin(), boundary.end());
  lloyd_relaxation(points, fixed, iterations, domain_vertices, domain_triangles);
  compute_triangulation();
}

}  // namespace florvane
