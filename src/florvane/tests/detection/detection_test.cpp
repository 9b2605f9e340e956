#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "florvane/detection/AmplitudeTest.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/gaussian_fit.hpp"
#include "florvane/detection/line_offsets.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using Eigen::MatrixXd;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

MatrixXd as_image(const MatrixXd& picture) {
  return (picture.colwise().reverse().transpose().array() - picture.minCoeff()) /
         (picture.maxCoeff() - picture.minCoeff());
}

TEST(StudentT, AgreesWithScipyAndHandlesTheLimits) {
  const double cases[][3] = {{-1, 2, 0.211324865405187},
                             {-2, 10, 0.0366940173853702},
                             {-2, 3, 0.0696629842794216},
                             {-10, 200.5, 1.16705565872e-19},
                             {1, 1, 0.75},
                             {0, infinity, 0.5},
                             {-1.959963984540054, 2e7, 0.025},
                             {infinity, 3, 1},
                             {-infinity, 1, 0}};
  for (const auto& [x, v, p] : cases) EXPECT_NEAR(student_t::tcdf(x, v), p, 1e-9 * p) << x << ", " << v;
  EXPECT_NEAR(student_t::critical_value(0.05, 190.243423795515), 1.652902586, 1e-9);

  const MatrixXd invalid = student_t::tcdf(MatrixXd{{1, 1, 1, nan, 1}}, MatrixXd{{0, -3, nan, 5}});
  EXPECT_EQ(invalid.array().isNaN().count(), 4);
  EXPECT_EQ(invalid.size(), 4);
}

TEST(GaussianFit, RecoversAnExactSpotAroundMissingPixels) {
  MatrixXd window = MatrixXd::NullaryExpr(9, 9, [](Eigen::Index r, Eigen::Index c) {
    return 0.1 + 0.8 * std::exp(-(std::pow(c - 4 - 1.2, 2) + std::pow(r - 4 + 0.7, 2)) / 4.5);
  });
  window(0, 0) = window(3, 5) = nan;
  const GaussianFit fit = fitGaussian2D(window, 0, 0, 0.5, -1.5, 0);
  EXPECT_LT((fit.position - Eigen::Vector2d(1.2, -0.7)).norm(), 1e-9);
  EXPECT_NEAR(fit.params.A, 0.8, 1e-9);
  EXPECT_NEAR(fit.params.C, 0.1, 1e-9);
  EXPECT_EQ(fit.params.sigma, 1.5);
  EXPECT_LT(fit.params.RSS, 1e-20);
  EXPECT_THROW(fitGaussian2D(MatrixXd::Ones(2, 2), 0, 0, 1, 1, 0), std::invalid_argument);
}

TEST(GaussianFit, TakesUpASlopeOfTheBackgroundThatItsScoreFindsOnlyAsOftenAsNoiseGivesOne) {
  // A spot 0.3 px right of the middle, on background that rises by a fiftieth of its height per pixel.
  const auto spot_on = [](double slope) {
    return MatrixXd::NullaryExpr(13, 13, [slope](Eigen::Index r, Eigen::Index c) {
      return 0.1 + slope * static_cast<double>(c - 6) +
             0.8 * std::exp(-(std::pow(c - 6 - 0.3, 2) + std::pow(r - 6 + 0.2, 2)) / 4.5);
    });
  };
  const MatrixXd sloped = spot_on(0.016);
  const GaussianFit flat = fitGaussian2D(sloped, 0, 0, 0.5, 1.5, 0);
  EXPECT_GT(flat.position.x() - 0.3, 0.1);
  EXPECT_GT(background_slope_score(sloped, flat), 0.95 * (169 - 5));  // nearly all of the residuals
  const GaussianFit tilted = fitGaussian2D(sloped, 0, 0, 0.5, 1.5, 0, Background::tilted);
  EXPECT_LT((tilted.position - Eigen::Vector2d(0.3, -0.2)).norm(), 1e-9);
  EXPECT_NEAR(tilted.params.A, 0.8, 1e-9);
  EXPECT_NEAR(tilted.params.C, 0.1 + 0.016 * 0.3, 1e-9);

  // On flat background with even noise the score is chi-squared with two degrees of freedom: above 9.21 in 1 % of fits.
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 0.02);
  int above = 0;
  constexpr int trials = 1000;
  for (int trial = 0; trial < trials; ++trial) {
    const MatrixXd noisy = spot_on(0) + MatrixXd::NullaryExpr(13, 13, [&] { return noise(random); });
    above += background_slope_score(noisy, fitGaussian2D(noisy, 0, 0, 0.5, 1.5, 0)) > 9.21;
  }
  EXPECT_NEAR(static_cast<double>(above) / trials, 0.01, 0.008);
}

TEST(GaussianFit, TakesTheClippedPixelsOfAnOverexposedSpotForAtLeastTheCeiling) {
  // A spot 0.3 px right of and 0.2 px above the middle, clipped at 0.4 to 0.1 of its height: its top 1.6 to 3.1 px
  // wide. Fitted as pixels of the ceiling's grey, the Gaussian that explains the flat top best lies elsewhere.
  const MatrixXd spot = MatrixXd::NullaryExpr(13, 13, [](Eigen::Index r, Eigen::Index c) {
    return 0.1 + 4 * std::exp(-(std::pow(c - 6 - 0.3, 2) + std::pow(r - 6 + 0.2, 2)) / 4.5);
  });
  for (const double ceiling : {1.7, 1.0, 0.5}) {
    SCOPED_TRACE(ceiling);
    const MatrixXd clipped = spot.cwiseMin(ceiling);
    const GaussianFit fit = fitGaussian2D(clipped, 0, 0, 1, 1.5, 0, Background::flat, ceiling);
    EXPECT_LT((fit.position - Eigen::Vector2d(0.3, -0.2)).norm(), 1e-6);
    EXPECT_NEAR(fit.params.A, 4, 1e-5);
    EXPECT_NEAR(fit.params.C, 0.1, 1e-6);
    const GaussianFit tilted = fitGaussian2D(clipped, 0, 0, 1, 1.5, 0, Background::tilted, ceiling);
    EXPECT_LT((tilted.position - Eigen::Vector2d(0.3, -0.2)).norm(), 1e-6);
    EXPECT_GT(fitGaussian2D(clipped, 0, 0, 1, 1.5, 0).params.RSS, 1e-3);
  }
}

TEST(SpotMaps, AgreeWithADirectFitAndTestOfEachMirroredWindow) {
  const MatrixXd picture = test::spot_picture(19, 16, MatrixXd{{4.2, 9.6}, {15, 3.3}}, 12) / 255;
  const SpotMaps maps = compute_spot_maps(picture, 1.5);
  const auto mirror = [](int i, int size) { return size - 1 - std::abs(size - 1 - std::abs(i)); };
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 19; ++j) {
      Eigen::ArrayXd f(169), r2(169);
      for (int k = 0; k < 169; ++k) {
        f[k] = picture(mirror(i + k % 13 - 6, 16), mirror(j + k / 13 - 6, 19));
        r2[k] = std::pow(k % 13 - 6, 2) + std::pow(k / 13 - 6, 2);
      }
      const Eigen::ArrayXd g = (-r2 / 4.5).exp(), centred = g - g.mean();
      const double A = (centred * f).sum() / centred.square().sum(), C = f.mean() - A * g.mean();
      const double rss = (f - A * g - C).square().sum();
      const AmplitudeTest test(169, std::sqrt(rss / 166 / centred.square().sum()), std::sqrt(rss / 168));
      ASSERT_NEAR(maps.amplitude(i, j), A, 1e-12);
      ASSERT_NEAR(maps.background(i, j), C, 1e-12);
      ASSERT_NEAR(maps.log_response(i, j), ((2 - r2 / 2.25) * g * f).sum() / (6.283 * 2.25 * 2.25), 1e-12);
      ASSERT_EQ(maps.significant(i, j), test.p_value(A) < 0.05);
    }
  }
  EXPECT_GT(maps.significant.count(), 10);
}

TEST(Otsu, TakesTheHighestOfEqualLevelsBetweenTwoClasses) {
  MatrixXd picture = MatrixXd::Constant(10, 10, 2);
  picture.topRows(4).setConstant(2.5);
  picture(9, 9) = 3;
  EXPECT_DOUBLE_EQ(otsu_threshold(picture), 2 + 127.0 / 256);
}

