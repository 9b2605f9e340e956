#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <string>

#include "florvane/judgements/optics.hpp"
#include "support/lattices.hpp"

namespace florvane {
namespace {

using test::make_lattice;
using test::state_with_points;

/// The relaxed lattice of these points.
State relaxed(const Eigen::MatrixXd& points) {
  State state = state_with_points(points);
  state.untangle();
  state.final_relax();
  return state;
}

/// The refusal of a seam, or "" where there is none.
std::string seam_refusal(const State& state) {
  try {
    require_no_seam(state.mesh, state.measurable_markers());
  } catch (const std::runtime_error& refusal) {
    return refusal.what();
  }
  return "";
}

TEST(Seams, ASmoothPullPassesWhereverTheLatticeIsTurned) {
  // The strongest pull of the images with known answers, under the noise of detection in a dim image (0.05 px).
  for (const unsigned seed : {0U, 1U, 2U, 3U}) {
    const State state = relaxed(make_lattice({.jitter = 0.005, .pull = 0.9}, seed).points);
    EXPECT_EQ(seam_refusal(state), "") << "seed " << seed;
  }
}

TEST(Seams, ATileStitchedOutOfRegisterIsRefusedNamingTheLineAndTheJump) {
  struct Case {
    int axis;       // 0: the tiles meet along a column, 1: along a row
    double place;   // of the line, pixels
    double dx, dy;  // how far the far tile shows the gel moved
  } cases[] = {{0, 25, 0.5, 0},  {0, -90, 0, 0.4},     {1, -60, 1, 1},      {1, 100, -2, 0},
               {0, 80, 0, -0.5}, {0, -10, 0.25, 0.25}, {1, 30, 0.25, -0.25}};
  for (const auto& [axis, place, dx, dy] : cases) {
    const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.9}, 5);
    Eigen::MatrixXd points = lattice.points;
    for (auto point : points.rowwise())
      if (point(axis) > place) point.head<2>() += Eigen::RowVector2d(dx, dy);
    const std::string refusal = seam_refusal(relaxed(points));
    const std::string line = axis == 0 ? "column x" : "row y";
    std::smatch found;
    ASSERT_TRUE(std::regex_search(refusal, found,
                                  std::regex(R"(jumps by \((-?[0-9.]+), (-?[0-9.]+)\) pixels across the )" + line +
                                             R"( = (-?[0-9]+), all along it)")))
        << refusal;
    EXPECT_NEAR(std::stod(found[3]), place, test::Lattice::spacing / 2) << refusal;
    // The strong pull leaves a little of itself in the jump, which is found within a sixth.
    EXPECT_NEAR(std::stod(found[1]), dx, std::hypot(dx, dy) / 6) << refusal;
    EXPECT_NEAR(std::stod(found[2]), dy, std::hypot(dx, dy) / 6) << refusal;
    EXPECT_THAT(refusal, testing::HasSubstr("stitched there out of register"));
  }
}

TEST(Seams, RowsThatTheCameraReadsWithOffsetsOfTheirOwnAreNamedSoAndNoSeam) {
  // Every band of 35 rows of the picture shows the markers moved by an offset of its own along the columns.
  const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.5}, 7);
  Eigen::MatrixXd points = lattice.points;
  const double offsets[] = {0.3, -0.25, 0.35, -0.3, 0.25, -0.35, 0.3, -0.25, 0.3, -0.3};
  const double top = points.col(1).minCoeff();
  for (auto point : points.rowwise()) point.y() += offsets[static_cast<int>((point.y() - top) / 35) % 10];
  const std::string refusal = seam_refusal(relaxed(points));
  EXPECT_THAT(refusal, testing::HasSubstr("the camera reads its rows with offsets of their own"));
  EXPECT_THAT(refusal, testing::Not(testing::HasSubstr("stitched")));
}

/// The refusal of a scan that vibrates, or "" where there is none.
std::string vibration_refusal(const State& state) {
  try {
    require_steady_scan(state.mesh, state.measurable_markers());
  } catch (const std::runtime_error& refusal) {
    return refusal.what();
  }
  return "";
}

