#include "florvane/volume/gap_fill.hpp"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <functional>

#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

constexpr double spacing = 10;
constexpr double poisson = 0.49;

/// The displacement of the surface of a half-space of unit modulus and Poisson's ratio `poisson` under a traction
/// along x of exp(-r² / 2w²), by Hankel transforms of its Fourier transform.
Eigen::Vector2d under_gaussian_pull(const Eigen::Vector2d& at, double w, double poisson) {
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

using Displacement = std::function<Eigen::Vector2d(const Eigen::Vector2d&)>;

const Displacement uniform_strain = [](const Eigen::Vector2d& at) {
  return Eigen::Vector2d(0.3 + 0.02 * at.y(), -0.01 * at.x());
};

/// A lattice of `columns` by `rows` about the origin whose markers moved by `field`, with those that `is_gap` picks
/// made up.
Mesh with_gap(const Displacement& field, const std::function<bool(const Eigen::Vector2d&)>& is_gap, int columns = 31,
              int rows = 35) {
  Eigen::MatrixXd rest = test::hexagonal_sites(columns, rows, spacing);
  int middle = 0;
  (rest.rowwise() - rest.colwise().mean()).rowwise().squaredNorm().minCoeff(&middle);
  rest.rowwise() -= rest.row(middle).eval();
  Mesh mesh = test::state_with_points(rest).mesh;
  mesh.points = rest;
  for (int vertex = 0; vertex < rest.rows(); ++vertex) {
    mesh.detected.row(vertex).head<2>() += field(rest.row(vertex).head<2>()).transpose();
    if (is_gap(rest.row(vertex).head<2>().transpose())) mesh.verdicts[vertex] = Verdict::made_up;
  }
  return mesh;
}

/// The sites within `rings` hops of the middle, on a lattice of this spacing.
std::function<bool(const Eigen::Vector2d&)> hexagon(int rings) {
  return [=](const Eigen::Vector2d& at) { return at.norm() < (rings + 0.5) * spacing; };
}

/// The largest distance of the fill from `field` over the sites of `mesh` with no measurement, and the largest
/// displacement there.
std::array<double, 2> fill_error(const Mesh& mesh, const Displacement& field, double poisson) {
  const std::vector<int> sites = unmeasured_sites(mesh);
  const Eigen::MatrixXd filled = fill_unmeasured(mesh, sites, poisson);
  double error = 0, largest = 0;
  for (std::size_t k = 0; k < sites.size(); ++k) {
    const Eigen::Vector2d truth = field(mesh.points.row(sites[k]).head<2>().transpose());
    const double miss = (filled.row(static_cast<Eigen::Index>(k)).transpose() - truth).norm();
    error = std::isnan(miss) ? INFINITY : std::max(error, miss);
    largest = std::max(largest, truth.norm());
  }
  return {error, largest};
}

TEST(GapFill, FollowsThePullOfAnAdhesionUnderTheGap) {
  struct Field {
    const char* name;
    double poisson;
    Displacement displacement;
    /// Over the largest displacement in a gap of one site and of seven. They came out at 0.027 and 0.142 under the
    /// gap, 0.006 and 0.026 beside it at ν = 0.49, 0.028, 0.154, 0.007 and 0.024 at ν = 0.2; with the response at a
    /// cell's own middle doubled at 0.155 and 0.163 under the gap of seven, with ν and 1 - ν swapped at 0.171 under
    /// it and 0.0085 and 0.047 beside it at ν = 0.2, with a reach of three edges at 0.031 under the site.
    std::array<double, 2> largest_error;
  };
  // An adhesion of the width of the lattice's spacing with its peak under the gap, and one beside it, on a gel nearly
  // incompressible and on one whose ratio tells ν from 1 - ν. A thin-plate spline through the markers around missed
  // by 6.4 and 28 % under the gap, 0.8 and 4.4 % beside it, at ν = 0.49.
  const auto pull = [](double poisson, const Eigen::Vector2d& peak) -> Displacement {
    return [=](const Eigen::Vector2d& at) { return under_gaussian_pull(at - peak, spacing, poisson); };
  };
  const Field fields[] = {
      {"uniform strain", 0.49, uniform_strain, {1e-9, 1e-9}},
      {"pull under the gap", 0.49, pull(0.49, {0, 0}), {0.03, 0.15}},
      {"pull beside the gap", 0.49, pull(0.49, {25, 5}), {0.007, 0.03}},
      {"pull under the gap", 0.2, pull(0.2, {0, 0}), {0.03, 0.16}},
      {"pull beside the gap", 0.2, pull(0.2, {25, 5}), {0.008, 0.03}},
  };
  for (const Field& field : fields) {
    for (const int rings : {0, 1}) {
      const Mesh mesh = with_gap(field.displacement, hexagon(rings));
      ASSERT_EQ(std::ssize(unmeasured_sites(mesh)), rings == 0 ? 1 : 7) << field.name;
      const auto [error, largest] = fill_error(mesh, field.displacement, field.poisson);
      EXPECT_LT(error, field.largest_error[rings] * largest) << field.name << " at ν = " << field.poisson << ", ring "
                                                             << rings << ": " << error << " px against " << largest;
    }
  }
}

/// A band of sites `rows` deep and `length` long along the rows, about the middle.
std::function<bool(const Eigen::Vector2d&)> band(int rows, int length) {
  return [=](const Eigen::Vector2d& at) {
    const double row = at.y() / (std::sqrt(0.75) * spacing);
    return row > -0.5 && row < rows - 0.5 && std::abs(at.x()) < length * spacing / 2;
  };
}

/// The root mean square distance, over the sites of `mesh` with no measurement, of their fill in windows from that of
/// each gap solved whole.
double from_whole_fill(const Mesh& mesh) {
  const std::vector<int> sites = unmeasured_sites(mesh);
  const Eigen::MatrixXd in_windows = fill_unmeasured(mesh, sites, poisson);
  const Eigen::MatrixXd whole = fill_unmeasured(mesh, sites, poisson, /*in_windows=*/false);
  return std::sqrt((in_windows - whole).rowwise().squaredNorm().mean());
}

TEST(GapFill, FillsALongBandPieceByPieceAsAWhole) {
  // Longer than a window, so that it is cut: each site is filled once, a uniform strain exactly, and pulls along it
  // as a gap of a few sites is, and as the band filled whole. Against the truth the fill's own error would hide how
  // the windows are cut.
  const auto pulls = [](const Eigen::Vector2d& at) {
    Eigen::Vector2d sum = uniform_strain(at);
    for (const double x : {-230.0, -40.0, 150.0, 320.0})
      sum += under_gaussian_pull(at - Eigen::Vector2d(x, 8), 10, 0.49);
    return sum;
  };
  const struct {
    const char* name;
    Displacement displacement;
    /// Over the largest displacement in the band: the pulls came out at 0.188, at 0.194 with the band as one window.
    double largest_error;
    /// The same of the root mean square distance from the whole's fill: the pulls at 0.0020; in windows of 12
    /// spacings, with margins of 2 or with none, at 0.0027 to 0.0029.
    double largest_from_whole;
  } fields[] = {{"uniform strain", uniform_strain, 1e-9, 1e-12}, {"pulls along the band", pulls, 0.2, 0.0024}};
  for (const auto& field : fields) {
    const Mesh mesh = with_gap(field.displacement, band(3, 72), 84, 21);
    ASSERT_NEAR(std::ssize(unmeasured_sites(mesh)), 3 * 72, 3);
    const auto [error, largest] = fill_error(mesh, field.displacement, 0.49);
    EXPECT_LT(error, field.largest_error * largest) << field.name << ": " << error << " px against " << largest;
    const double from_whole = from_whole_fill(mesh);
    EXPECT_LT(from_whole, field.largest_from_whole * largest) << field.name << ": " << from_whole << " px";
  }
}

TEST(GapFill, TakesInTheMarkersWithinFourEdgesOfTheGap) {
  // The markers from `moved` edges of a gap of seven on moved by a further pixel: those beyond its reach leave its
  // fill as that of a uniform strain, those at its edge move it.
  for (const int moved : {5, 4}) {
    const Displacement field = [&](const Eigen::Vector2d& at) {
      const bool is_moved = at.norm() > (moved + 0.5) * spacing;
      return Eigen::Vector2d(uniform_strain(at) + Eigen::Vector2d(is_moved ? 1 : 0, 0));
    };
    const Mesh mesh = with_gap(field, hexagon(1));
    const double error = fill_error(mesh, uniform_strain, poisson)[0];
    if (moved == 5) {
      EXPECT_LT(error, 1e-9) << "markers moved beyond the reach";
    } else {
      EXPECT_GT(error, 0.05) << "markers moved at the reach";
    }
  }
}

TEST(GapFill, LeavesUnfilledWhatTheMarkersAroundDoNotFix) {
  // Every marker of a small lattice but those named is a speck, so that the gap takes in all of its inside: with no
  // marker, or with too few to fix a uniform traction and the linear terms, its fill would be made up.
  const struct {
    const char* name;
    std::function<bool(const Eigen::Vector2d&)> is_kept;
    bool is_filled;
  } cases[] = {
      {"no marker", [](const Eigen::Vector2d&) { return false; }, false},
      {"two markers",
       [](const Eigen::Vector2d& at) {
         return (at - Eigen::Vector2d(20, 0)).norm() < 1 ||
                (at - Eigen::Vector2d(-15, 3 * std::sqrt(0.75) * spacing)).norm() < 1;
       },
       false},
      {"a row of markers", [](const Eigen::Vector2d& at) { return std::abs(at.y()) < 1; }, false},
      {"markers about one place", [](const Eigen::Vector2d& at) { return (at - Eigen::Vector2d(-30, 0)).norm() < 12; },
       false},
      {"markers around", [](const Eigen::Vector2d& at) { return std::abs(at.norm() - 40) < 6; }, true},
  };
  for (const auto& kind : cases) {
    Mesh mesh = with_gap(uniform_strain, hexagon(0), 13, 15);
    for (int vertex = 0; vertex < mesh.points.rows(); ++vertex)
      if (mesh.is_measured(vertex) && !kind.is_kept(mesh.points.row(vertex).head<2>().transpose()))
        mesh.verdicts[vertex] = Verdict::speck;
    const std::vector<int> sites = unmeasured_sites(mesh);
    const Eigen::MatrixXd filled = fill_unmeasured(mesh, sites, poisson);
    if (kind.is_filled) {
      EXPECT_LT(fill_error(mesh, uniform_strain, poisson)[0], 1e-9) << kind.name;
    } else {
      EXPECT_TRUE(filled.array().isNaN().all()) << kind.name;
    }
  }
}

}  // namespace
}  // namespace florvane