TEST(TypicalGreys, LetTheThousandthAtEitherEndStretchNoFurtherThanTwiceTheSpanOfTheRest) {
  // 3000 pixels, of which 3 at either end are a thousandth, in the order of rising, falling and mixed greys.
  constexpr int count = 3000;
  const auto grey_of = [](int order, int i) { return order == 0 ? i : order == 1 ? count - 1 - i : i * 1237 % count; };
  const struct {
    int outliers;
    GreyRange expected;
  } cases[] = {{0, {0, count - 1}},  // No pixel lies far.
               {3, {3 - 2 * 2993.0, 2996 + 2 * 2993.0}},
               {4, {-1e6, 1e6}}};  // Four are too many to be outliers.
  for (int order = 0; order < 3; ++order) {
    for (const auto& [outliers, expected] : cases) {
      MatrixXd picture(count, 1);
      for (int i = 0; i < count; ++i) {
        const int grey = grey_of(order, i);
        picture(i) = grey < outliers ? -1e6 : grey >= count - outliers ? 1e6 : grey;
      }
      const GreyRange grey = typical_greys(picture);
      EXPECT_EQ(grey.darkest, expected.darkest) << order << ", " << outliers;
      EXPECT_EQ(grey.brightest, expected.brightest) << order << ", " << outliers;
    }
  }
}

TEST(Otsu, SplitsTheSamePixelsWhateverAFewOutliersHold) {
  // 40 x 40 pixels: a background from 0.1 to 0.2 under a spot of 5 x 5 pixels from 0.8 to 1 in every 8 x 8 square,
  // with one brightest pixel as in a photograph.
  const MatrixXd picture = MatrixXd::NullaryExpr(40, 40, [](Eigen::Index r, Eigen::Index c) {
    const double shade = (7 * r + 3 * c) % 11 / 10.0 + (40 * r + c) / 1600.0 / 10;
    return r % 8 < 5 && c % 8 < 5 ? 0.8 + 0.2 * shade / 1.1 : 0.1 + 0.1 * shade / 1.1;
  });
  const auto bright = [](const MatrixXd& greys, double threshold) {
    return (greys.array() > threshold).topLeftCorner(39, 39).eval();
  };
  const auto spots = bright(picture, 0.5);
  // Of 1600 pixels, one at either end may lie anywhere; a pixel twice as bright as the spots is none.
  const struct {
    double hot, dead;
  } outliers[] = {{1, 0.1}, {2, 0.1}, {1e3, 0.1}, {65535, 0.1}, {1, -1e3}, {1e9, -1e9}};
  for (const auto [hot, dead] : outliers) {
    MatrixXd greys = picture;
    greys(39, 39) = hot;
    greys(39, 38) = dead;
    EXPECT_EQ(bright(greys, otsu_threshold(greys)).matrix(), spots.matrix())
        << hot << ", " << dead << " at " << otsu_threshold(greys);
  }
}

TEST(Detection, CountsColumnsAndFileRowsFromOne) {
  const auto [positions, statistics, flaws, light, left_out] =
      point_source_detection(as_image(test::spot_picture(64, 48, MatrixXd{{21.3, 11.6}})), 1.5, 0.3f);
  ASSERT_EQ(positions.rows(), 1);
  EXPECT_NEAR(positions(0, 0), 21.2995, 1e-3);
  EXPECT_NEAR(positions(0, 1), 11.5992, 1e-3);
  EXPECT_NEAR(statistics.A[0], 1.0598, 1e-3);
  EXPECT_LT(statistics.pval_Ar[0], 1e-10);
}

TEST(Detection, LocatesALatticeWithHonestErrorsOnAnyNumberOfThreads) {
  const MatrixXd sites = test::hexagonal_sites(12, 12, 12, 10.3).leftCols(2);
  const MatrixXd image = as_image(test::spot_picture(160, 136, sites, 4));
  const auto [positions, statistics, flaws, light, left_out] = point_source_detection(image, 1.5, 0.3f);
  ASSERT_EQ(positions.rows(), 144);

  MatrixXd errors(144, 2);
  for (int k = 0; k < 144; ++k) {
    Eigen::Index nearest;
    (sites.rowwise() - positions.row(k)).rowwise().squaredNorm().minCoeff(&nearest);
    errors.row(k) = positions.row(k) - sites.row(nearest);
  }
  EXPECT_LT(errors.norm() / 12, 0.03);
  EXPECT_NEAR(statistics.std_x.mean() / (errors.col(0).norm() / 12), 1, 0.25);

  const tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
  EXPECT_EQ(point_source_detection(image, 1.5, 0.3f).positions, positions);
}

TEST(Detection, LocatesMarkersUnderTheEdgeOfAGlowAndWithAProfileWiderThanTheirs) {
  // A cell's glow, half as bright as the markers, whose edge runs down the middle: on flat background each marker there
  // was dragged up its slope by 0.2 px and more. A sigma wider than the markers' leaves a ring in every residual,
  // which must not pass for a slope.
  const MatrixXd sites = test::hexagonal_sites(12, 12, 12, 10.3).leftCols(2);
  const MatrixXd picture = test::spot_picture(160, 136, sites, 4);
  const Eigen::RowVectorXd edge = Eigen::RowVectorXd::NullaryExpr(
      160, [](Eigen::Index c) { return 100 * std::erfc((static_cast<double>(c) - 80) / 8) / 2; });
  const struct { double glow, sigma; } cases[] = {{1, 1.5}, {0, 1.7}};
  for (const auto& [glow, sigma] : cases) {
    const MatrixXd lit = picture + glow * edge.replicate(136, 1);
    const MatrixXd positions = point_source_detection(as_image(lit), sigma, 0.3f).positions;
    Eigen::VectorXd misses(144);
    for (int k = 0; k < 144; ++k) misses[k] = (positions.rowwise() - sites.row(k)).rowwise().norm().minCoeff();
    EXPECT_LT(misses.maxCoeff(), 0.1) << glow << ", " << sigma;
    EXPECT_LT(misses.norm() / 12, 0.03) << glow << ", " << sigma;
  }
}

TEST(Detection, FindsEachOverexposedMarkerOnceAndWhereItIs) {
  // Markers 2 to 8 times as bright as the camera's full scale, their background at 0.1 to 0.64 of it: flat tops up to
  // 7 px across, whose response peaks around their rims, at several pixels of each.
  const MatrixXd sites = test::hexagonal_sites(12, 12, 12, 10.3).leftCols(2);
  const MatrixXd picture = test::spot_picture(160, 136, sites, 0.5);
  for (const double over : {2, 4, 8}) {
    SCOPED_TRACE(over);
    const MatrixXd clipped = (over * picture).cwiseMin(255);
    ASSERT_GT((clipped.array() == 255).count(), 144 * 4);
    const Detection found = point_source_detection(as_image(clipped), 1.5, 0.3f);
    // Noise at the image's edge may make a spot there, which its edge cuts.
    EXPECT_EQ(std::ranges::count(found.flaws, Verdict::measured), 144);
    Eigen::VectorXd misses(144);
    for (int k = 0; k < 144; ++k) misses[k] = (found.positions.rowwise() - sites.row(k)).rowwise().norm().minCoeff();
    EXPECT_LT(misses.maxCoeff(), 0.05);
  }
}

TEST(Detection, TakesNeitherAHotNorADeadPixelForAMarker) {
  const MatrixXd sites = test::hexagonal_sites(12, 12, 12, 10.3).leftCols(2);
  const MatrixXd picture = test::spot_picture(160, 136, sites, 4);
  const Detection clean = point_source_detection(as_image(picture), 1.5, 0.3f);
  ASSERT_EQ(clean.positions.rows(), 144);
  // Two pixels from the markers at (x, y) = (64.3, 62.26) and (82.3, 51.87), in column x - 1 and row y - 1.
  const double brightest = picture.maxCoeff();
  MatrixXd flawed = picture;
  flawed(63, 64) = 1e3 * brightest;
  flawed(52, 83) = -1e3 * brightest;
  const Detection repaired = point_source_detection(as_image(flawed), 1.5, 0.3f);
  ASSERT_EQ(repaired.positions.rows(), 144);
  EXPECT_LT((repaired.positions - clean.positions).cwiseAbs().maxCoeff(), 0.05);
}

