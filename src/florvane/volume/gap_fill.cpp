// The displacements of the gel at lattice sites that carry no measurement.

#include "florvane/volume/gap_fill.hpp"

#include <tbb/parallel_for.h>
#include <Eigen/QR>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "florvane/planar/measures.hpp"

namespace florvane {
namespace {

// The measurements behind these stand in docs/validation.md, "The displacement at unmeasured sites".

/// Edges from the sites of a gap within which the measured markers, and the traction under them, enter its fill: with
/// six, the fills of gaps at the peak of a pull came out the same, with three worse.
constexpr int fill_reach = 4;
/// Weight of the roughness of the traction against the misfit of the measurements, over the largest response of the
/// gel to a traction: small enough that the fill reproduces the measurements well within their noise.
constexpr double fill_roughness_weight = 1e-3;
/// Rings of the quadrature over the cell of a site.
constexpr int cell_rings = 6;

/// A disc with the area of the cell of a site of the lattice, by points and their weights.
struct Cell {
  double radius = 0;
  std::vector<Eigen::Vector2d> offsets;
  std::vector<double> weights;
};

Cell cell_of(double spacing) {
  const double area = std::sqrt(3.0) / 2 * spacing * spacing;
  Cell cell{std::sqrt(area / std::numbers::pi), {}, {}};
  for (int ring = 0; ring < cell_rings; ++ring) {
    const double radius = cell.radius * std::sqrt((ring + 0.5) / cell_rings);
    const int count = 6 * (ring + 1);
    for (int k = 0; k < count; ++k) {
      const double angle = 2 * std::numbers::pi * (k + 0.5 * ring) / count;
      cell.offsets.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
      cell.weights.push_back(area / cell_rings / count);
    }
  }
  return cell;
}

/// The tangential displacement of the surface of a half-space of unit Young's modulus at `offset` from a unit
/// tangential point force.
Eigen::Matrix2d point_response(const Eigen::Vector2d& offset, double poisson) {
  const double r = offset.norm();
  return (1 + poisson) / std::numbers::pi *
         ((1 - poisson) / r * Eigen::Matrix2d::Identity() + poisson * offset * offset.transpose() / (r * r * r));
}

/// The same at `offset` from the middle of a cell under a unit traction; at the middle itself, exactly.
Eigen::Matrix2d cell_response(const Eigen::Vector2d& offset, const Cell& cell, double poisson) {
  if (offset.norm() < 1e-9 * cell.radius)
    return (1 + poisson) * (2 - poisson) * cell.radius * Eigen::Matrix2d::Identity();
  Eigen::Matrix2d sum = Eigen::Matrix2d::Zero();
  for (std::size_t k = 0; k < cell.offsets.size(); ++k)
    sum += cell.weights[k] * point_response(offset - cell.offsets[k], poisson);
  return sum;
}

/// The largest singular value of `matrix`, by power iteration on its Gram matrix until the estimate settles to a part
/// in ten billion, as a decomposition of a matrix of a thousand columns costs seconds.
double largest_singular_value(const Eigen::MatrixXd& matrix) {
  constexpr int most_iterations = 1000;
  constexpr double settled = 1e-10;
  Eigen::VectorXd direction = Eigen::VectorXd::Ones(matrix.cols()).normalized();
  double estimate = 0;
  for (int iteration = 0; iteration < most_iterations; ++iteration) {
    const Eigen::VectorXd image = matrix.transpose() * (matrix * direction);
    const double next = std::sqrt(image.norm());
    if (!(next > 0)) return 0;
    direction = image / image.norm();
    const bool is_settled = std::abs(next - estimate) <= settled * next;
    estimate = next;
    if (is_settled) break;
  }
  return estimate;
}

/// The sites joined to `seeds` by at most `hops` edges, the seeds first.
std::vector<int> within_hops(const Mesh& mesh, const std::vector<int>& seeds, int hops) {
  std::vector<int> found = seeds;
  std::vector<int> depth(mesh.adjacency.size(), -1);
  for (const int seed : seeds) depth[seed] = 0;
  for (std::size_t next = 0; next < found.size(); ++next) {
    if (depth[found[next]] == hops) continue;
    for (const int neighbour : mesh.adjacency[found[next]])
      if (depth[neighbour] < 0) depth[neighbour] = depth[found[next]] + 1, found.push_back(neighbour);
  }
  return found;
}

/// The sites of `sites` joined by edges among themselves.
std::vector<std::vector<int>> groups_of(const Mesh& mesh, const std::vector<int>& sites) {
  std::vector<bool> is_site(mesh.adjacency.size()), seen(mesh.adjacency.size());
  for (const int site : sites) is_site[site] = true;
  std::vector<std::vector<int>> groups;
  for (const int start : sites) {
    if (seen[start]) continue;
    std::vector<int> group{start};
    seen[start] = true;
    for (std::size_t next = 0; next < group.size(); ++next)
      for (const int neighbour : mesh.adjacency[group[next]])
        if (is_site[neighbour] && !seen[neighbour]) seen[neighbour] = true, group.push_back(neighbour);
    groups.push_back(std::move(group));
  }
  return groups;
}

/// The fill of one group of sites, one row each.
Eigen::MatrixXd fill_group(const Mesh& mesh, const std::vector<int>& group, const Eigen::MatrixXd& moved_by,
                           const Cell& cell, double spacing, double poisson) {
  const std::vector<int> region = within_hops(mesh, group, fill_reach);
  std::vector<int> data;
  for (const int vertex : region)
    if (mesh.is_measured(vertex) && moved_by.row(vertex).head<2>().allFinite()) data.push_back(vertex);
  if (data.empty()) return Eigen::MatrixXd::Constant(std::ssize(group), 2, std::nan(""));

  const auto rest = [&](int vertex) -> Eigen::Vector2d { return mesh.points.row(vertex).head<2>().transpose(); };
  Eigen::Vector2d middle = Eigen::Vector2d::Zero();
  for (const int site : group) middle += rest(site);
  middle /= static_cast<double>(group.size());
  const auto n = std::ssize(region);
  // The response of the gel at each of `at` to the traction under each site of the region, then a displacement that
  // varies linearly about the middle of the group.
  const auto model = [&](const std::vector<int>& at) {
    Eigen::MatrixXd rows = Eigen::MatrixXd::Zero(2 * std::ssize(at), 2 * n + 6);
    tbb::parallel_for(Eigen::Index{0}, std::ssize(at), [&](Eigen::Index i) {
      for (Eigen::Index j = 0; j < n; ++j)
        rows.block<2, 2>(2 * i, 2 * j) = cell_response(rest(at[i]) - rest(region[j]), cell, poisson);
      const Eigen::Vector2d from = (rest(at[i]) - middle) / (3 * spacing);
      for (int axis = 0; axis < 2; ++axis) {
        rows(2 * i + axis, 2 * n + axis) = 1;
        rows(2 * i + axis, 2 * n + 2 + axis) = from.x();
        rows(2 * i + axis, 2 * n + 4 + axis) = from.y();
      }
    });
    return rows;
  };
  const Eigen::MatrixXd fit = model(data);
  Eigen::VectorXd measured(2 * std::ssize(data));
  for (Eigen::Index i = 0; i < std::ssize(data); ++i) measured.segment<2>(2 * i) = moved_by.row(data[i]).head<2>();

  // The roughness of the traction: the square of the graph Laplacian of the region, so that a traction varying
  // linearly across the sites costs nothing.
  std::vector<int> index_of(mesh.adjacency.size(), -1);
  for (Eigen::Index j = 0; j < n; ++j) index_of[region[j]] = static_cast<int>(j);
  Eigen::MatrixXd laplacian = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (const int neighbour : mesh.adjacency[region[j]])
      if (index_of[neighbour] >= 0) laplacian(j, j) += 1, laplacian(j, index_of[neighbour]) -= 1;
  const Eigen::MatrixXd bending = laplacian * laplacian;
  const double weight = fill_roughness_weight * largest_singular_value(fit.leftCols(2 * n));

  Eigen::MatrixXd system = Eigen::MatrixXd::Zero(fit.rows() + 2 * n, fit.cols());
  system.topRows(fit.rows()) = fit;
  for (Eigen::Index a = 0; a < n; ++a)
    for (Eigen::Index b = 0; b < n; ++b)
      for (int axis = 0; axis < 2; ++axis) system(fit.rows() + 2 * a + axis, 2 * b + axis) = weight * bending(a, b);
  Eigen::VectorXd target = Eigen::VectorXd::Zero(system.rows());
  target.head(measured.size()) = measured;
  // The roughness' rows give the system full rank, so the blocked decomposition serves, four times as fast as one
  // that pivots its columns.
  const Eigen::VectorXd solution = system.householderQr().solve(target);
  return (model(group) * solution).reshaped(2, std::ssize(group)).transpose();
}

}  // namespace

std::vector<int> unmeasured_sites(const Mesh& mesh) {
  std::vector<int> sites;
  for (int vertex = 0; vertex < std::min<int>(mesh.points.rows(), std::ssize(mesh.adjacency)); ++vertex)
    if (!mesh.is_measured(vertex) && mesh.is_regular(vertex)) sites.push_back(vertex);
  return sites;
}

Eigen::MatrixXd fill_unmeasured(const Mesh& mesh, const std::vector<int>& sites, double poisson) {
  Eigen::MatrixXd filled = Eigen::MatrixXd::Constant(std::ssize(sites), 2, std::nan(""));
  if (sites.empty()) return filled;
  const double spacing = median_edge_length(mesh.points, mesh.triangles);
  if (!(spacing > 0)) return filled;
  const Cell cell = cell_of(spacing);
  const Eigen::MatrixXd moved_by = mesh.displacement();
  std::vector<int> row_of(mesh.adjacency.size(), -1);
  for (Eigen::Index k = 0; k < std::ssize(sites); ++k) row_of[sites[k]] = static_cast<int>(k);
  for (const std::vector<int>& group : groups_of(mesh, sites)) {
    const Eigen::MatrixXd fill = fill_group(mesh, group, moved_by, cell, spacing, poisson);
    for (Eigen::Index k = 0; k < std::ssize(group); ++k) filled.row(row_of[group[k]]) = fill.row(k);
  }
  return filled;
}

}  // namespace florvane
