#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "florvane/detection/unexplained_light.hpp"
#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using Eigen::MatrixXd;

/// Counts of photons, (file row, column): markers of 600 at their peak on a background of 50, and over the right half a
/// glow of `glow` photons, textured by `texture` of its level in noise smoothed over a pixel; with `hot_columns`, two
/// columns of the left half 400 photons brighter, as a camera's defect. The markers are `spread` pixels wide (their
/// sigma), each spreading the light of one 1.5 wide.
MatrixXd photon_picture(const MatrixXd& sites, double glow, double texture, unsigned seed, bool hot_columns = false,
                        double spread = 1.5) {
  constexpr int width = 200, height = 172;
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  MatrixXd fine = MatrixXd::NullaryExpr(height, width, [&](Eigen::Index, Eigen::Index) { return normal(random); });
  MatrixXd smoothed = MatrixXd::Zero(height, width);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      double sum = 0, weights = 0;
      for (int i = std::max(r - 3, 0); i <= std::min(r + 3, height - 1); ++i) {
        for (int j = std::max(c - 3, 0); j <= std::min(c + 3, width - 1); ++j) {
          const double weight = std::exp(-((i - r) * (i - r) + (j - c) * (j - c)) / 2.0);
          sum += weight * fine(i, j), weights += weight;
        }
      }
      smoothed(r, c) = sum / weights;
    }
  }
  smoothed /= std::sqrt(smoothed.array().square().mean());
  MatrixXd counts(height, width);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      double light = 50;
      for (const auto& site : sites.rowwise())
        light += 600 * std::pow(1.5 / spread, 2) *
                 std::exp(-(std::pow(c + 1 - site.x(), 2) + std::pow(r + 1 - site.y(), 2)) / (2 * spread * spread));
      if (c >= width / 2) light += std::max(glow * (1 + texture * smoothed(r, c)), 0.0);
      if (hot_columns && (c == 44 || c == 45)) light += 400;
      counts(r, c) = std::poisson_distribution<int>(light)(random);
    }
  }
  return counts;
}

MatrixXd as_image(const MatrixXd& picture) {
  return (picture.colwise().reverse().transpose().array() - picture.minCoeff()) /
         (picture.maxCoeff() - picture.minCoeff());
}

double median_of(std::vector<double> values) {
  std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
  return values[values.size() / 2];
}

TEST(UnexplainedLight, StaysAtTheNoiseUnderASmoothGlowAndRisesUnderAFineTexture) {
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  const struct {
    double glow, texture, least, most;
  } cases[] = {{0, 0, 0.7, 1.4}, {300, 0, 0.7, 1.4}, {600, 0, 0.7, 1.5}, {150, 0.2, 3, 100}};
  for (const auto& [glow, texture, least, most] : cases) {
    SCOPED_TRACE(testing::Message() << "glow " << glow << ", texture " << texture);
    const MatrixXd image = as_image(photon_picture(sites, glow, texture, 7));
    const Detection found = point_source_detection(image, 1.5, 0.3f);
    ASSERT_GT(found.positions.rows(), 250);
    const Eigen::VectorXd ratios =
        unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, 1.5).ratios;
    std::vector<double> dark, lit;
    for (Eigen::Index k = 0; k < ratios.size(); ++k) {
      if (!std::isfinite(ratios[k])) continue;
      const double x = found.positions(k, 0);
      if (x < 90) dark.push_back(ratios[k]);
      if (x > 112) lit.push_back(ratios[k]);
    }
    ASSERT_GT(dark.size(), 60);
    ASSERT_GT(lit.size(), 60);
    EXPECT_NEAR(median_of(dark), 1, 0.3);
    EXPECT_GT(median_of(lit), least);
    EXPECT_LT(median_of(lit), most);
  }
}

/// The relaxed lattice of markers under a glow of 150 photons over the right half, textured by `texture` of its level.
State relaxed_under_glow(double texture) {
  State state;
  state.image = as_image(photon_picture(test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2), 150, texture, 7));
  state.sigma = 1.5;
  state.otsu_multiplier = 0.3;
  state.detect_vertices();
  state.untangle();
  state.final_relax();
  return state;
}