TEST(Detection, LeavesOutTheLinesAndClustersOfDefectivePixelsOfACamera) {
  // A camera's background lies some way above its zero, at 120 here, under markers 200 high.
  const MatrixXd sites = test::hexagonal_sites(12, 12, 12, 10.3).leftCols(2);
  const MatrixXd picture = test::spot_picture(160, 136, sites, 4).array() + 100;
  ASSERT_EQ(defective_pixels(as_image(picture), 1.5).size(), 0);
  const Detection clean = point_source_detection(as_image(picture), 1.5, 0.3f);
  ASSERT_EQ(clean.positions.rows(), 144);

  // Through, beside or on the marker at (x, y) = (64.3, 62.26), in column x - 1 and row y - 1, at full scale or 0.
  const double full = 300 * picture.maxCoeff();
  const struct {
    const char* name;
    Eigen::Index row, column, rows, columns;
    double grey;
  } defects[] = {{"hot column", 0, 63, 136, 1, full},
                 {"dead column", 0, 64, 136, 1, 0},
                 {"hot row", 61, 0, 1, 160, full},
                 {"dead row", 62, 0, 1, 160, 0},
                 {"dead band", 0, 63, 136, 3, 0},
                 {"hot band at the edge", 0, 157, 136, 3, full},
                 {"hot cluster", 59, 65, 3, 3, full},
                 {"dead cluster", 60, 62, 3, 3, 0},
                 {"cluster dead at the background", 60, 62, 3, 3, 100},
                 {"hot square", 60, 62, 2, 2, full},
                 {"hot piece of a column", 50, 63, 86, 1, full},
                 {"dead piece of a row", 61, 30, 1, 130, 0},
                 {"dead piece of a band", 0, 63, 70, 2, 0}};
  for (const auto& [name, row, column, rows, columns, grey] : defects) {
    MatrixXd flawed = picture;
    flawed.block(row, column, rows, columns).setConstant(grey);
    EXPECT_EQ(defective_pixels(as_image(flawed), 1.5).count(), rows * columns) << name;
    const MatrixXd positions = point_source_detection(as_image(flawed), 1.5, 0.3f).positions;
    ASSERT_EQ(positions.rows(), 144) << name;
    // A marker found from another pixel may come in another place of the list.
    double farthest = 0;
    for (const auto point : clean.positions.rowwise())
      farthest = std::max(farthest, (positions.rowwise() - point).rowwise().norm().minCoeff());
    EXPECT_LT(farthest, 0.05) << name;
  }
}

/// The sites of a hexagonal lattice turned by `angle` degrees about the middle of a picture, and up to 3 `sigma`
/// beyond its edges, as (column, row) from 0.
MatrixXd lattice_sites(int width, int height, double spacing, double angle, double sigma) {
  const double turn = angle * std::numbers::pi / 180;
  const Eigen::Vector2d along(std::cos(turn), std::sin(turn)),
      across(std::cos(turn + std::numbers::pi / 3), std::sin(turn + std::numbers::pi / 3));
  std::vector<Eigen::Vector2d> sites;
  const int reach = static_cast<int>(std::hypot(width, height) / spacing);
  for (int i = -reach; i <= reach; ++i)
    for (int j = -reach; j <= reach; ++j) {
      const Eigen::Vector2d site = Eigen::Vector2d(width, height) / 2 + spacing * (i * along + j * across);
      if ((site.array() > -3 * sigma).all() && site.x() < width + 3 * sigma && site.y() < height + 3 * sigma)
        sites.push_back(site);
    }
  MatrixXd table(static_cast<Eigen::Index>(sites.size()), 2);
  for (std::size_t k = 0; k < sites.size(); ++k) table.row(static_cast<Eigen::Index>(k)) = sites[k];
  return table;
}

/// The light of markers of width `sigma` at `sites` (column, row), `peak` counts high over `background`. Indexed (file
/// row, column).
MatrixXd marker_light(int width, int height, const MatrixXd& sites, double sigma, double peak, double background) {
  MatrixXd picture = MatrixXd::Constant(height, width, background);
  for (const auto site : sites.rowwise()) {
    const auto reach_of = [&](double at, int size) {
      return std::pair(std::clamp(static_cast<int>(at - 6 * sigma), 0, size),
                       std::clamp(static_cast<int>(at + 6 * sigma), 0, size));
    };
    const auto [left, right] = reach_of(site.x(), width);
    const auto [top, bottom] = reach_of(site.y(), height);
    for (int r = top; r < bottom; ++r)
      for (int c = left; c < right; ++c)
        picture(r, c) +=
            peak * std::exp(-(Eigen::Vector2d(c, r) - site.transpose()).squaredNorm() / (2 * sigma * sigma));
  }
  return picture;
}

/// Whole counts of light, with the noise of counting.
MatrixXd counted(MatrixXd light) {
  std::mt19937 random(11);
  std::normal_distribution<double> normal;
  for (double& grey : light.reshaped()) grey = std::round(grey + std::sqrt(grey) * normal(random));
  return light;
}

/// A hexagonal lattice of markers turned by `angle` degrees, `peak` counts high over `background`, with the noise of
/// counted light. Indexed (file row, column).
MatrixXd lattice_picture(int width, int height, double spacing, double angle, double sigma, double peak,
                         double background) {
  return counted(
      marker_light(width, height, lattice_sites(width, height, spacing, angle, sigma), sigma, peak, background));
}

TEST(Detection, TakesNoRowOfMarkersThatFollowsThePixelsForADefectiveLine) {
  // Bright markers along the pixel rows or columns make their rows brighter than those beside them nearly all along,
  // and the rows between them darker. Near or wide markers cover most of the background.
  const struct {
    double spacing, sigma, peak, background;
  } lattices[] = {
      {10, 1.5, 20000, 1600}, {7, 1.5, 40000, 2000}, {12, 2.2, 5000, 400}, {8, 1.0, 60000, 100}, {10, 2.0, 5000, 500}};
  for (const auto& [spacing, sigma, peak, background] : lattices)
    for (const double angle : {0.0, 30.0, 60.0, 90.0}) {
      const MatrixXd picture = lattice_picture(120, 104, spacing, angle, sigma, peak, background);
      const auto trace = ::testing::Message()
                         << "spacing " << spacing << ", sigma " << sigma << ", peak " << peak << ", angle " << angle;
      const PixelMask sound = defective_pixels(as_image(picture), sigma);
      EXPECT_EQ(sound.size() == 0 ? 0 : sound.count(), 0) << trace;
      // The valleys between the rows of markers lie on the background, not below it as a dark band does.
      EXPECT_EQ(dark_bands(as_image(picture), sigma).dark.size(), 0) << trace;
      // A column that a camera raises by half a marker, and a row that it leaves dark, are still found.
      MatrixXd flawed = picture;
      flawed.col(47).array() += peak / 2;
      flawed.row(61).setConstant(background / 10);
      const PixelMask found = defective_pixels(as_image(flawed), sigma);
      ASSERT_EQ(found.size(), picture.size()) << trace;
      EXPECT_EQ(found.count(), 120 + 104 - 1) << trace;
    }
}

/// The light of a straight fibre, `length` by `width` pixels, whose middle lies at `centre` (column, row), turned by
/// `angle` degrees from the rows, `height` counts bright, and blurred over half a pixel.
MatrixXd fibre_light(int width, int height, Eigen::Vector2d centre, double length, double thickness, double angle,
                     double bright) {
  const double turn = angle * std::numbers::pi / 180;
  const Eigen::Vector2d along(std::cos(turn), std::sin(turn)), across(-along.y(), along.x());
  const auto box = [](double at, double size) {
    return (std::erf((at + size / 2) / (0.5 * std::sqrt(2.0))) - std::erf((at - size / 2) / (0.5 * std::sqrt(2.0)))) /
           2;
  };
  MatrixXd light(height, width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const Eigen::Vector2d offset = Eigen::Vector2d(c, r) - centre;
      light(r, c) = bright * box(offset.dot(along), length) * box(offset.dot(across), thickness) /
                    (box(0, length) * box(0, thickness));
    }
  return light;
}