TEST(Vibration, RowsShiftedAlongThemselvesByASinusoidAreRefusedAndNoSeam) {
  struct Case {
    double amplitude, period;  // pixels, rows
  } cases[] = {{0.8, 40}, {0.8, 200}, {0.5, 120}};
  for (const auto& [amplitude, period] : cases) {
    SCOPED_TRACE(fmt::format("{} px over {} rows", amplitude, period));
    // Under a pull of a tenth of a spacing: where the pull across the middle of the rows outweighs the vibration, with
    // the other sign, the rows share nothing.
    const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.1}, 6);
    Eigen::MatrixXd points = lattice.points;
    for (auto point : points.rowwise()) point.x() += amplitude * std::sin(2 * std::numbers::pi * point.y() / period);
    const State state = relaxed(points);
    EXPECT_THAT(vibration_refusal(state), testing::AllOf(testing::HasSubstr("varies with the row alone"),
                                                         testing::HasSubstr("near the row y =")));
    EXPECT_THAT(seam_refusal(state), testing::Not(testing::HasSubstr("stitched")));
  }
  // The strongest pull, and a tile stitched along a row, share none that changes sign from band to band.
  for (const unsigned seed : {0U, 1U, 2U}) {
    const State state = relaxed(make_lattice({.jitter = 0.005, .pull = 0.9}, seed).points);
    EXPECT_EQ(vibration_refusal(state), "") << "seed " << seed;
  }
}

/// `mesh` with every marker's fit giving `error` pixels in x and in y.
Mesh with_fit_errors(Mesh mesh, double error) {
  mesh.params.setZero(static_cast<int>(mesh.detected.rows()));
  mesh.params.std_x.setConstant(error);
  mesh.params.std_y.setConstant(error);
  return mesh;
}

/// The refusal of a lens's distortion in a picture of `size` by `size` pixels, or "" where there is none.
std::string distortion_refusal(const Mesh& mesh, int size) {
  try {
    require_no_lens_distortion(mesh, size, size);
  } catch (const std::runtime_error& refusal) {
    return refusal.what();
  }
  return "";
}

TEST(LensDistortion, BarrelIsRefusedBeyondWhatTheForcesBearAndAPullIsNot) {
  // Pincushion is not refused: a cell's pull near the middle reads as one.
  // A picture of 399 by 399 pixels whose centre, (200, 200), is the lattice's middle.
  constexpr int size = 399;
  const Eigen::RowVector2d centre(200, 200);
  struct Case {
    double pull;  // spacings
    double move;  // of the farthest marker, pixels outward
    const char* refusal;
  } cases[] = {{0.9, 0, ""},   {0.3, -0.5, ""},
               {0.3, 1.5, ""}, {0.3, -2, "barrel distortion does: its farthest marker lies 2."},
               {0.3, 4, ""},   {0, -3, "barrel distortion"}};
  for (const auto& [pull, move, refusal] : cases) {
    Eigen::MatrixXd points = make_lattice({.jitter = 0.005, .pull = pull}, 2).points;
    points.leftCols<2>().rowwise() += centre;
    const double farthest = (points.leftCols<2>().rowwise() - centre).rowwise().norm().maxCoeff();
    for (auto point : points.rowwise()) {
      const Eigen::RowVector2d out = point.head<2>() - centre;
      point.head<2>() = centre + out * (1 + move / farthest * out.squaredNorm() / (farthest * farthest));
    }
    const std::string found =
        distortion_refusal(with_fit_errors(relaxed(points).mesh, 0.005 * test::Lattice::spacing), size);
    if (*refusal == 0)
      EXPECT_EQ(found, "") << "pull " << pull << ", move " << move;
    else
      EXPECT_THAT(found, testing::HasSubstr(refusal)) << "pull " << pull << ", move " << move;
  }
}

TEST(LensDistortion, APullInNoiseReadsAsNone) {
  // Noise of a two-hundredth of a spacing under a strong pull: the pull's strains stand to one side of the even edges'
  // beyond the noise, and took the plain median of each group with them, reading as barrel distortion.
  for (const unsigned seed : {1U, 2U, 3U, 4U, 5U}) {
    Eigen::MatrixXd points = make_lattice({.jitter = 0.005, .pull = 0.9}, seed).points;
    points.leftCols<2>().rowwise() += Eigen::RowVector2d(200, 200);
    const Mesh mesh = with_fit_errors(relaxed(points).mesh, 0.005 * test::Lattice::spacing);
    EXPECT_GT(lens_distortion(mesh, 399, 399), -0.5) << "seed " << seed;
    EXPECT_EQ(distortion_refusal(mesh, 399), "") << "seed " << seed;
  }
}