TEST(Places, AreRefusedWhereAFineTextureDragsThemNamingItsLightAndTheDefectsBesideIt) {
  State state = relaxed_under_glow(0.2);
  // Relaxation leaves out the stretches of the textured half whose places are off, and none of the other half.
  int left_out = 0;
  for (Eigen::Index k = 0; k < state.mesh.detected.rows(); ++k) {
    if (state.mesh.verdicts[k] != Verdict::place_off) continue;
    ++left_out;
    EXPECT_GT(state.mesh.detected(k, 0), 95);
  }
  EXPECT_GT(left_out, 10);
  EXPECT_TRUE(state.is_relaxed()) << "the outer rings rest where relaxation put them, under the verdicts it gave";
  // Judged with them, the places are refused there.
  std::ranges::replace(state.mesh.verdicts, Verdict::place_off, Verdict::measured);
  double x = 0, y = 0;
  try {
    state.require_places_within_errors();
    FAIL() << "a fine texture passed";
  } catch (const std::runtime_error& error) {
    ASSERT_EQ(std::sscanf(error.what(), "The markers' places near (%lf, %lf)", &x, &y), 2) << error.what();
    EXPECT_GT(x, 100) << "on the textured half";
    EXPECT_THAT(error.what(), testing::HasSubstr("as light that no marker explains does"));
  }
  // Markers left out beside it, as on a fibre, are named with it; the place named may move to their other side.
  const struct {
    int fibres;
    const char* named;
  } cases[] = {{1, "beside 1 of the markers on a bright fibre"}, {2, "markers on a bright fibre"}};
  for (const auto& [fibres, named] : cases) {
    State beside = state;
    std::vector<int> order(beside.mesh.detected.rows());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::sort(order, {},
                      [&](int k) { return (beside.mesh.detected.row(k).head<2>() - Eigen::RowVector2d(x, y)).norm(); });
    for (int k = 0; k < fibres; ++k) beside.mesh.verdicts[order[k]] = Verdict::fibre;
    EXPECT_THAT([&] { beside.require_places_within_errors(); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr(named)));
  }
  // The same lattice under a smooth glow passes, none of it left out: its light is the markers' and a smooth
  // background's.
  const State smooth = relaxed_under_glow(0);
  EXPECT_NO_THROW(smooth.require_places_within_errors());
  EXPECT_EQ(std::ranges::count(smooth.mesh.verdicts, Verdict::place_off), 0);
}

TEST(UnexplainedLight, TakesMarkersOutOfFocusForMarkersAndMeasuresTheirWidth) {
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  for (const double width : {1.5, 1.9, 2.3}) {
    SCOPED_TRACE(testing::Message() << "markers " << width << " px wide");
    const MatrixXd image = as_image(photon_picture(sites, 0, 0, 3, false, width));
    const Detection found = point_source_detection(image, 1.5, 0.3f);
    ASSERT_GT(found.positions.rows(), 250);
    const LightAroundMarkers light =
        unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, 1.5);
    std::vector<double> ratios, widths;
    for (Eigen::Index k = 0; k < light.ratios.size(); ++k)
      if (std::isfinite(light.ratios[k])) ratios.push_back(light.ratios[k]), widths.push_back(light.widths[k]);
    ASSERT_GT(ratios.size(), 150);
    EXPECT_LT(median_of(ratios), 1.3);
    EXPECT_NEAR(median_of(widths), width, 0.05 * width);
  }
}

TEST(UnexplainedLight, TakesClippedPixelsAsAtLeastTheirGrey) {
  // Markers whose tops the camera clipped at 0.4 of their peak: a refit that took the flat tops as read would widen
  // the markers and move them.
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  const MatrixXd image = as_image(photon_picture(sites, 0, 0, 5)).cwiseMin(0.4);
  const Detection found = point_source_detection(image, 1.5, 0.3f);
  ASSERT_GT(found.positions.rows(), 250);
  const LightAroundMarkers light =
      unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, 1.5);
  const Eigen::VectorXd moves = moves_over_errors(light);
  std::vector<double> widths, moved;
  for (Eigen::Index k = 0; k < moves.size(); ++k)
    if (std::isfinite(moves[k])) moved.push_back(moves[k]), widths.push_back(light.widths[k]);
  ASSERT_GT(moved.size(), 150);
  EXPECT_NEAR(median_of(widths), 1.5, 0.05 * 1.5);
  EXPECT_LT(median_of(moved), 1);
}