TEST(Detection, JudgesTheSpotsOnABrightFibreAndMeasuresNoneOfThem) {
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  const MatrixXd markers = marker_light(160, 140, sites, 1.5, 600, 50);
  // Within the noise of a marker 600 counts high, and far within a pixel.
  const auto farthest_measured = [&](const Detection& detection) {
    double farthest = 0;
    for (Eigen::Index k = 0; k < detection.positions.rows(); ++k)
      if (detection.flaws[k] == Verdict::measured)
        farthest =
            std::max(farthest,
                     (sites.rowwise() - (detection.positions.row(k).array() - 1).matrix()).rowwise().norm().minCoeff());
    return farthest;
  };
  const auto count = [](const Detection& detection, Verdict verdict) {
    return std::ranges::count(detection.flaws, verdict);
  };
  const Detection sound = point_source_detection(as_image(counted(markers)), 1.5, 0.3f);
  ASSERT_GT(sound.positions.rows(), 240);
  EXPECT_EQ(count(sound, Verdict::fibre), 0);

  const struct {
    double x, y, length, thickness, angle, bright;
  } fibres[] = {
      {80, 70, 60, 2, 45, 600}, {60, 50, 30, 3, 100, 400}, {90, 80, 90, 1, 10, 900}, {40, 100, 40, 2, 0, 600}};
  for (const auto& [x, y, length, thickness, angle, bright] : fibres) {
    const auto trace = ::testing::Message() << "fibre at (" << x << ", " << y << "), " << angle << " degrees";
    const MatrixXd image = as_image(counted(markers + fibre_light(160, 140, {x, y}, length, thickness, angle, bright)));
    const Detection found = point_source_detection(image, 1.5, 0.3f);
    EXPECT_GT(count(found, Verdict::fibre), length / 10) << trace;
    // Markers found before, as a scene of an earlier version holds them, were fitted with the fibre's light: the
    // same verdicts, but that each whose window reaches the fibre lies on it.
    const std::vector<Verdict> earlier =
        detection_flaws(image, 1.5, found.positions, found.statistics.A, found.statistics.C);
    ASSERT_EQ(earlier.size(), found.flaws.size()) << trace;
    for (std::size_t k = 0; k < earlier.size(); ++k) {
      const Eigen::Vector2d at = found.positions.row(static_cast<Eigen::Index>(k)).transpose().array() - 1;
      if (earlier[k] != found.flaws[k]) {
        EXPECT_EQ(found.flaws[k], Verdict::measured) << trace << " " << at.transpose();
        EXPECT_EQ(earlier[k], Verdict::fibre) << trace << " " << at.transpose();
      }
      // A fit window reaches 4 sigma along the rows and the columns, and the streak takes in the cores of the
      // markers on it, about 4 sigma across.
      const Eigen::Vector2d along(std::cos(angle * std::numbers::pi / 180), std::sin(angle * std::numbers::pi / 180));
      const Eigen::Vector2d offset = at - Eigen::Vector2d(x, y);
      const double reach = (4 * std::sqrt(2.0) + 4) * 1.5;
      const bool near = std::abs(offset.dot(along)) < length / 2 + reach &&
                        std::abs(offset.dot(Eigen::Vector2d(-along.y(), along.x()))) < thickness / 2 + reach;
      if (earlier[k] == Verdict::fibre) {
        EXPECT_TRUE(near) << trace << " " << at.transpose() << " fresh " << static_cast<int>(found.flaws[k]);
      }
    }
    // Markers pulled off by the fibre, and pieces of it, are none of them measured.
    EXPECT_LT(farthest_measured(found), 0.15) << trace;
  }
}

TEST(Streaks, ThoseThatHoldABrightPixelAreKeptWholeAndNoneWhereEitherMaskIsEmpty) {
  PixelMask streaks = PixelMask::Constant(6, 8, false), bright = streaks;
  streaks.row(1).segment(1, 5) = true;
  streaks.col(7).segment(3, 3) = true;
  bright(1, 3) = bright(4, 0) = true;
  PixelMask first = PixelMask::Constant(6, 8, false);
  first.row(1).segment(1, 5) = true;
  EXPECT_TRUE((streaks_holding(streaks, bright) == first).all());
  // A scene of an earlier version, judged against an image with a cell's glow, can have bright streaks where the
  // search for faint ones found none.
  EXPECT_EQ(streaks_holding(PixelMask(), bright).size(), 0);
  EXPECT_EQ(streaks_holding(streaks, PixelMask()).size(), 0);
}

TEST(Detection, TakesTheLightOfAFaintFibreAwayAndMeasuresTheMarkersUnderIt) {
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  const MatrixXd markers = marker_light(160, 140, sites, 1.5, 600, 50);
  const auto measured_of = [](const Detection& detection) {
    return std::ranges::count(detection.flaws, Verdict::measured);
  };
  const auto sound = measured_of(point_source_detection(as_image(counted(markers)), 1.5, 0.3f));
  // Fibres a fifth to two fifths as bright as the markers, too faint to tell from them at a glance, drag the markers
  // that they cross by up to 0.6 px unless their light is taken away; one runs along a row of pixels.
  const struct {
    double x, y, length, thickness, angle, bright;
  } fibres[] = {
      {80, 70, 150, 2, 33, 120}, {70, 60, 120, 3, 95, 180}, {85, 75, 200, 1.5, 151, 240}, {80, 69.5, 400, 2, 0, 200}};
  for (const auto& [x, y, length, thickness, angle, bright] : fibres) {
    const auto trace = ::testing::Message() << "fibre at (" << x << ", " << y << "), " << angle << " degrees";
    const Detection found = point_source_detection(
        as_image(counted(markers + fibre_light(160, 140, {x, y}, length, thickness, angle, bright))), 1.5, 0.3f);
    for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
      if (found.flaws[k] != Verdict::measured) continue;
      const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
      EXPECT_LT((sites.rowwise() - at).rowwise().norm().minCoeff(), 0.45) << trace << " " << at;
    }
    // None is lost to the fibre: one that what is left of its light drags is found, and left out as dragged.
    EXPECT_EQ(measured_of(found) + std::ranges::count(found.flaws, Verdict::dragged), sound) << trace;
  }
}

TEST(Detection, TakesNoMarkersThatTouchOrSpecksBesideThemForAFibre) {
  // Markers that a strong pull brings as close as 4 sigmas in a row, and specks of dirt between markers, make long
  // bright patches as well.
  MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  for (const Eigen::Index k : {40, 41, 120, 121})
    sites.row(k + 1) = sites.row(k) + 6 * (sites.row(k + 1) - sites.row(k)).normalized();
  MatrixXd specks(5, 2);
  for (Eigen::Index k = 0; k < specks.rows(); ++k)
    specks.row(k) = (sites.row(70 + 9 * k) + sites.row(71 + 9 * k)) / 2 + Eigen::RowVector2d(0.3, 0.4);
  const MatrixXd light = marker_light(160, 140, sites, 1.5, 600, 50) + marker_light(160, 140, specks, 1.5, 500, 0);
  const Detection found = point_source_detection(as_image(counted(light)), 1.5, 0.3f);
  EXPECT_EQ(std::ranges::count(found.flaws, Verdict::fibre), 0);
  // Nor when a scene of an earlier version is judged.
  EXPECT_EQ(std::ranges::count(
                detection_flaws(as_image(counted(light)), 1.5, found.positions, found.statistics.A, found.statistics.C),
                Verdict::fibre),
            0);
}

TEST(Detection, JudgesTheMarkersThatTheEdgeCutsOrDefectivePixelsCover) {
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  MatrixXd picture = counted(marker_light(160, 140, sites, 1.5, 5000, 400));
  // A hot column through the middle of a marker, and a dead one beside another, a sigma from its centre.
  Eigen::Index covered = 0, beside = 0;
  (sites.rowwise() - Eigen::RowVector2d(60, 70)).rowwise().norm().minCoeff(&covered);
  (sites.rowwise() - Eigen::RowVector2d(110, 40)).rowwise().norm().minCoeff(&beside);
  picture.col(std::lround(sites(covered, 0))).setConstant(65535);
  picture.col(std::lround(sites(beside, 0) + 1.5)).setConstant(0);
  const Detection found = point_source_detection(as_image(picture), 1.5, 0.3f);
  ASSERT_GT(found.positions.rows(), 200);
  EXPECT_EQ(detection_flaws(as_image(picture), 1.5, found.positions, found.statistics.A, found.statistics.C),
            found.flaws);

  std::vector<Verdict> verdicts_at_sites(2, Verdict::measured);
  for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
    const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
    Eigen::Index nearest = 0;
    const double error = (sites.rowwise() - at).rowwise().norm().minCoeff(&nearest);
    const double to_edge = std::min({at.x() + 0.5, 159.5 - at.x(), at.y() + 0.5, 139.5 - at.y()});
    // Three sigmas from the edge and further, a marker is found as well as inside.
    EXPECT_EQ(found.flaws[k] == Verdict::cut_by_edge, to_edge < 4.5) << at;
    if (found.flaws[k] == Verdict::measured) {
      EXPECT_LT(error, 0.06) << at;
    }
    if (nearest == covered) verdicts_at_sites[0] = found.flaws[k];
    if (nearest == beside) verdicts_at_sites[1] = found.flaws[k];
  }
  EXPECT_EQ(verdicts_at_sites[0], Verdict::camera_defect);
  EXPECT_EQ(verdicts_at_sites[1], Verdict::camera_defect);
}

