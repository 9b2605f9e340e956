/*
 * Checks marker_near against point_source_detection on drawn pictures. Both get the same image;
 * marker_near also gets a click, a spacing and the detected points less one, and must fit the
 * marker of the point left out with nearly the same position and statistics. A click with no free
 * marker near it must give an empty result. as_image prepares the pictures, and nearest ties a
 * known site to its row in the detection.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "florvane/detection/marker_near.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using Eigen::MatrixXd;
using Eigen::Vector2d;

// Flips the rows and transposes, so the first index runs across the picture and the second counts
// up from its bottom row, then scales to 0 to 1. The picture must not be constant, or the division
// is by zero.
MatrixXd as_image(const MatrixXd& picture) {
  return (picture.colwise().reverse().transpose().array() - picture.minCoeff()) /
         (picture.maxCoeff() - picture.minCoeff());
}

// Compares squared distances over the first two columns. There must be at least one row, so the
// tests assert the number of points before they call it.
int nearest(const MatrixXd& points, const Vector2d& place) {
  Eigen::Index index = 0;
  (points.leftCols(2).rowwise() - place.transpose()).rowwise().squaredNorm().minCoeff(&index);
  return static_cast<int>(index);
}

TEST(MarkerNear, FitsTheMarkerThatNoPointHoldsAsDetectionDoesAndNoneWhereNoMarkerShows) {
  // A lattice with one site left unprinted, and a hot pixel two pixels from another marker.
  const double spacing = 12;
  const MatrixXd sites = test::hexagonal_sites(12, 12, spacing, 10.3).leftCols(2);
  const int empty = 66, dropped = 77, beside_hot = 88;
  std::vector<int> printed;
  for (int k = 0; k < sites.rows(); ++k)
    if (k != empty) printed.push_back(k);
  MatrixXd picture = test::spot_picture(160, 136, sites(printed, Eigen::all), 4);
  const Vector2d hot = sites.row(beside_hot).transpose() + Vector2d(2, 0);
  picture(static_cast<int>(hot.y()) - 1, static_cast<int>(hot.x()) - 1) = 1e3 * picture.maxCoeff();
  const MatrixXd image = as_image(picture);
  const Detection detection = point_source_detection(image, 1.5, 0.3f);
  // The 12 * 12 sites less the unprinted one, so the hot pixel must not add a point of its own.
  ASSERT_EQ(detection.positions.rows(), 143);

  struct Case {
    const char* what;
    Vector2d click;
    int site;  ///< Whose marker is fitted, or -1 for none.
  };
  // A unit vector, so that the factor 0.45 * 12 below puts the click 5.4 pixels from its marker.
  const Vector2d towards_neighbour = (sites.row(dropped + 1) - sites.row(dropped)).transpose().normalized();
  const Case cases[] = {
      {"a click beside a marker that no point holds", sites.row(dropped).transpose() + Vector2d(1.2, -0.9), dropped},
      {"near half a spacing off, toward a neighbour that a point holds",
       sites.row(dropped).transpose() + 0.45 * spacing * towards_neighbour, dropped},
      {"beside a hot pixel, which the fit leaves out", sites.row(beside_hot).transpose() + Vector2d(-1, 1), beside_hot},
      {"on a site where no marker was printed", sites.row(empty).transpose(), -1},
      {"on a marker that a point holds", sites.row(55).transpose() + Vector2d(0.5, 0.5), -1},
  };
  for (const auto& [what, click, site] : cases) {
    SCOPED_TRACE(what);
    // Rows of the detection need not follow the order of the sites, so the row to leave out is
    // found by place. For a site of -1 no row is left out, and the last case therefore clicks on a
    // marker that is already held.
    const int missing = site >= 0 ? nearest(detection.positions, sites.row(site).transpose()) : -1;
    std::vector<int> kept;
    for (int k = 0; k < detection.positions.rows(); ++k)
      if (k != missing) kept.push_back(k);
    const std::optional<MarkerNear> marker =
        marker_near(image, 1.5, 0.3f, click, spacing, detection.positions(kept, Eigen::all));
    if (site < 0) {
      EXPECT_FALSE(marker);
      continue;
    }
    // Ends the test on an empty result, since the lines below dereference it.
    ASSERT_TRUE(marker);
    EXPECT_LT((marker->position - detection.positions.row(missing).transpose()).norm(), 0.01);
    EXPECT_NEAR(marker->params.A, detection.statistics.A(missing), 1e-3);
    // Its window may differ from detection's by a few pixels as near a neighbour as its centre.
    EXPECT_NEAR(marker->params.std_x / detection.statistics.std_x(missing), 1, 0.03);
    EXPECT_LT(marker->p_value, 1e-10);
    EXPECT_EQ(marker->flaw, Verdict::measured);
  }

  // A marker beyond the reach of the click, and no light at all.
  EXPECT_FALSE(marker_near(image, 1.5, 0.3f, sites.row(empty).transpose(), 0.5 * spacing, MatrixXd(0, 2)));
  EXPECT_FALSE(marker_near(MatrixXd::Constant(50, 40, 0.2), 1.5, 0.3f, {20, 20}, spacing, MatrixXd(0, 2)));
}

TEST(MarkerNear, JudgesAMarkerThatTheEdgeCutsAsDetectionDoes) {
  const MatrixXd sites{{3.2, 40.4}, {20.3, 40.1}};
  const MatrixXd image = as_image(test::spot_picture(60, 60, sites, 2));
  const Detection detection = point_source_detection(image, 1.5, 0.3f);
  ASSERT_EQ(detection.positions.rows(), 2);
  const int cut = nearest(detection.positions, sites.row(0).transpose());
  ASSERT_EQ(detection.flaws[cut], Verdict::cut_by_edge);
  // Of two rows, 1 - cut is the other one, so the marker at the edge is the one left free.
  const std::optional<MarkerNear> marker = marker_near(image, 1.5, 0.3f, {4, 41}, 12, detection.positions.row(1 - cut));
  ASSERT_TRUE(marker);
  EXPECT_LT((marker->position - detection.positions.row(cut).transpose()).norm(), 0.01);
  EXPECT_EQ(marker->flaw, Verdict::cut_by_edge);
}

}  // namespace
}  // namespace florvane