TEST(UnexplainedLight, LeavesOutTheDefectivePixelsOfACamera) {
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  const MatrixXd image = as_image(photon_picture(sites, 0, 0, 5, true));
  const Detection found = point_source_detection(image, 1.5, 0.3f);
  const Eigen::VectorXd ratios =
      unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, 1.5).ratios;
  std::vector<double> beside;
  for (Eigen::Index k = 0; k < ratios.size(); ++k)
    if (std::isfinite(ratios[k]) && std::abs(found.positions(k, 0) - 46) < 6) beside.push_back(ratios[k]);
  ASSERT_GT(beside.size(), 15);
  EXPECT_LT(*std::ranges::max_element(beside), 2);
}

TEST(UnexplainedLight, JudgesNoMarkerBesideMarksBurntInThatHideTheLightOfOthers) {
  // A scale bar and glyph strokes at a 16-bit camera's full scale, over the markers: those that they hide light the
  // pixels around them, which no fit explains.
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  MatrixXd counts = photon_picture(sites, 0, 0, 5);
  counts.block(20, 60, 6, 70).setConstant(65535);
  for (int glyph = 0; glyph < 5; ++glyph) {
    counts.block(6, 60 + 12 * glyph, 11, 2).setConstant(65535);
    counts.block(6 + 4 * (glyph % 3), 60 + 12 * glyph, 2, 8).setConstant(65535);
  }
  const MatrixXd image = as_image(counts);
  const Detection found = point_source_detection(image, 1.5, 0.3f);
  const Eigen::VectorXd ratios =
      unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, 1.5).ratios;
  int judged = 0;
  for (Eigen::Index k = 0; k < ratios.size(); ++k) {
    if (!std::isfinite(ratios[k])) continue;
    ++judged;
    EXPECT_LT(ratios[k], 2) << found.positions.row(k);
  }
  EXPECT_GT(judged, 200);
}

TEST(UnexplainedLight, TakesTheLightOfAFaintFibreAwayAsDetectionDoes) {
  // Fibres a sixth to a half as bright as the markers, across the picture: detection takes their light away before it
  // fits the markers under them, and the light around those markers is judged without it too, its photons' noise
  // with it.
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  const auto distance = [](double r, double c) { return std::abs(0.3 * c - r + 60) / std::hypot(0.3, 1.0); };
  for (const double peak : {100.0, 300.0}) {
    SCOPED_TRACE(testing::Message() << "fibre of " << peak << " photons");
    MatrixXd counts = photon_picture(sites, 0, 0, 3);
    std::mt19937 random(11);
    for (int r = 0; r < counts.rows(); ++r)
      for (int c = 0; c < counts.cols(); ++c)
        counts(r, c) += std::poisson_distribution<int>(peak * std::exp(-std::pow(distance(r, c) / 1.8, 2) / 2))(random);
    const MatrixXd image = as_image(counts);
    const Detection found = point_source_detection(image, 1.5, 0.3f);
    const Eigen::VectorXd ratios =
        unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, 1.5).ratios;
    std::vector<double> near_fibre;
    for (Eigen::Index k = 0; k < ratios.size(); ++k)
      if (std::isfinite(ratios[k]) && distance(found.positions(k, 1) - 1, found.positions(k, 0) - 1) < 5)
        near_fibre.push_back(ratios[k]);
    ASSERT_GT(near_fibre.size(), 15);
    EXPECT_LT(median_of(near_fibre), 2);
  }
}