TEST(Detection, LeavesOutTheMarkersUnderAnOverlayAndMeasuresTheRest) {
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  const MatrixXd sound = counted(marker_light(160, 140, sites, 1.5, 600, 50));
  // A scale bar with a label of three glyphs above it, at the full scale of a 16-bit camera, or at the grey of the
  // brightest marker, as an 8-bit image spread from its darkest pixel to its brightest has it. Drawn smooth, as
  // software draws text, each pixel takes the grey by the share of it that the marks cover, here that of a box of 2 x 2
  // around it, so that no pixel of the glyphs reaches it, and a stroke a pixel wide beside them, 0.6 of it.
  // Drawn on a canvas that reaches beyond each edge, so that the picture's edge may cut the marks.
  const auto burnt_in = [&](double grey, int left, int top, bool smooth) {
    constexpr int beyond = 20;
    MatrixXd cover = MatrixXd::Zero(sound.rows() + 2 * beyond, sound.cols() + 2 * beyond);
    cover.block(beyond + top + 14, beyond + left, 6, 60).setConstant(1);
    for (int glyph = 0; glyph < 3; ++glyph) {
      auto cell = cover.block(beyond + top, beyond + left + 8 * glyph, 11, 6);
      cell.col(0).setConstant(1);
      cell.row(0).setConstant(1);
      cell.row(5 + glyph % 2).setConstant(1);
    }
    if (smooth) {
      cover.block(beyond + top, beyond + left + 8 * 3, 11, 1).setConstant(0.6);
      const MatrixXd sharp = cover;
      for (Eigen::Index c = 1; c < cover.cols(); ++c)
        for (Eigen::Index r = 1; r < cover.rows(); ++r) cover(r, c) = sharp.block(r - 1, c - 1, 2, 2).mean();
    }
    const MatrixXd seen = cover.block(beyond, beyond, sound.rows(), sound.cols());
    return MatrixXd(sound.array() * (1 - seen.array()) + grey * seen.array());
  };
  const auto count = [](const Detection& detection, Verdict verdict) {
    return std::ranges::count(detection.flaws, verdict);
  };
  const double brightest = sound.maxCoeff();
  const struct {
    double grey;
    int left, top;
    bool smooth;
  } overlays[] = {{65535, 90, 10, false},     {65535, 40, 60, false}, {brightest, 90, 110, false},
                  {brightest, 20, 30, false}, {65535, 90, 10, true},  {65535, 40, 60, true},
                  {4095, 20, 30, true},       {4095, 40, -6, true},   {4095, 90, -12, true},
                  {65535, 60, -4, false}};
  for (const auto& [grey, left, top, smooth] : overlays) {
    const auto trace = ::testing::Message()
                       << "grey " << grey << " at (" << left << ", " << top << ")" << (smooth ? " smooth" : "");
    const Detection found = point_source_detection(as_image(burnt_in(grey, left, top, smooth)), 1.5, 0.3f);
    // The bar hides about six markers, and partly covers as many again. The picture's top edge cuts the label of the
    // last three, or all of it and the top of the bar, whose markers within 3 sigma of the edge are cut by it: the
    // marks are found all the same.
    EXPECT_GE(count(found, Verdict::overlay), top + 14 < 3 ? 1 : 6) << trace;
    for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
      if (found.flaws[k] != Verdict::measured) continue;
      const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
      EXPECT_LT((sites.rowwise() - at).rowwise().norm().minCoeff(), 0.15) << trace << " " << at;
      // Nothing measured lies on the bar or the label.
      EXPECT_FALSE(at.x() > left - 1 && at.x() < left + 60 && at.y() > top + 13 && at.y() < top + 20)
          << trace << " " << at;
      EXPECT_FALSE(at.x() > left - 0.5 && at.x() < left + (smooth ? 25.5 : 22.5) && at.y() > top - 0.5 &&
                   at.y() < top + 10.5)
          << trace << " " << at;
    }
  }
  // Markers whose flat tops an overexposed camera clips to its top grey are no overlay; nor are the tops that join of
  // markers drawn 7 to 8 px apart, on a background at 0.7 of the clipped grey, as six times over they are.
  EXPECT_EQ(count(point_source_detection(as_image(sound), 1.5, 0.3f), Verdict::overlay), 0);
  const MatrixXd clipped = counted(marker_light(160, 140, sites, 1.5, 3000, 50)).cwiseMin(1500);
  EXPECT_EQ(count(point_source_detection(as_image(clipped), 1.5, 0.3f), Verdict::overlay), 0);
  const Eigen::RowVector2d beside[] = {{7.5, 2}, {-5, 5.5}, {7, 0}, {0, -7.5}};
  MatrixXd pairs(7 * 6 + 4, 2);
  for (int k = 0; k < 7 * 6; ++k) pairs.row(k) << 15.3 + 20 * (k % 7), 15.6 + 20 * (k / 7);
  for (int k = 0; k < 4; ++k) pairs.row(7 * 6 + k) = pairs.row(8 + 9 * k) + beside[k];
  const MatrixXd joined = counted(marker_light(160, 140, pairs, 1.5, 9000, 1050)).cwiseMin(1500);
  const Detection tops = point_source_detection(as_image(joined), 1.5, 0.3f);
  EXPECT_EQ(count(tops, Verdict::overlay), 0);
  // Each marker found, and once.
  for (const auto pair : pairs.rowwise()) {
    const Eigen::ArrayXd misses = (tops.positions.rowwise() - (pair.array() + 1).matrix()).rowwise().norm();
    EXPECT_LT(misses.minCoeff(), 0.5) << pair;
    EXPECT_EQ((misses < 2).count(), 1) << pair;
  }
}

TEST(Detection, FindsHotPixelsByTheHundredThatRaiseTheBrightestGreys) {
  // Hot pixels on one in 250 pixels, more than the brightest thousandth, at the camera's full scale or at 15 times
  // the markers' height: none is taken for a marker, or drags one.
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  const MatrixXd sound = counted(marker_light(160, 140, sites, 1.5, 600, 50));
  const Detection clean = point_source_detection(as_image(sound), 1.5, 0.3f);
  for (const double grey : {65535.0, 9000.0}) {
    std::mt19937 random(3);
    std::uniform_int_distribution<Eigen::Index> anywhere(0, sound.size() - 1);
    MatrixXd hot = sound;
    for (int k = 0; k < 90; ++k) hot.reshaped()[anywhere(random)] = grey;
    const Detection found = point_source_detection(as_image(hot), 1.5, 0.3f);
    int measured = 0;
    for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
      if (found.flaws[k] != Verdict::measured) continue;
      ++measured;
      const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
      EXPECT_LT((sites.rowwise() - at).rowwise().norm().minCoeff(), 0.15) << grey << " " << at;
    }
    EXPECT_GE(measured, 0.85 * static_cast<double>(clean.positions.rows())) << grey;
  }
}

