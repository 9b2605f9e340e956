#pragma once

#include <array>
#include <cmath>

// Bessel functions of order 0 for any kind of scalar, good to about 1e-8: the classic rational approximations below 8
// and asymptotic ones from there on.

namespace orbenta {
namespace bessel_detail {

constexpr double two_over_pi = 0.636619772;
constexpr double quarter_pi = 0.785398164;

/// The coefficients ascend in power.
template <class T, size_t N>
T polynomial(const T& y, const std::array<double, N>& coefficients) {
  T sum = coefficients[N - 1] * y + coefficients[N - 2];
  for (size_t k = N - 2; k-- > 0;) sum = sum * y + coefficients[k];
  return sum;
}

/// √(2/πx) · (p·P − q·R·8/x) with the two asymptotic series P and R. J0 and Y0 differ in R's last coefficient.
template <class T>
T asymptotic(const T& x, const T& p, const T& q, double last_of_r) {
  using std::sqrt;
  const T z = 8.0 / x;
  const T P = polynomial<T>(z * z, std::array{1.0, -0.001098628627, 2.734510407e-5, -2.073370639e-6, 2.093887211e-7});
  const T R =
      polynomial<T>(z * z, std::array{-0.01562499995, 0.0001430488765, -6.911147651e-6, 7.621095161e-7, last_of_r});
  return sqrt(two_over_pi / x) * (p * P - z * q * R);
}

}  // namespace bessel_detail

template <class T>
T bessel_j0(const T& x) {
  using namespace bessel_detail;
  using std::cos, std::sin;
  const T a = x < 0 ? -x : x;
  if (a >= 8) return asymptotic<T>(a, cos(a - quarter_pi), sin(a - quarter_pi), -9.34935152e-8);
  constexpr std::array P = {57568490574.0, -13362590354.0, 651619640.7, -11214424.18, 77392.33017, -184.9052456};
  constexpr std::array Q = {57568490411.0, 1029532985.0, 9494680.718, 59272.64853, 267.8532712, 1.0};
  return polynomial<T>(x * x, P) / polynomial<T>(x * x, Q);
}

/// Infinite at 0 and NaN below.
template <class T>
T bessel_y0(const T& x) {
  using namespace bessel_detail;
  using std::cos, std::log, std::sin;
  if (x >= 8) return asymptotic<T>(x, sin(x - quarter_pi), -cos(x - quarter_pi), -9.34945152e-8);
  constexpr std::array P = {-2957821389.0, 7062834065.0, -512359803.6, 10879881.29, -86327.92757, 228.4622733};
  constexpr std::array Q = {40076544269.0, 745249964.8, 7189466.438, 47447.2647, 226.1030244, 1.0};
  return polynomial<T>(x * x, P) / polynomial<T>(x * x, Q) + two_over_pi * bessel_j0(x) * log(x);
}

}  // namespace orbenta
