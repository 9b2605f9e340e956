/*
 * Checks the planar numerical routines against answers found another way: a brute-force table of
 * distances, closed forms and sums worked by hand. The tests share no state. Three of them start
 * from the same 56 jittered points, made from a fixed seed, and triangulate them, so that a
 * failure repeats exactly.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "florvane/planar/interpolation.hpp"
#include "florvane/planar/laplace_energy.hpp"
#include "florvane/planar/lloyd_relaxation.hpp"
#include "florvane/planar/shortest_paths.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/planar/voronoi_cells.hpp"
#include "florvane/utils/nearby_medians.hpp"
#include "support/lattices.hpp"

namespace florvane {
namespace {

using testing::ElementsAre;

Eigen::MatrixXd scattered_points() { return test::make_lattice({.columns = 8, .rows = 7, .jitter = 0.3}, 1).points; }

Eigen::MatrixXd floyd_warshall(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  // Pairs that no triangle joins start at 1e30, far above these path lengths yet finite, so that
  // the sum of two is still an ordinary number. A point's distance to itself becomes 0 through its
  // own triangles.
  Eigen::MatrixXd distance = Eigen::MatrixXd::Constant(V.rows(), V.rows(), 1e30);
  for (const auto& t : F.rowwise())
    for (const int a : t)
      for (const int b : t) distance(a, b) = (V.row(a) - V.row(b)).norm();
  // `via` has to be the outermost loop: after its round the table holds the shortest paths whose
  // inner points are numbered up to `via`.
  for (int via = 0; via < V.rows(); ++via)
    for (int a = 0; a < V.rows(); ++a)
      for (int b = 0; b < V.rows(); ++b) distance(a, b) = std::min(distance(a, b), distance(a, via) + distance(via, b));
  return distance;
}

TEST(ShortestPaths, RoundsDownOnlyWhatItStores) {
  const ShortestPaths paths = dijkstra({{{0, 1, 1.5}, {0, 2, 3.9}}, {{1, 2, 2.25}}, {}, {}}, 0);
  // Point 2 is reached through 1 at 1.5 + 2.25 = 3.75, which beats the direct 3.9. Had the direct
  // way been compared as the stored 3, even 1 + 2.25 would have lost to it, and `prev` would be 0.
  // The source is its own predecessor.
  EXPECT_THAT(paths.prev, ElementsAre(0, 0, 1, -1));
  EXPECT_THAT(paths.dist, ElementsAre(0, 1, 3, std::numeric_limits<int>::max()));
}

TEST(ShortestPaths, GradingTakesTheNearestSourceAndLimitingTheLowestBound) {
  const Eigen::MatrixXd V = scattered_points();
  const Eigen::MatrixXi F = delaunay_triangulation(V);
  const Eigen::MatrixXd distance = floyd_warshall(V, F);
  const Eigen::VectorXd sizes = Eigen::VectorXd::LinSpaced(V.rows(), 1, 60);
  const std::vector sources{3, 20, 41, 3};

  Eigen::VectorXd graded = sizes, limited = sizes;
  dijkstra_grading(V, F, graded, 0.5, sources);
  limit_gradation(V, F, 0.5, limited);
  for (int v = 0; v < V.rows(); ++v) {
    // The nearest source decides even where another one, with a smaller size, would give a lower
    // value.
    const int nearest = std::ranges::min(sources, {}, [&](int source) { return distance(v, source); });
    EXPECT_NEAR(graded(v), sizes(nearest) + 0.5 * distance(v, nearest), 1e-12);
    EXPECT_NEAR(limited(v), (sizes + 0.5 * distance.col(v)).minCoeff(), 1e-12);
  }
}

TEST(LaplaceEnergy, IsTheCappedImbalanceOfEveryPoint) {
  // The corners of the square are off balance by 6, and the centre and the unused point by 0.
  const Eigen::MatrixXd V{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, 0}, {9, 9}};
  // The steps from corner 0 to points 1, 3 and 4 are (2, 0), (0, 2) and (1, 1). They add up to (3,
  // 3), 6 over both axes, while those of the centre cancel.
  const Eigen::MatrixXi F{{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  EXPECT_THAT(laplace_energy(V, F), ElementsAre(0.75, 0.75, 0.75, 0.75, 0, 0));
  EXPECT_THAT(laplace_energy(V, F.topRows(0)), ElementsAre(0, 0, 0, 0, 0, 0));
}

TEST(Interpolation, ReproducesALinearFunctionAndExtendsItFromTheNearestPoint) {
  const auto linear = [](const Eigen::MatrixXd& at) -> Eigen::VectorXd {
    return 2 * at.col(0).array() - 3 * at.col(1).array() + 1;
  };
  const Eigen::MatrixXd V = scattered_points();
  const Eigen::MatrixXd queries = 0.4 * V;
  const Eigen::VectorXd inside = interpolate_2d(V, delaunay_triangulation(V), linear(V), queries);
  EXPECT_LT((inside - linear(queries)).cwiseAbs().maxCoeff(), 1e-12);

  const Eigen::MatrixXd corner{{0, 0}, {4, 0}, {0, 4}, {2, 0}};
  const Eigen::MatrixXi with_a_flat_triangle{{0, 3, 1}, {0, 1, 2}};
  // The query (1, -5) takes the value at (1, 0), the nearest place on the mesh and no vertex: 2 -
  // 0 + 1 = 3. Carrying the slope on would give 18. The third column of the queries plays no part.
  EXPECT_THAT(interpolate_2d(corner, with_a_flat_triangle, linear(corner), Eigen::MatrixXd{{1, -5, 0}, {1, 1, -3}}),
              ElementsAre(testing::DoubleNear(3, 1e-12), testing::DoubleNear(0, 1e-12)));
}

TEST(NearbyMedians, TakeTheValuesWithinReachAndKnowNothingWhereTooFewAre) {
  // Values 0 to 9 along a row a unit apart: within 2.5 of x = 4 lie 2 to 6, whose median is 4; at x = 0.5, 0 to 3.
  NearbyMedians field(2.5, 4);
  for (int k = 0; k < 10; ++k) field.add({k, 0}, k);
  EXPECT_EQ(field.near({4, 0}), 4);
  // The value 3 lies exactly 2.5 away and counts; without it only three values would be left,
  // fewer than the required 4.
  EXPECT_EQ(field.near({0.5, 0}), 1.5);
  EXPECT_TRUE(std::isnan(field.near({-1, 0}))) << "0 and 1 alone are too few";
  EXPECT_TRUE(std::isnan(field.near({4, 10}))) << "none near";
}

TEST(Lloyd, MovesALoneSiteToTheCentroidOfTheDomain) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  // An L of three unit squares, whose centres average to (5/6, 5/6). The third coordinate has to
  // stay at 5.
  triangulate_polygon(Eigen::MatrixXd{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, V, F);
  Eigen::MatrixXd site{{0.2, 1.7, 5}};
  lloyd_relaxation(site, {}, 1, V, F);
  EXPECT_TRUE(site.isApprox(Eigen::RowVector3d(5.0 / 6, 5.0 / 6, 5), 1e-12));
}

TEST(Lloyd, QuasiNewtonStepsOutrunLloydStepsAndRespectFixedPoints) {
  const Eigen::MatrixXd start = scattered_points();
  const Eigen::MatrixXi F = delaunay_triangulation(start);
  const auto energy = [&](const Eigen::MatrixXd& sites) {
    return VoronoiDomain(start, F).moments(sites.leftCols<2>()).energy;
  };
  Eigen::MatrixXd plain = start, accelerated = start;
  // 24 steps spread over three calls, against 12 in the single call below, which must still reach
  // the lower energy.
  for (const int iterations : {10, 10, 4}) lloyd_relaxation(plain, {5}, iterations, start, F);
  lloyd_relaxation(accelerated, {5}, 12, start, F);
  EXPECT_LT(energy(plain), energy(start));
  EXPECT_LT(energy(accelerated), energy(plain));
  EXPECT_EQ(accelerated.row(5), start.row(5));

  // Without a domain the expected cells are the halves of the sites' bounding box, cut along x + y
  // = 1, with centroids at 1/3 and 2/3.
  Eigen::MatrixXd in_own_box{{0, 0}, {1, 1}};
  lloyd_relaxation(in_own_box, {}, 1);
  EXPECT_TRUE(in_own_box.isApprox(Eigen::MatrixXd{{1, 1}, {2, 2}} / 3, 1e-12));
}

}  // namespace
}  // namespace florvane