TEST(Detection, LeavesOutThinLightFarAboveTheMarkersThatRaisesTheBrightestGreys) {
  // Light far brighter than the markers, on more pixels than the brightest thousandth, spreads the picture's greys so
  // far that the markers' fall below the threshold of the search: tracks a pixel wide that charged particles leave, at
  // any slant and below full scale, and a time stamp drawn smooth at a 16-bit camera's full scale, whose strokes a
  // pixel wide reach it in few pixels. Each is left out as what it is, and the markers are found and measured. Light
  // as bright but blurred as the markers are, as a cell's glow or a vesicle is, is neither, and is left to the checks
  // of the picture.
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  const MatrixXd sound = marker_light(160, 140, sites, 1.5, 600, 50);
  const Detection clean = point_source_detection(as_image(counted(sound)), 1.5, 0.3f);
  MatrixXd tracks = MatrixXd::Zero(140, 160);
  const struct {
    double x, y, length, angle;
  } hits[] = {{20, 20, 30, 10},   {70, 30, 18, 75},  {130, 25, 24, 135}, {30, 70, 12, 0},    {90, 75, 28, 30},
              {140, 80, 16, 100}, {25, 120, 22, 50}, {75, 115, 9, 160},  {120, 120, 26, 90}, {55, 50, 14, 120}};
  for (const auto& [x, y, length, angle] : hits) tracks += fibre_light(160, 140, {x, y}, length, 1, angle, 40000);
  // Glyphs 9 pixels high of strokes a pixel wide, drawn on a grid four times finer and averaged down.
  MatrixXd glyphs = MatrixXd::Zero(140, 160);
  for (int glyph = 0; glyph < 6; ++glyph)
    for (int r = 0; r < 4 * 9; ++r)
      for (int c = 0; c < 4 * 5; ++c) {
        const bool stroke =
            c < 4 || r < 4 || r >= 32 || (glyph % 2 == 0 && r >= 16 && r < 20) || (glyph % 3 == 0 && c >= 16);
        if (stroke) glyphs(10 + r / 4, 60 + 7 * glyph + c / 4) += 65535.0 / 16;
      }
  MatrixXd blob = MatrixXd::Zero(140, 160);
  for (int r = 0; r < 140; ++r)
    for (int c = 0; c < 160; ++c) blob(r, c) = 6000 * std::exp(-(std::pow(c - 80, 2) + std::pow(r - 70, 2)) / 18.0);
  const struct {
    const char* name;
    MatrixXd light;
    Verdict named, not_named;
  } cases[] = {{"tracks", tracks, Verdict::camera_defect, Verdict::overlay},
               {"a time stamp", glyphs, Verdict::overlay, Verdict::camera_defect},
               {"a blurred blob", blob, Verdict::measured, Verdict::camera_defect}};
  for (const auto& [name, light, named, not_named] : cases) {
    const MatrixXd picture = counted(sound + light).cwiseMin(65535);
    const Detection found = point_source_detection(as_image(picture), 1.5, 0.3f);
    int measured = 0;
    for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
      EXPECT_NE(found.flaws[k], not_named) << name;
      EXPECT_NE(found.flaws[k], named == Verdict::measured ? Verdict::overlay : not_named) << name;
      if (found.flaws[k] != Verdict::measured) continue;
      const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
      // Under the blob, the markers drown in its noise, which the checks of the picture judge.
      if (named != Verdict::measured || (at - Eigen::RowVector2d(80, 70)).norm() > 12) {
        EXPECT_LT((sites.rowwise() - at).rowwise().norm().minCoeff(), 0.15) << name << " " << at;
      }
      ++measured;
    }
    // Ten tracks across the picture cover some 35 markers.
    EXPECT_GE(measured, 0.8 * static_cast<double>(std::ranges::count(clean.flaws, Verdict::measured))) << name;
    if (named != Verdict::measured) {
      EXPECT_GT(std::ranges::count(found.flaws, named), 0) << name;
    }
  }
}

TEST(Detection, FindsNoDarkBandWhereTheLatticeEndsShortOfTheEdge) {
  // Markers a sixth of their spacing wide lift the valleys between them above the background by their tails, and in 8
  // bits the strip between the last markers and the picture's edge reads a grey lower: no band. In bright light the
  // markers end 4 sigma and more inside the edge; where the full scale lies far above the brightest marker, the noise
  // is a fifth of a grey and a lattice that runs to the edge lacks the tails of the markers beyond it.
  struct Case {
    double spacing, sigma, counts, background, full, inset;
  };
  for (const auto [spacing, sigma, counts, background, full, inset] :
       {Case{15.6, 2.45, 57000, 2850, 1.05 * 57000, 4 * 2.45 + 2}, Case{7, 1.154, 7086, 567, 27860, 0}}) {
    SCOPED_TRACE(spacing);
    constexpr int side = 250;
    MatrixXd sites = lattice_sites(side, side, spacing, 60, sigma);
    std::vector<Eigen::Index> inside;
    for (Eigen::Index k = 0; k < sites.rows(); ++k)
      if ((sites.row(k).array() > inset).all() && (sites.row(k).array() < side - inset).all()) inside.push_back(k);
    std::mt19937 random(3);
    MatrixXd grey = marker_light(side, side, sites(inside, Eigen::all), sigma, counts, background);
    for (double& value : grey.reshaped())
      value = std::round(255 * std::min(std::poisson_distribution<int>(value)(random) / full, 1.0));
    const DarkBands bands = dark_bands(as_image(grey), sigma);
    EXPECT_EQ(bands.dark.size() > 0 ? bands.dark.count() : 0, 0);
  }
}

TEST(LineOffsets, TakesACamerasColumnAndRowOffsetsOutAndFindsNoneInASoundPicture) {
  // Markers of 600 counts over 50, and offsets of each column and file row drawn at 30 counts (5 % of the peak), over a
  // glow that rises smoothly across the picture. Sound, lattices along the columns and the rows, or turned, have none;
  // with the offsets taken out, the markers are placed as well as in the sound picture.
  constexpr int width = 220, height = 200;
  std::mt19937 random(9);
  std::normal_distribution<double> normal(0, 30);
  Eigen::VectorXd columns(width), rows(height);
  for (double& offset : columns) offset = normal(random);
  for (double& offset : rows) offset = normal(random);
  for (const double angle : {0.0, 7.0, 30.0}) {
    SCOPED_TRACE(angle);
    const MatrixXd sites = lattice_sites(width, height, 10, angle, 1.5);
    MatrixXd light = marker_light(width, height, sites, 1.5, 600, 50);
    for (int c = 0; c < width; ++c) light.col(c).array() += 40.0 * c / width;
    const MatrixXd sound = counted(light);
    MatrixXd offset = sound;
    for (int c = 0; c < width; ++c) offset.col(c).array() += columns[c];
    for (int r = 0; r < height; ++r) offset.row(r).array() += rows[r];
    // The root mean square distance of the measured markers from their sites, in pixels.
    const auto placed = [&](const MatrixXd& image) {
      const Detection found = point_source_detection(image, 1.5, 0.3f);
      double sum = 0;
      int count = 0;
      for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
        if (found.flaws[k] != Verdict::measured) continue;
        const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
        const double distance = (sites.rowwise() - at).rowwise().norm().minCoeff();
        if (distance < 1) sum += distance * distance, ++count;
      }
      return std::pair(std::sqrt(sum / count), found);
    };
    const MatrixXd image = offset.colwise().reverse().transpose(), sound_image = sound.colwise().reverse().transpose();
    const auto [sound_error, sound_found] = placed(sound_image);
    MatrixXd unchanged = sound_image;
    Detection found_again = sound_found;
    EXPECT_FALSE(take_out_line_offsets(unchanged, found_again, 1.5, 0.3f).any());
    EXPECT_EQ(unchanged, sound_image);
    const auto [offset_error, offset_found] = placed(image);
    MatrixXd calibrated = image;
    Detection found = offset_found;
    const LineOffsets taken = take_out_line_offsets(calibrated, found, 1.5, 0.3f);
    ASSERT_TRUE(taken.any());
    const double calibrated_error = placed(calibrated).first;
    EXPECT_GT(offset_error, 1.5 * sound_error);
    EXPECT_LT(calibrated_error, 1.3 * sound_error);
  }
}

