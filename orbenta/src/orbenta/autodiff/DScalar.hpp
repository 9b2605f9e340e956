#pragma once

#include <Eigen/Core>
#include <cstdint>

// Forward-mode automatic differentiation: numbers that carry their derivatives through a formula.
// This header holds the two types and their rules of differentiation; include "autodiff/autodiff.hpp" to compute
// with them.
//
// `Size` is the number of independent variables, or Eigen::Dynamic to take it from the thread's variable count. The
// derivatives lie inside the object, unless `Capacity` is Eigen::Dynamic too. Scalars that meet in one operation must
// have the same number of variables.

struct DiffScalarBase {
  /// The number of independent variables of the run-time-sized scalars that this thread makes from plain numbers.
  static inline thread_local std::int64_t m_variableCount = 0;

 protected:
  static Eigen::Index variable_count(int size) { return size == Eigen::Dynamic ? m_variableCount : size; }
};

/// A value with its gradient.
template <int Size, int Capacity = Size>
struct DScalar1 : DiffScalarBase {
  using Gradient = Eigen::Matrix<double, Size, 1, Eigen::ColMajor, Capacity, 1>;
  static constexpr const char* name = "DScalar1";

  double value;
  Gradient gradient;

  /// A constant.
  DScalar1(double constant = 0) : value(constant), gradient(Gradient::Zero(variable_count(Size))) {}

  /// The independent variable number `index`.
  DScalar1(std::size_t index, double at) : DScalar1(at) { gradient(index) = 1; }

  template <class G>
  DScalar1(double v, const Eigen::MatrixBase<G>& g) : value(v), gradient(g) {}

  friend DScalar1 operator+(const DScalar1& a, const DScalar1& b) {
    return {a.value + b.value, a.gradient + b.gradient};
  }

  friend DScalar1 operator-(const DScalar1& a, const DScalar1& b) {
    return {a.value - b.value, a.gradient - b.gradient};
  }

  friend DScalar1 operator*(const DScalar1& a, const DScalar1& b) {
    return {a.value * b.value, a.gradient * b.value + b.gradient * a.value};
  }

  friend DScalar1 operator*(const DScalar1& a, double s) { return {a.value * s, a.gradient * s}; }

  /// f(x), given f and its first two derivatives at the value of x.
  friend DScalar1 chain(const DScalar1& x, double f, double df, double /*d2f*/) { return {f, x.gradient * df}; }

  /// f(a, b), given f, its gradient and its Hessian at the values of a and b.
  friend DScalar1 chain(const DScalar1& a, const DScalar1& b, double f, const Eigen::Vector2d& df,
                        const Eigen::Matrix2d& /*d2f*/) {
    return {f, a.gradient * df(0) + b.gradient * df(1)};
  }
};

/// A value with its gradient and its Hessian.
template <int Size, int Capacity = Size>
struct DScalar2 : DiffScalarBase {
  using Gradient = Eigen::Matrix<double, Size, 1, Eigen::ColMajor, Capacity, 1>;
  using Hessian = Eigen::Matrix<double, Size, Size, Eigen::ColMajor, Capacity, Capacity>;
  static constexpr const char* name = "DScalar2";

  double value;
  Gradient gradient;
  Hessian hessian;

  /// A constant.
  DScalar2(double constant = 0)
      : value(constant),
        gradient(Gradient::Zero(variable_count(Size))),
        hessian(Hessian::Zero(variable_count(Size), variable_count(Size))) {}

  /// The independent variable number `index`.
  DScalar2(std::size_t index, double at) : DScalar2(at) { gradient(index) = 1; }

  template <class G, class H>
  DScalar2(double v, const Eigen::MatrixBase<G>& g, const Eigen::MatrixBase<H>& h)
      : value(v), gradient(g), hessian(h) {}

  friend DScalar2 operator+(const DScalar2& a, const DScalar2& b) {
    return {a.value + b.value, a.gradient + b.gradient, a.hessian + b.hessian};
  }

  friend DScalar2 operator-(const DScalar2& a, const DScalar2& b) {
    return {a.value - b.value, a.gradient - b.gradient, a.hessian - b.hessian};
  }

  friend DScalar2 operator*(const DScalar2& a, const DScalar2& b) {
    return {a.value * b.value, a.gradient * b.value + b.gradient * a.value,
            b.hessian * a.value + a.hessian * b.value + outer(a, b) + outer(b, a)};
  }

  friend DScalar2 operator*(const DScalar2& a, double s) { return {a.value * s, a.gradient * s, a.hessian * s}; }

  /// f(x), given f and its first two derivatives at the value of x.
  friend DScalar2 chain(const DScalar2& x, double f, double df, double d2f) {
    return {f, x.gradient * df, x.hessian * df + outer(x, x) * d2f};
  }

  /// f(a, b), given f, its gradient and its Hessian at the values of a and b.
  friend DScalar2 chain(const DScalar2& a, const DScalar2& b, double f, const Eigen::Vector2d& df,
                        const Eigen::Matrix2d& d2f) {
    return {f, a.gradient * df(0) + b.gradient * df(1),
            a.hessian * df(0) + b.hessian * df(1) + outer(a, a) * d2f(0, 0) + outer(a, b) * d2f(0, 1) +
                outer(b, a) * d2f(1, 0) + outer(b, b) * d2f(1, 1)};
  }

 private:
  static auto outer(const DScalar2& a, const DScalar2& b) { return a.gradient.lazyProduct(b.gradient.transpose()); }
};