/// The refusal of a tilted sample in a picture of `size` by `size` pixels, or "" where there is none.
std::string tilt_refusal(const Mesh& mesh, int size) {
  try {
    require_flat_sample(mesh, size, size);
  } catch (const std::runtime_error& refusal) {
    return refusal.what();
  }
  return "";
}

TEST(TiltedSample, IsRefusedBeyondWhatTheForcesBearAndAPullIsNot) {
  // A picture of 399 by 399 pixels whose centre, (200, 200), is the lattice's middle, seen as a plane tilted along
  // `towards` shows it: a point o from the centre at o / (1 - t.o), scaled so that its farthest marker moves `move`.
  constexpr int size = 399;
  const Eigen::RowVector2d centre(200, 200);
  struct Case {
    double pull;  // spacings
    double move;  // of the farthest marker, pixels
    Eigen::RowVector2d towards;
    const char* refusal;
  } cases[] = {{0.9, 0, {1, 0}, ""},
               {0.3, 0.5, {0, 1}, ""},
               {0.3, 1.5, {0.6, -0.8}, "as where the sample lies tilted: the marker near"},
               {0.3, 2, {-1, 0}, "towards (-1.00, "},
               {0, 1.2, {0, -1}, ", -1.00), by "},
               {0, 1, {0.8, 0.6}, "lies tilted"}};  // without noise
  for (const auto& [pull, move, towards, refusal] : cases) {
    const double jitter = pull == 0 && move == 1 ? 0 : 0.005;
    Eigen::MatrixXd points = make_lattice({.jitter = jitter, .pull = pull}, 3).points;
    points.leftCols<2>().rowwise() -= points.leftCols<2>().colwise().mean();
    double farthest = 0;  // the move of the farthest marker per unit of tilt, to first order
    for (const auto& point : points.rowwise())
      farthest = std::max(farthest, point.head<2>().norm() * std::abs(point.head<2>().dot(towards)));
    const Eigen::RowVector2d tilt = move / farthest * towards;
    for (auto point : points.rowwise()) point.head<2>() = centre + point.head<2>() / (1 - tilt.dot(point.head<2>()));
    const std::string found = tilt_refusal(relaxed(points).mesh, size);
    if (*refusal == 0)
      EXPECT_EQ(found, "") << "pull " << pull << ", move " << move;
    else
      EXPECT_THAT(found, testing::HasSubstr(refusal)) << "pull " << pull << ", move " << move;
  }
}

TEST(MarkersOutOfFocus, AreRefusedBeyondAQuarterOfTheSpacingNamingADriftAcrossTheField) {
  const State state = relaxed(make_lattice({.jitter = 0.005, .pull = 0.3}, 4).points);
  const Mesh& mesh = state.mesh;
  const double left = mesh.detected.col(0).minCoeff(), right = mesh.detected.col(0).maxCoeff();
  const Eigen::RowVector2d middle = mesh.detected.leftCols<2>().colwise().mean();
  const double farthest = (mesh.detected.leftCols<2>().rowwise() - middle).rowwise().norm().maxCoeff();
  struct Case {
    double sharp, blurred;  // the markers' width at the left and the right edge, pixels
    bool from_middle;       // or in the middle and at the farthest marker from it, growing with the distance squared
    const char* refusal;
  } cases[] = {{1.5, 1.5, false, ""},
               {1.5, 2.2, false, ""},
               {2.6, 2.6, false, "are 2.6 pixels wide, the sigma of their spots: beyond 0.24 of their spacing of 10.0"},
               {1.5, 2.8, false, "so that the focus drifts across the picture"},
               {1.5, 3.2, true, "so that the focus falls off from the middle of the field to its edges"}};
  for (const auto& [sharp, blurred, from_middle, refusal] : cases) {
    Eigen::VectorXd widths(mesh.detected.rows());
    for (Eigen::Index k = 0; k < widths.size(); ++k)
      widths[k] = sharp + (blurred - sharp) *
                              (from_middle ? std::pow((mesh.detected.row(k).head<2>() - middle).norm() / farthest, 2)
                                           : (mesh.detected(k, 0) - left) / (right - left));
    widths[3] = std::nan("");  // a marker not fitted
    std::string found;
    try {
      require_markers_in_focus(mesh, widths);
    } catch (const std::runtime_error& error) {
      found = error.what();
    }
    if (*refusal == 0)
      EXPECT_EQ(found, "") << sharp << " to " << blurred;
    else
      EXPECT_THAT(found, testing::HasSubstr(refusal)) << sharp << " to " << blurred;
  }
}

}  // namespace
}  // namespace florvane