TEST(Detection, JudgesTheMarkersThatADarkBandCutsAsTheEdgeCutsThem) {
  const MatrixXd sites = lattice_sites(160, 140, 10, 7, 1.5);
  // A camera's background some way above its zero, which dead lines read; and dim light in 8 bits, its background a
  // few counts, which reads zero as dead lines do at one pixel in a hundred. Its picture is large enough that the
  // bands hold few of the darkest pixels, from which the noise is told.
  const MatrixXd sound = counted(marker_light(160, 140, sites, 1.5, 600, 50)).array() + 100;
  const MatrixXd dim_sites = lattice_sites(560, 480, 10, 7, 1.5);
  std::mt19937 random(5);
  MatrixXd dim = marker_light(560, 480, dim_sites, 1.5, 60, 4.8);
  for (double& grey : dim.reshaped()) grey = static_cast<double>(std::poisson_distribution<int>(grey)(random));
  dim = (255 * dim / dim.maxCoeff()).array().round();
  const auto distance_to_band = [](const Eigen::RowVector2d& at, const Eigen::Vector2d& through, double angle,
                                   double width) {
    const double turn = angle * std::numbers::pi / 180;
    return std::abs((at.transpose() - through).dot(Eigen::Vector2d(-std::sin(turn), std::cos(turn)))) - width / 2;
  };
  const struct {
    const char* name;
    double angle, width, transmission;
  } bands[] = {{"four dead columns", 90, 4, 0}, {"five dead rows", 0, 5, 0},
               {"a scratch", 66, 7, 0.2},       {"a narrow scratch", 20, 5, 0.1},
               {"an opaque scratch", 66, 7, 0}, {"a scratch that lets a third through", 66, 7, 0.33}};
  for (const MatrixXd& picture : {sound, dim})
    EXPECT_EQ(std::ranges::count(point_source_detection(as_image(picture), 1.5, 0.3f).flaws, Verdict::dark_band), 0);
  // The valleys of a cell's textured glow lie far below the background that the glow raises, but they dim no light.
  const MatrixXd glow = MatrixXd::NullaryExpr(140, 160, [](Eigen::Index r, Eigen::Index c) {
    const double inside = std::erfc((std::hypot(c - 80.0, r - 70.0) - 55) / 8) / 2;
    return 300 * inside * (1 + 0.6 * std::sin(static_cast<double>(c) / 2 + static_cast<double>(r) / 7));
  });
  EXPECT_EQ(dark_bands(as_image(counted(marker_light(160, 140, sites, 1.5, 600, 50) + glow)), 1.5).dark.size(), 0);
  for (const auto& [light, is_dim] : {std::pair(sound, false), std::pair(dim, true)})
    for (const auto& [name, angle, width, transmission] : bands) {
      // In dim light a band that lets some light through is told by the markers it dims, which the fainter scratches
      // dim below the detection's threshold.
      if (is_dim && transmission > 0 && transmission < 0.3) continue;
      SCOPED_TRACE(is_dim ? "dim" : "bright");
      const Eigen::Vector2d through = is_dim ? Eigen::Vector2d(281.3, 239.6) : Eigen::Vector2d(81.3, 69.6);
      const MatrixXd& true_sites = is_dim ? dim_sites : sites;
      MatrixXd flawed = light;
      const double floor = is_dim ? 0 : 100;
      for (Eigen::Index r = 0; r < flawed.rows(); ++r)
        for (Eigen::Index c = 0; c < flawed.cols(); ++c) {
          // Dead lines read nothing; a scratch dims all light, the background's too, with an edge half a pixel soft.
          const double depth = std::clamp(0.5 - distance_to_band({c, r}, through, angle, width), 0.0, 1.0);
          if (transmission == 0 && depth > 0.5) flawed(r, c) = 0;
          if (transmission > 0) flawed(r, c) = floor + (flawed(r, c) - floor) * (1 - (1 - transmission) * depth);
        }
      const Detection found = point_source_detection(as_image(flawed), 1.5, 0.3f);
      ASSERT_GT(found.positions.rows(), 200) << name;
      Eigen::Index cut = 0;
      for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
        const Eigen::RowVector2d at = found.positions.row(k).array() - 1;
        cut += found.flaws[k] == Verdict::dark_band;
        // In dim light the markers that a scratch dims tell it along only part of its length here.
        if (found.flaws[k] != Verdict::measured || (is_dim && transmission > 0)) continue;
        // Those the band cuts are left out, to three sigmas from its darkest pixels, which lie a little inside it; the
        // others are found as well as elsewhere.
        EXPECT_GT(distance_to_band(at, through, angle, width), 3) << name << " " << at;
        EXPECT_LT((true_sites.rowwise() - at).rowwise().norm().minCoeff(), is_dim ? 0.45 : 0.15) << name << " " << at;
      }
      EXPECT_GT(cut, is_dim && transmission > 0 ? 20 : 5) << name;
    }
}

TEST(Detection, LeavesTheCoreOfANeighbourOutOfAFit) {
  const MatrixXd picture = test::spot_picture(40, 30, MatrixXd{{15.2, 14.3}, {22.4, 14.8}}, 1);
  const auto [positions, statistics, flaws, light, left_out] = point_source_detection(as_image(picture), 1.5, 0.3f);
  ASSERT_EQ(positions.rows(), 2);
  const MatrixXd whole_window = as_image(picture).transpose().colwise().reverse().block(7, 8, 13, 13);
  EXPECT_LT(statistics.RSS[0], fitGaussian2D(whole_window, 0, 0, 1, 1.5, 0).params.RSS / 2);
}

TEST(Detection, MergesSpotsOnlyWithinACellOfItsGrid) {
  const auto count_at_columns = [](int first, int second) {
    MatrixXd picture = test::spot_picture(40, 30, MatrixXd{{0, 0}}, 0.5);
    picture(14, first - 1) = picture(14, second - 1) = 250;
    return (point_source_detection(as_image(picture), 0.5, 0.3f).positions.col(0).array() > 10).count();
  };
  // Two pixels 2 apart in different cells leave the second fit no amplitude beyond its error, and it is no spot.
  EXPECT_EQ(count_at_columns(19, 21), 1);
  EXPECT_EQ(count_at_columns(20, 23), 2);
}

TEST(Detection, FindsNothingInDegenerateInput) {
  for (const MatrixXd& image : {MatrixXd(), MatrixXd(MatrixXd::Zero(30, 30)), MatrixXd{{0, 1}}})
    EXPECT_EQ(point_source_detection(image, 0.4, 0.3f).positions.rows(), 0);
  const MatrixXd image = as_image(test::spot_picture(30, 30, MatrixXd{{15.2, 14.3}}, 1));
  for (const double sigma : {0.0, -1.5, nan, infinity, 1e9, 25.0, 1e-30})
    EXPECT_EQ(point_source_detection(image, sigma, 0.3f).positions.rows(), 0) << sigma;
}

TEST(DetectionParams, EditsAllColumnsAlike) {
  DetectionParams params;
  for (const double value : {1, 2, 3}) params.push_back_const(value);
  params.remap(Eigen::Vector4i(2, 0, 0, 1));
  params.remove_index(1);
  params.push_back_params(params.get_index(0));
  params.sum(params.get_index(1));
  params.divide(2);
  EXPECT_EQ(params.A, Eigen::Vector4d(2, 1, 1.5, 2));
  EXPECT_EQ(params.pval_Ar, params.A);

  params.set_from(internal::Params{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11.23456}, 2);
  params.set_from(params.get_index(2), 0);
  params.conservative_resize(1);
  testing::internal::CaptureStdout();
  params.print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nA\tsigma\tC\tstd_x\tstd_y\tstd_A\tstd_s\tstd_C\tmean\tstd\tRSS\tpval_Ar\n"
            "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11.23\t1.5\n");
}

TEST(Detection, CutsNoMarkerOfASoundDimLatticeAlongItsGaps) {
  // In dim light noise makes faint peaks in the gaps between the rows of a hexagonal lattice, which line up along
  // them, one gap every half spacing across the directions between its rows; markers of brightness that varies, a few
  // counts of background, 16 bits above an offset and 8 bits spread over their range. Runs of such peaks were taken
  // for dim scratches, which cut 1,388 and 543 of the markers here. Between wide markers, and where markers are
  // missing, the peaks of noise outnumber the markers, and the markers' height around was taken from them: a patch of
  // background where markers are missing held a run of peaks that read as dimmed markers, which cut 46 and 17 here.
  // Beside sharp dim markers the noise stands as high as a quarter of them, and along the picture's edge, where the
  // markers beyond it are missing, it told no gap: 153 and 46 cut along the edges. Sharp markers far apart are fewer
  // than a twentieth of the maxima of the noise between them, which set the markers' height, and where a pull
  // stretches the lattice (`stretch`, the strain across its middle) the noise in its gaps read as dimmed markers: 598
  // and 603 cut.
  constexpr int side = 800;
  const struct {
    double spacing, sigma, counts, missing, stretch;
    Eigen::Index least_found;
  } cases[] = {{10.86, 1.293, 60, 0, 0, 5000},
               {17.865, 2.92, 80, 0.05, 0, 2000},
               {12.63, 0.73, 65, 0, 0, 3500},
               {19.45, 0.744, 66.5, 0, 0.6, 1300}};
  for (const auto& [spacing, sigma, counts, missing, stretch, least_found] : cases) {
    SCOPED_TRACE(testing::Message() << "spacing " << spacing << ", sigma " << sigma);
    MatrixXd sites = lattice_sites(side, side, spacing, 7, sigma);
    constexpr double stretched_width = 100;
    for (double& x : sites.col(0)) x += stretch * stretched_width * std::tanh((x - side / 2.0) / stretched_width);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> brightness(0.7, 1), chance(0, 1);
    MatrixXd light = MatrixXd::Constant(side, side, 0.08);
    const int reach = static_cast<int>(std::ceil(5 * sigma));
    for (const auto site : sites.rowwise()) {
      const double bright = brightness(random);
      if (missing > 0 && chance(random) < missing) continue;
      for (int r = std::max(static_cast<int>(site.y()) - reach, 0);
           r < std::min(static_cast<int>(site.y()) + reach + 1, side); ++r)
        for (int c = std::max(static_cast<int>(site.x()) - reach, 0);
             c < std::min(static_cast<int>(site.x()) + reach + 1, side); ++c)
          light(r, c) +=
              bright * std::exp(-(Eigen::Vector2d(c, r) - site.transpose()).squaredNorm() / (2 * sigma * sigma));
    }
    MatrixXd grey = light;
    for (double& value : grey.reshaped()) value = std::poisson_distribution<int>(counts * value)(random);
    for (const MatrixXd& picture :
         {MatrixXd(grey.array() + 100), MatrixXd((255 * grey / grey.maxCoeff()).array().round())}) {
      const Detection found = point_source_detection(as_image(picture), sigma, 0.3f);
      ASSERT_GT(found.positions.rows(), least_found);
      EXPECT_EQ(std::ranges::count(found.flaws, Verdict::dark_band), 0);
    }
  }
}

