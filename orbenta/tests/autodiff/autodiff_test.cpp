/*
 * Checks the differentiating scalars against known values, gradients and Hessians by running one
 * formula through fixed-size and dynamic types. A static variable count, kept per thread, gives a
 * new variable its size, so it must be set on the thread that makes the variables. The other cases
 * cover plain numbers, matrix entries and the edges of pow, acos and division.
 */
#include "orbenta/autodiff/autodiff.hpp"

#include <gtest/gtest.h>

#include <future>

#include "orbenta/autodiff/point_scalars.hpp"

namespace orbenta {
namespace {

template <class T>
T every_function(const T& x, const T& y) {
  return atan2(x * y + sin(x), x * x - pow(y, 3) + 0.3) + log(1 + x * y) * acos(x * y) / sqrt(x + y) +
         exp(cos(x)) * pow(y, 2.5);
}

template <class T>
void expect_known_derivatives(int variable_count) {
  DiffScalarBase::m_variableCount = variable_count;
  const T f = every_function(T(0, 0.7), T(1, 0.4));
  ASSERT_EQ(f.gradient.size(), variable_count);
  EXPECT_NEAR(f.value, 1.42529424141208, 1e-13);
  // The formula uses only variables 0 and 1, so the leading entries are compared whatever the
  // count is.
  EXPECT_LT((f.gradient.head(2) - Eigen::Vector2d(-0.31687325, 2.40978732)).norm(), 1e-8);
  if constexpr (requires { f.hessian; }) {
    const Eigen::Matrix2d expected{{-1.22120608, -1.44446278}, {-1.44446278, 4.97385804}};
    EXPECT_LT((f.hessian.topLeftCorner(2, 2) - expected).norm(), 2e-8);
  }
}

TEST(Autodiff, EveryStorageGivesTheKnownDerivatives) {
  expect_known_derivatives<DScalar1<2>>(2);
  expect_known_derivatives<PointScalar1>(3);
  expect_known_derivatives<DScalar1<Eigen::Dynamic>>(7);
  expect_known_derivatives<DScalar2<2>>(2);
  expect_known_derivatives<PointScalar2>(3);
  expect_known_derivatives<DScalar2<Eigen::Dynamic>>(7);
}

TEST(Autodiff, ThreadsKeepTheirOwnVariableCount) {
  DiffScalarBase::m_variableCount = 3;
  // Each call sets the count on its own thread, so the 3 set here must survive both.
  auto five = std::async(std::launch::async, expect_known_derivatives<DScalar2<Eigen::Dynamic>>, 5);
  auto nine = std::async(std::launch::async, expect_known_derivatives<DScalar2<Eigen::Dynamic>>, 9);
  five.get();
  nine.get();
  EXPECT_EQ(DiffScalarBase::m_variableCount, 3);
}

TEST(Autodiff, PlainNumbersAreConstants) {
  const auto x = as_variables<PointScalar2>(Eigen::Vector2d(2, 3));
  DiffScalarBase::m_variableCount = 0;  // operations take their sizes from the operands
  // At x(0) = 2 this is 8.5, then 7.5, then 15. The slope is 2 * (-1/4 - 8/4) = -4.5 and the
  // curvature 2 * 16/8 = 4.
  PointScalar2 f = 5 - x(0) / 4 + 8 / x(0);
  f -= 1;
  f *= 2;
  EXPECT_EQ(f.value, 15);
  EXPECT_EQ(f.gradient, Eigen::Vector2d(-4.5, 0));
  EXPECT_EQ(f.hessian(0, 0), 4);
  EXPECT_TRUE(x(0) < x(1) && 2 == x(0) && 2.5 < x(1));
}

TEST(Autodiff, ScalarsAreMatrixEntries) {
  const auto x = as_variables<PointScalar2>(Eigen::Vector2d(2, 3));
  const Eigen::Matrix2d A{{1, 2}, {0, 3}};
  const PointScalar2 f = 0.5 * A.lazyProduct(x).squaredNorm();
  EXPECT_EQ(f.hessian, A.transpose() * A);
}

TEST(Autodiff, LowPowersAreSmoothAtZero) {
  const DScalar2<1> zero(0, 0.0);
  // At zero the general factor p * (p - 1) * x^(p - 2) is 0 * infinity, hence NaN, for p = 0 and
  // 1.
  for (const int p : {0, 1, 2}) {
    const auto f = pow(zero, p);
    EXPECT_EQ(f.gradient(0), p == 1 ? 1 : 0);
    EXPECT_EQ(f.hessian(0, 0), p == 2 ? 2 : 0);
  }
}

TEST(Autodiff, OnlyAcosAndDivisionByAPlainZeroThrow) {
  const DScalar1<1> one(0, 1.0);
  EXPECT_THROW(acos(one), std::runtime_error);
  // Negative zero equals zero and must throw too, while a differentiated divisor of value 0 just
  // gives a non-finite result.
  EXPECT_THROW(one / -0.0, std::runtime_error);
  EXPECT_FALSE(std::isfinite((one / (one - 1)).value));
}

}  // namespace
}  // namespace orbenta