TEST(UnexplainedLight, FitsTheCentresOfSharpMarkersAgain) {
  // Markers of sigma 0.7 light fewer than 3 pixels above 0.6 of their peak: too few to tell the noise of the peak, but
  // their centres are fitted again as any other's, and none moves as light beside it would move it.
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  const MatrixXd image = as_image(photon_picture(sites, 0, 0, 5, false, 0.7));
  const Detection found = point_source_detection(image, 0.7, 0.3f);
  ASSERT_GT(found.positions.rows(), 250);
  std::vector<double> judged;
  for (const double move : moves_over_errors(found.light))
    if (std::isfinite(move)) judged.push_back(move);
  EXPECT_GT(judged.size(), 250);
  EXPECT_LT(median_of(judged), 0.5);
  EXPECT_LT(*std::ranges::max_element(judged), 3);
  EXPECT_EQ(std::ranges::count(found.flaws, Verdict::dragged), 0);
}

/// Whether two measures of a marker's light are the same, NaN where either is.
bool same_light(const LightAroundMarkers& a, Eigen::Index k, const LightAroundMarkers& b, Eigen::Index row) {
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return same(a.ratios[k], b.ratios[row]) && same(a.widths[k], b.widths[row]) && same(a.moves(k, 0), b.moves(row, 0)) &&
         same(a.moves(k, 1), b.moves(row, 1)) && same(a.move_errors[k], b.move_errors[row]);
}

TEST(UnexplainedLight, IsMeasuredOnceByDetectionAndAgainOnlyWhereAPlaceChanged) {
  MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  sites.row(150) = sites.row(sites.rows() - 1);  // a gap that untangling fills with a made-up point
  sites.conservativeResize(sites.rows() - 1, 2);
  State state;
  state.image = as_image(photon_picture(sites, 0, 0, 3));
  state.detect_vertices();
  const MatrixXd found = state.mesh.detected;
  const LightAroundMarkers measured =
      unexplained_light(state.image, found, state.mesh.params.A, state.mesh.params.C, state.sigma);

  // Each marker keeps its light under the number that untangling gives it, and a made-up point has none.
  state.untangle();
  const Mesh& mesh = state.mesh;
  const LightAroundMarkers kept = state.light_around_markers();
  int made_up = 0;
  for (Eigen::Index k = 0; k < mesh.detected.rows(); ++k) {
    if (!(mesh.params.A[k] > 0)) {
      EXPECT_TRUE(std::isnan(kept.move_errors[k]));
      ++made_up;
      continue;
    }
    Eigen::Index row = 0;
    (found.leftCols<2>().rowwise() - mesh.detected.row(k).head<2>()).rowwise().squaredNorm().minCoeff(&row);
    EXPECT_TRUE(same_light(kept, k, measured, row)) << k;
  }
  EXPECT_GT(made_up, 0);

  // A marker moved by hand is measured again, and with it all the others at the places that the mesh holds.
  state.mesh.detected(40, 0) += 0.7;
  const LightAroundMarkers moved = state.light_around_markers();
  const LightAroundMarkers again =
      unexplained_light(state.image, mesh.detected, mesh.params.A, mesh.params.C, state.sigma);
  for (Eigen::Index k = 0; k < mesh.detected.rows(); ++k) EXPECT_TRUE(same_light(moved, k, again, k)) << k;
  EXPECT_GT((moved.moves.row(40) - kept.moves.row(40)).norm(), 0.3);
}

TEST(UnexplainedLight, JudgesNothingWithoutFitsOrMarkersEnough) {
  const MatrixXd sites = test::hexagonal_sites(19, 16, 10, 8.3).leftCols(2);
  const MatrixXd image = as_image(photon_picture(sites, 0, 0, 3));
  const Detection found = point_source_detection(image, 1.5, 0.3f);
  const Eigen::VectorXd none = Eigen::VectorXd::Zero(found.positions.rows());
  EXPECT_TRUE(unexplained_light(image, found.positions, none, found.statistics.C, 1.5).ratios.array().isNaN().all());
  const Eigen::Index few = 30;
  EXPECT_TRUE(unexplained_light(image, found.positions.topRows(few), found.statistics.A.head(few),
                                found.statistics.C.head(few), 1.5)
                  .ratios.array()
                  .isNaN()
                  .all());
  EXPECT_EQ(unexplained_light(MatrixXd(), found.positions, found.statistics.A, found.statistics.C, 1.5).ratios.size(),
            found.positions.rows());
}

}  // namespace
}  // namespace florvane
