/*
 * Spreads points evenly over a triangle surface with Lloyd's method, using a dense random cloud in
 * place of exact Voronoi cells. The cloud is drawn once, and its first points are the starting
 * sites. Each step gives every cloud point to its nearest site, then moves the sites to the
 * surface points nearest the means of their shares. Normals come last, from the triangle nearest
 * each final site.
 */
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "geometry/TriangleTree.hpp"
#include "orbenta/mesh/surface_utils.hpp"

namespace orbenta {
namespace {

using Points = std::vector<Eigen::Vector3d>;

/// Each Voronoi cell is stood in for by about this many points of the surface.
constexpr int points_per_cell = 64;

/// Twice the area of a triangle, along its normal.
Eigen::Vector3d area_vector(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int f) {
  const Eigen::Vector3d u = V.row(F(f, 1)) - V.row(F(f, 0));
  const Eigen::Vector3d v = V.row(F(f, 2)) - V.row(F(f, 0));
  return u.cross(v);
}

Points random_points(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, std::size_t count) {
  std::vector<double> areas(F.rows());
  // Doubled areas serve as weights because only their ratios count. A triangle of no area is not
  // drawn.
  for (int f = 0; f < F.rows(); ++f) areas[f] = area_vector(V, F, f).norm();
  // The default seed makes the cloud the same on each run.
  std::mt19937 random;
  std::discrete_distribution<int> triangle(areas.begin(), areas.end());
  std::uniform_real_distribution<double> unit;
  Points points(count);
  for (Eigen::Vector3d& point : points) {
    const int f = triangle(random);
    // The part of the triangle within r of corner 0 grows with the square of r, and the root makes
    // up for that. Without it, half of the points would fall within r < 0.5, which is only a
    // quarter of the area.
    const double r = std::sqrt(unit(random));
    const double t = unit(random);
    point = (1 - r) * V.row(F(f, 0)) + r * (1 - t) * V.row(F(f, 1)) + r * t * V.row(F(f, 2));
  }
  return points;
}

/// `sites` are sorted along `axis`, so the search spreads from the point until that coordinate alone is too far off.
int nearest_site(const Points& sites, int axis, const Eigen::Vector3d& point) {
  const auto along = [axis](const Eigen::Vector3d& p) { return p[axis]; };
  const int start = static_cast<int>(std::ranges::lower_bound(sites, point[axis], {}, along) - sites.begin());
  // Site 0 merely gives a first bound, so `sites` must not be empty.
  int nearest = 0;
  double best = (sites[0] - point).squaredNorm();
  for (const int step : {1, -1}) {
    for (int i = step > 0 ? start : start - 1; i >= 0 && i < std::ssize(sites); i += step) {
      // The gap along the axis is never more than the full distance, and it does not shrink
      // further out. If `best` is 4, a site 2 away along the axis ends this direction.
      if (std::pow(sites[i][axis] - point[axis], 2) >= best) break;
      if (const double distance = (sites[i] - point).squaredNorm(); distance < best) {
        best = distance;
        nearest = i;
      }
    }
  }
  return nearest;
}

void lloyd_step(const Points& surface_points, const geometry::TriangleTree& surface, int axis, Points& sites) {
  // The step before has moved the sites, so they are sorted again for nearest_site. Their order is
  // therefore not stable between steps.
  std::ranges::sort(sites, {}, [axis](const Eigen::Vector3d& p) { return p[axis]; });
  Points sums(sites.size(), Eigen::Vector3d::Zero());
  std::vector<int> counts(sites.size(), 0);
  for (const Eigen::Vector3d& point : surface_points) {
    const int site = nearest_site(sites, axis, point);
    sums[site] += point;
    ++counts[site];
  }
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // A site without points stays put, which avoids a division by zero. The mean of points on a
    // curved surface lies off it, so it is brought back to the surface.
    if (counts[i] > 0) sites[i] = surface.nearest(sums[i] / counts[i]).point;
  }
}

}  // namespace

SurfaceSamples sample_surface(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int n_samples, int lloyd_iterations,
                              int newton_iterations) {
  const geometry::TriangleTree surface(V, F);
  if (surface.empty()) throw std::invalid_argument("[sample_surface] The surface has no area.");
  // Sites spread out most along the longest side of the bounding box, which lets nearest_site stop
  // early.
  int longest_axis = 0;
  (V.colwise().maxCoeff() - V.colwise().minCoeff()).maxCoeff(&longest_axis);

  const Points dense = random_points(V, F, static_cast<std::size_t>(n_samples) * points_per_cell);
  // The points of the cloud are drawn independently, so the first `n_samples` are a random sample
  // too.
  Points sites(dense.begin(), dense.begin() + n_samples);
  // Both counts run the same step, so 10 and 5 make 15 steps; a negative count adds none.
  const int n_steps = std::max(lloyd_iterations, 0) + std::max(newton_iterations, 0);
  for (int step = 0; step < n_steps; ++step) lloyd_step(dense, surface, longest_axis, sites);

  SurfaceSamples samples{Eigen::MatrixXd(n_samples, 3), Eigen::MatrixXd(n_samples, 3)};
  for (int i = 0; i < n_samples; ++i) {
    samples.points.row(i) = sites[i];
    samples.normals.row(i) = area_vector(V, F, surface.nearest(sites[i]).triangle).normalized();
  }
  return samples;
}

}  // namespace orbenta
