/*
 * Tests interpolation of scattered data, with radial kernels in RBFInterpolation and on triangles
 * in InterpolatedFunction2d. The iterative thin plate functions are compared with a dense solve of
 * the same system, and named kernels with hand-written ones.
 */
#include <gmock/gmock.h>

#include "orbenta/problem/interpolation/InterpolatedFunction2d.hpp"
#include "orbenta/problem/interpolation/RBFInterpolation.hpp"
#include "orbenta/problem/interpolation/thin_plate.hpp"
#include "support/logs.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;

/// A jittered hexagonal lattice of spacing 2.
MatrixXd markers(int columns, int rows) {
  // The jitter is at most 0.05 per coordinate. Rows are 1.732 apart and odd ones are moved by 1,
  // so neighbours stay about 2 apart and no two points coincide.
  MatrixXd points = 0.05 * MatrixXd::Random(columns * rows, 2);
  for (int i = 0; i < points.rows(); ++i) {
    const int row = i / columns;
    points.row(i) += Eigen::RowVector2d(2 * (i % columns) + row % 2, 1.732 * row);
  }
  return points;
}

TEST(RBFInterpolation, ThinPlateHasNoPolynomialPart) {
  const RBFInterpolation ones(MatrixXd::Ones(4, 1), MatrixXd{{0, 0}, {2, 0}, {0, 2}, {2, 2}}, "thin-plate", 4);
  // With r^2 log r and equal weights, the data give 2 * 4 ln 2 + 12 ln 2 = 20 ln 2 at a corner,
  // and the middle gets 4 ln 2, hence 0.2. A constant term would make it 1.
  EXPECT_NEAR(ones.interpolate(MatrixXd{{1, 1}})(0), 0.2, 1e-15);
}

TEST(RBFInterpolation, NamesChooseTheirKernels) {
  const auto multiquadric = [](double r) { return std::hypot(r / 1.5, 1); };
  const std::pair<const char*, RBFInterpolation::Kernel> kernels[] = {
      {"multiquadric", multiquadric},
      {"Thin plate", multiquadric},
      {"inverse", [&](double r) { return 1 / multiquadric(r); }},
      {"gaussian", [](double r) { return std::exp(-r * r / 2.25); }},
      {"linear", [](double r) { return r; }},
      {"cubic", [](double r) { return std::pow(r, 3); }},
      {"quintic", [](double r) { return std::pow(r, 5); }},
      {"thin_plate", [](double r) { return r > 0 ? r * r * std::log(r) : 0; }}};
  const MatrixXd centers = 3 * MatrixXd::Random(12, 3);
  const MatrixXd values = MatrixXd::Random(12, 2);
  const MatrixXd points = MatrixXd::Random(5, 3);
  for (const auto& [name, kernel] : kernels) {
    const RBFInterpolation named(values, centers, name, 1.5);
    // Any kernel reproduces the data at the centres; the comparison at other points is what tells
    // the kernels apart.
    EXPECT_TRUE(named.interpolate(centers).isApprox(values, 1e-9)) << name;
    EXPECT_TRUE(named.interpolate(points).isApprox(RBFInterpolation(values, centers, kernel).interpolate(points), 1e-9))
        << name;
  }
}

TEST(RBFInterpolation, IterationGivesTheDenseInterpolantInsideAndOutside) {
  const MatrixXd centers = markers(45, 25);
  MatrixXd values = 0.01 * MatrixXd::Random(centers.rows(), 3);
  values.col(0).array() += (centers.col(0).array() / 9).sin();
  // Covers a right-hand side of norm zero next to a smooth and a purely random one.
  values.col(2).setZero();
  // Spreads over -35 to 105 in both directions, while the centres fill roughly 0 to 89 by 0 to 42.
  const MatrixXd points = (70 * MatrixXd::Random(5000, 2)).array() + 35;

  // The kernel function takes the squared distance, whereas RBFInterpolation passes the distance.
  const RBFInterpolation dense(values, centers, [](double r) { return thin_plate_kernel(r * r); });
  const MatrixXd iterated = thin_plate_sum(centers, thin_plate_weights(centers, values), points);
  EXPECT_LT((iterated - dense.interpolate(points)).cwiseAbs().maxCoeff(), 1e-8);
}

TEST(RBFInterpolation, ManyCentresNeedNoMatrix) {
  // A dense matrix for 9000 centres would hold 81 million entries, about 650 MB.
  MatrixXd centers = markers(100, 90);
  const MatrixXd values = MatrixXd::Random(centers.rows(), 1);
  EXPECT_TRUE(RBFInterpolation(values, centers, "thin-plate", 1).interpolate(centers).isApprox(values, 1e-7));

  // Two centres at one place with different values have no interpolant.
  centers.row(1) = centers.row(0);
  EXPECT_THROW(RBFInterpolation(values, centers, "thin-plate", 1), std::runtime_error);
}

TEST(RBFInterpolation, FailuresAreNotSilent) {
  // Distances of 1 make r^2 log r vanish, so the first row of the matrix is zero and the value 1
  // cannot be reached. That is logged, while mismatched sizes throw.
  const MatrixXd centers{{0, 0}, {1, 0}, {0, 1}};
  EXPECT_THAT(test::output_of([&] {
                RBFInterpolation(MatrixXd{{1}, {2}, {3}}, centers, "thin-plate", 1);
              }),
              testing::HasSubstr("misses its data"));
  EXPECT_THROW(RBFInterpolation(MatrixXd::Ones(2, 1), centers, "linear", 1), std::invalid_argument);
  EXPECT_THROW(RBFInterpolation(MatrixXd::Ones(3, 1), centers, "linear", 1).interpolate(MatrixXd::Ones(1, 3)),
               std::invalid_argument);
}

TEST(InterpolatedFunction2d, IsLinearInsideAndZeroOutside) {
  const MatrixXd points{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const MatrixXd values = points * Eigen::Vector2d(2, -3);
  // The second triangle is wound the other way round, which must not matter.
  const InterpolatedFunction2d function(values, points, Eigen::MatrixXi{{0, 1, 2}, {0, 3, 2}});
  // The first point lies in the second triangle: 0.2 - 2.1 = -1.9. The next is on the border and
  // counts as inside, the last is outside.
  EXPECT_TRUE(function.interpolate(MatrixXd{{0.1, 0.7}, {1, 0.5}, {1.1, 0.5}}).isApprox(MatrixXd{{-1.9}, {0.5}, {0}}));
  EXPECT_THROW(InterpolatedFunction2d(values, points, Eigen::MatrixXi{{0, 1, 4}}), std::invalid_argument);
}

}  // namespace
}  // namespace orbenta
