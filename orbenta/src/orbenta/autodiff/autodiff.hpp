#pragma once

#include <Eigen/Core>
#include <cmath>
#include <compare>
#include <concepts>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "orbenta/autodiff/DScalar.hpp"

// Arithmetic and elementary functions of DScalar1 and DScalar2, written once for both orders. A plain number acts as a
// constant. Outside a function's domain the results carry infinities or NaN, unless its comment says otherwise.

template <class T>
concept DiffScalar = std::derived_from<T, DiffScalarBase>;

/// For the operators that mix with a double. Clang would try to declare them for T = int before it looks at a concept.
template <class T>
using IfDiffScalar = std::enable_if_t<DiffScalar<T>, T>;

/// The value of a scalar of any kind, without its derivatives.
inline double value_of(double x) { return x; }

template <DiffScalar T>
double value_of(const T& x) {
  return x.value;
}

/// Comparisons look at the values only.
template <class A, class B>
requires(DiffScalar<A> && (std::same_as<A, B> || std::is_arithmetic_v<B>)) std::partial_ordering operator<=>(
    const A& a, const B& b) {
  return value_of(a) <=> value_of(b);
}

template <class A, class B>
requires(DiffScalar<A> && (std::same_as<A, B> || std::is_arithmetic_v<B>)) bool operator==(const A& a, const B& b) {
  return value_of(a) == value_of(b);
}

template <class T>
IfDiffScalar<T> operator+(T a, double s) {
  a.value += s;
  return a;
}

template <class T>
IfDiffScalar<T> operator+(double s, const T& a) {
  return a + s;
}

template <DiffScalar T>
T operator-(const T& a) {
  return a * -1.0;
}

template <class T>
IfDiffScalar<T> operator-(const T& a, double s) {
  return a + -s;
}

template <class T>
IfDiffScalar<T> operator-(double s, const T& a) {
  return -a + s;
}

template <class T>
IfDiffScalar<T> operator*(double s, const T& a) {
  return a * s;
}

template <DiffScalar T>
T inverse(const T& x) {
  const double r = 1 / x.value;
  return chain(x, r, -r * r, 2 * r * r * r);
}

template <DiffScalar T>
T operator/(const T& a, const T& b) {
  return a * inverse(b);
}

template <class T>
IfDiffScalar<T> operator/(double s, const T& a) {
  return inverse(a) * s;
}

/// Throws std::runtime_error when `s` is zero.
template <class T>
IfDiffScalar<T> operator/(const T& a, double s) {
  if (s == 0) throw std::runtime_error(std::string(T::name) + ": Division by zero!");
  return a * (1 / s);
}

template <DiffScalar T, class Other>
T& operator+=(T& a, const Other& b) {
  return a = a + b;
}

template <DiffScalar T, class Other>
T& operator-=(T& a, const Other& b) {
  return a = a - b;
}

template <DiffScalar T, class Other>
T& operator*=(T& a, const Other& b) {
  return a = a * b;
}

template <DiffScalar T, class Other>
T& operator/=(T& a, const Other& b) {
  return a = a / b;
}

template <DiffScalar T>
T pow(const T& x, double p) {
  // A zero coefficient silences its term even where the power is infinite, as in the derivatives of x¹ at 0.
  const auto term = [&](double coefficient, double exponent) {
    return coefficient == 0 ? 0 : coefficient * std::pow(x.value, exponent);
  };
  return chain(x, std::pow(x.value, p), term(p, p - 1), term(p * (p - 1), p - 2));
}

template <DiffScalar T>
T sqrt(const T& x) {
  const double root = std::sqrt(x.value);
  return chain(x, root, 1 / (2 * root), -1 / (4 * x.value * root));
}

template <DiffScalar T>
T log(const T& x) {
  return chain(x, std::log(x.value), 1 / x.value, -1 / (x.value * x.value));
}

/// ln(1 + x), accurate for small x.
template <DiffScalar T>
T log1p(const T& x) {
  const double r = 1 / (1 + x.value);
  return chain(x, std::log1p(x.value), r, -r * r);
}

template <DiffScalar T>
T exp(const T& x) {
  const double e = std::exp(x.value);
  return chain(x, e, e, e);
}

template <DiffScalar T>
T sin(const T& x) {
  const double sine = std::sin(x.value);
  return chain(x, sine, std::cos(x.value), -sine);
}

template <DiffScalar T>
T cos(const T& x) {
  const double cosine = std::cos(x.value);
  return chain(x, cosine, -std::sin(x.value), -cosine);
}

/// Throws std::runtime_error when |x| ≥ 1, where the derivatives do not exist.
template <DiffScalar T>
T acos(const T& x) {
  if (std::abs(x.value) >= 1) throw std::runtime_error("acos: Expected a value in (-1, 1)");
  const double sine = std::sqrt(1 - x.value * x.value);
  return chain(x, std::acos(x.value), -1 / sine, -x.value / (sine * sine * sine));
}

template <DiffScalar T>
T atan2(const T& y, const T& x) {
  const double radius_squared = x.value * x.value + y.value * y.value;
  const double by_y = x.value / radius_squared;
  const double by_x = -y.value / radius_squared;
  const double mixed = by_x * by_x - by_y * by_y;
  return chain(y, x, std::atan2(y.value, x.value), {by_y, by_x},
               Eigen::Matrix2d{{2 * by_x * by_y, mixed}, {mixed, -2 * by_x * by_y}});
}

// The scalars can be entries of Eigen matrices, and such matrices combine with plain ones.
namespace Eigen {

template <DiffScalar T>
struct NumTraits<T> : NumTraits<double> {
  using Real = T;
  using NonInteger = T;
  using Nested = T;
  using Literal = double;
  enum { RequireInitialization = 1, ReadCost = 8, AddCost = 8, MulCost = 24 };
};

template <DiffScalar T, class Operation>
struct ScalarBinaryOpTraits<T, double, Operation> {
  using ReturnType = T;
};

template <DiffScalar T, class Operation>
struct ScalarBinaryOpTraits<double, T, Operation> {
  using ReturnType = T;
};

}  // namespace Eigen
