#include "florvane/volume/gap_fill.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <functional>

#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

constexpr double poisson = 0.49;
constexpr double spacing = 10;

/// The displacement of the surface of a half-space of unit modulus under a traction along x of exp(-r² / 2w²), by
/// Hankel transforms of its Fourier transform.
Eigen::Vector2d under_gaussian_pull(const Eigen::Vector2d& at, double w) {
  const double r = at.norm(), theta = std::atan2(at.y(), at.x());
  constexpr double step = 1e-3;
  double along = 0, turned = 0;
  for (double k = step / 2; k < 8 / w; k += step) {
    const double weight = std::exp(-k * k * w * w / 2) * step;
    along += weight * ((1 - poisson / 2) * jn(0, k * r) + poisson / 2 * jn(2, k * r) * std::cos(2 * theta));
    turned += weight * poisson / 2 * jn(2, k * r) * std::sin(2 * theta);
  }
  return 2 * (1 + poisson) * w * w * Eigen::Vector2d(along, turned);
}

struct Field {
  const char* name;
  std::function<Eigen::Vector2d(const Eigen::Vector2d&)> displacement;
  std::array<double, 2> largest_error;  ///< Over the largest displacement in a gap of one site and of seven.
};

/// A lattice about the origin whose markers moved by `field`, with the sites within `rings` of the middle left out.
Mesh with_gap(const Field& field, int rings) {
  Eigen::MatrixXd rest = test::hexagonal_sites(31, 35, spacing);
  int middle = 0;
  (rest.rowwise() - rest.colwise().mean()).rowwise().squaredNorm().minCoeff(&middle);
  rest.rowwise() -= rest.row(middle).eval();
  Mesh mesh = test::state_with_points(rest).mesh;
  mesh.points = rest;
  for (int vertex = 0; vertex < rest.rows(); ++vertex) {
    mesh.detected.row(vertex).head<2>() += field.displacement(rest.row(vertex).head<2>()).transpose();
    // Within `rings` hops of the middle, on a lattice of unit spacing.
    if (rest.row(vertex).norm() < (rings + 0.5) * spacing) mesh.verdicts[vertex] = Verdict::made_up;
  }
  return mesh;
}

TEST(GapFill, FollowsThePullOfAnAdhesionUnderTheGap) {
  const Field fields[] = {
      {"uniform strain",
       [](const Eigen::Vector2d& at) { return Eigen::Vector2d(0.3 + 0.02 * at.y(), -0.01 * at.x()); },
       {1e-9, 1e-9}},
      // An adhesion of the width of the lattice's spacing with its peak under the gap, and one beside it. A thin-plate
      // spline through the markers around missed by 6.4 and 28 % under the gap, 0.8 and 4.4 % beside it.
      {"pull under the gap", [](const Eigen::Vector2d& at) { return under_gaussian_pull(at, spacing); }, {0.04, 0.18}},
      {"pull beside the gap",
       [](const Eigen::Vector2d& at) { return under_gaussian_pull(at - Eigen::Vector2d(25, 5), spacing); },
       {0.007, 0.035}},
  };
  for (const Field& field : fields) {
    for (const int rings : {0, 1}) {
      const Mesh mesh = with_gap(field, rings);
      const std::vector<int> sites = unmeasured_sites(mesh);
      ASSERT_EQ(std::ssize(sites), rings == 0 ? 1 : 7) << field.name;
      const Eigen::MatrixXd filled = fill_unmeasured(mesh, sites, poisson);
      double error = 0, largest = 0;
      for (std::size_t k = 0; k < sites.size(); ++k) {
        const Eigen::Vector2d truth = field.displacement(mesh.points.row(sites[k]).head<2>().transpose());
        error = std::max(error, (filled.row(static_cast<Eigen::Index>(k)).transpose() - truth).norm());
        largest = std::max(largest, truth.norm());
      }
      EXPECT_LT(error, field.largest_error[rings] * largest)
          << field.name << ", " << sites.size() << " sites: " << error << " px against " << largest;
    }
  }
}

TEST(GapFill, LeavesASiteWithNoMeasurementNearUnfilled) {
  Mesh mesh = with_gap({"none", [](const Eigen::Vector2d&) { return Eigen::Vector2d(0.1, 0); }, 0}, 1);
  for (auto& verdict : mesh.verdicts)
    if (verdict == Verdict::measured) verdict = Verdict::speck;
  const std::vector<int> sites = unmeasured_sites(mesh);
  EXPECT_TRUE(fill_unmeasured(mesh, sites, poisson).array().isNaN().all());
}

}  // namespace
}  // namespace florvane