TEST(Detection, TakesTheNoiseBetweenSharpDimMarkersForNeitherMarkersNorStreaks) {
  // Sharp markers far apart leave many pixels of noise between them, whose faint peaks outnumber the markers: the
  // streaks' level, a share of the spots' median amplitude, lay at the noise, which made streaks all over the picture.
  // Every spot on them was judged to lie on a fibre, markers and noise alike, and the spots of noise were kept: 1,489
  // of 2,090 points here on a fibre, 1,200 of them noise.
  constexpr int side = 500;
  constexpr double spacing = 18, sigma = 0.95;
  const MatrixXd sites = lattice_sites(side, side, spacing, 30, sigma);
  const Detection found =
      point_source_detection(as_image(lattice_picture(side, side, spacing, 30, sigma, 175, 15)), sigma, 0.3f);
  EXPECT_EQ(std::ranges::count(found.flaws, Verdict::fibre), 0);
  Eigen::Index measured = 0, off_every_site = 0;
  for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
    if (found.flaws[k] != Verdict::measured) continue;
    ++measured;
    const Eigen::RowVector2d site = found.positions.row(k).array() - 1;
    if (((sites.rowwise() - site).rowwise().norm().array() > 1).all()) ++off_every_site;
  }
  EXPECT_GT(measured, 800);
  EXPECT_LT(off_every_site, measured / 100);
}

TEST(Detection, LosesNoSharpDimMarkerToThePeaksOfNoiseAroundItAndKeepsNoneOfThem) {
  // The faint peaks of noise around a sharp dim marker took so many of its window's pixels that its fit, from the few
  // left, stood no higher than chance, and the marker was dropped with the noise: 41 of 2,617 in a sound image at 60
  // counts, 19 of 2,529 here. Between sharp dim markers far apart the noise spreads a spot's residuals as wide as the
  // markers', and half of its spots, wider by the chance of their few pixels, were kept: 149 of 7,580 points found in a
  // sound image at 147 counts. Markers 0.8 to 1 times as bright as the brightest, 8 bits at 255 for `full` counts.
  constexpr int side = 400;
  const struct {
    double spacing, sigma, counts, full;
    bool far_apart;
  } cases[] = {{8.4, 0.74, 60, 180, false}, {16.7, 0.85, 150, 450, true}};
  for (const auto& [spacing, sigma, counts, full, far_apart] : cases) {
    SCOPED_TRACE(testing::Message() << "spacing " << spacing << ", sigma " << sigma);
    const MatrixXd sites = lattice_sites(side, side, spacing, 40, sigma);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> brightness(0.8, 1);
    MatrixXd light = MatrixXd::Constant(side, side, 0.08);
    for (const auto site : sites.rowwise()) {
      const double bright = brightness(random);
      for (int r = std::max(static_cast<int>(site.y()) - 5, 0); r < std::min(static_cast<int>(site.y()) + 6, side); ++r)
        for (int c = std::max(static_cast<int>(site.x()) - 5, 0); c < std::min(static_cast<int>(site.x()) + 6, side);
             ++c)
          light(r, c) +=
              bright * std::exp(-(Eigen::Vector2d(c, r) - site.transpose()).squaredNorm() / (2 * sigma * sigma));
    }
    MatrixXd grey = light;
    for (double& value : grey.reshaped())
      value = std::round(255 * std::min(std::poisson_distribution<int>(counts * value)(random), int(full)) / full);
    const Detection found = point_source_detection(as_image(grey), sigma, 0.3f);
    Eigen::Index inside = 0, lost = 0, noise = 0;
    for (const auto site : sites.rowwise()) {
      if (!((site.array() > 4 * sigma).all() && (site.array() < side - 1 - 4 * sigma).all())) continue;
      ++inside;
      if (((found.positions.rowwise() - (site.array() + 1).matrix()).rowwise().norm().array() > 1).all()) ++lost;
    }
    for (const auto point : found.positions.rowwise())
      if (((sites.rowwise() - (point.array() - 1).matrix()).rowwise().norm().array() > 1).all()) ++noise;
    EXPECT_GT(inside, 400);
    EXPECT_LE(lost, inside / 500);
    if (far_apart) {
      EXPECT_LE(noise, inside / 500);
    }
  }
}

TEST(Detection, FindsTheMarkersThatAPullSqueezesToUnderFourSigmaApart) {
  // A marker ringed by six that a pull squeezed to 3.6 and 4 sigma from it, beside markers far apart: the window of the
  // one in the middle held so much of its neighbours' light that its own was not significant, and their responses
  // dimmed its own below the weakest of the markers apart, so that it was not found and the lattice there had a hole.
  for (const double apart : {5.4, 6.0}) {
    SCOPED_TRACE(testing::Message() << apart << " px apart");
    MatrixXd sites(13, 2);
    sites.row(0) << 30.2, 30.4;
    for (int k = 0; k < 6; ++k) {
      const double turn = k * std::numbers::pi / 3 + 0.2;
      sites.row(k + 1) = sites.row(0) + apart * Eigen::RowVector2d(std::cos(turn), std::sin(turn));
    }
    for (int k = 0; k < 6; ++k) sites.row(k + 7) << 70 + 12 * (k % 3), 18 + 20 * (k / 3);
    const MatrixXd positions =
        point_source_detection(as_image(test::spot_picture(110, 62, sites, 4)), 1.5, 0.3f).positions;
    ASSERT_EQ(positions.rows(), sites.rows());
    for (const auto site : sites.rowwise())
      EXPECT_LT((positions.rowwise() - site).rowwise().norm().minCoeff(), 0.25) << site;
  }
}

TEST(Detection, FollowsADimScratchAlongItsLengthAtEveryAngle) {
  // In dim light, a scratch that lets a third of the light through is told by the markers that it dims, along lines
  // at every angle: the markers that it cuts reach over most of its length.
  const MatrixXd sites = lattice_sites(560, 480, 10, 7, 1.5);
  std::mt19937 random(5);
  MatrixXd dim = marker_light(560, 480, sites, 1.5, 60, 4.8);
  for (double& grey : dim.reshaped()) grey = static_cast<double>(std::poisson_distribution<int>(grey)(random));
  dim = (255 * dim / dim.maxCoeff()).array().round();
  const Eigen::Vector2d through(281.3, 239.6);
  for (const double angle : {24.0, 66.0, 114.0, 156.0}) {
    const double turn = angle * std::numbers::pi / 180;
    const Eigen::Vector2d along(std::cos(turn), std::sin(turn)), across(-std::sin(turn), std::cos(turn));
    MatrixXd flawed = dim;
    for (Eigen::Index r = 0; r < flawed.rows(); ++r)
      for (Eigen::Index c = 0; c < flawed.cols(); ++c) {
        const double off = std::abs((Eigen::Vector2d(c, r) - through).dot(across)) - 3.5;
        flawed(r, c) *= 1 - (1 - 0.33) * std::clamp(0.5 - off, 0.0, 1.0);
      }
    const Detection found = point_source_detection(as_image(flawed), 1.5, 0.3f);
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (Eigen::Index k = 0; k < found.positions.rows(); ++k) {
      if (found.flaws[k] != Verdict::dark_band) continue;
      const double t = (found.positions.row(k).transpose().array() - 1 - through.array()).matrix().dot(along);
      first = std::min(first, t), last = std::max(last, t);
    }
    // The band crosses the picture over 525 to 615 px at these angles.
    EXPECT_GT(last - first, 300) << angle;
  }
}

}  // namespace
}  // namespace florvane
