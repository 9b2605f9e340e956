/*
 * Defines manufactured solutions: each constructor hands a closed-form function of the point to
 * set_scalar_solution, or to set_solution with false for a vector. The functions are generic in
 * the scalar type and, where the dimension matters, read it from the size of the point. The
 * elastic fields compute three components, which displacement cuts to the dimension. The
 * bilaplacian problem also supplies its own load through rhs.
 */
#include "orbenta/problem/exact_problems.hpp"

#include <array>
#include <cmath>

namespace orbenta {
namespace {

using std::exp;
using std::sin;

template <class T>
T square(const T& x) {
  return x * x;
}

/// The first `dimension` of three components, each over `divisor`.
template <class T>
PointVector<T> displacement(Eigen::Index dimension, const std::array<T, 3>& components, double divisor) {
  PointVector<T> u(dimension);
  for (Eigen::Index k = 0; k < dimension; ++k) u(k) = components[k] / divisor;
  return u;
}

/// x, y and z, which is 0 in the plane.
template <class T>
std::array<T, 3> coordinates(const PointVector<T>& p) {
  return {p(0), p(1), p.size() > 2 ? p(2) : T(0)};
}

template <class T>
PointVector<T> quartic_displacement(const PointVector<T>& p, double planar_divisor, double solid_divisor) {
  const auto [x, y, z] = coordinates(p);
  const T u = x * x + x * y + y * y * y;
  const T v = 3 * square(x * x) + x * y * y;
  // The planar z only fills the third place, which displacement does not read here. At (1, 1) u is
  // 3 and v + x is 5, so a divisor of 50 gives (0.06, 0.1).
  if (p.size() == 2) return displacement<T>(2, {u, v + x, z}, planar_divisor);
  return displacement<T>(3, {u + 6 * z, v + x * z - z * z * z, x * y * z + square(y * z) - 2 * x}, solid_divisor);
}

/// weight · exp(−Σ (quadratic · s² + linear · s)) over the coordinates, where s = 9 x − centre.
struct FrankeTerm {
  double weight;
  std::array<double, 3> centre, quadratic, linear;
};

// In the second row s is 9 x + 1, which enters squared over 49 along x but linearly along y and z.
// The negative weight of the last row makes the dip.
constexpr FrankeTerm franke_terms[] = {
    {0.75, {2, 2, 2}, {0.25, 0.25, 0.25}, {}},
    {0.75, {-1, -1, -1}, {1.0 / 49, 0, 0}, {0, 0.1, 0.1}},
    {0.5, {7, 3, 5}, {0.25, 0.25, 0.25}, {}},
    {-0.2, {4, 7, 5}, {1, 1, 1}, {}},
};

template <class T>
T franke(const PointVector<T>& p) {
  T sum = 0;
  for (const FrankeTerm& term : franke_terms) {
    T exponent = 0;
    // In the plane the loop stops after two coordinates and the third entries go unused. The first
    // term peaks where s is 0: at (2/9, 2/9) it adds its full 0.75.
    for (Eigen::Index k = 0; k < p.size(); ++k) {
      const T s = 9 * p(k) - term.centre[k];
      exponent -= s * (term.quadratic[k] * s + term.linear[k]);
    }
    sum += term.weight * exp(exponent);
  }
  return sum;
}

/// x²(1 − x)², whose fourth derivative is 24.
template <class T>
T clamped_beam(const T& x) {
  return square<T>(x * (1 - x));
}

// The second derivative of x² − 2x³ + x⁴: 2 at both ends and −1 in the middle.
double clamped_beam_curvature(double x) { return 2 - 12 * x * (1 - x); }

}  // namespace

LinearProblem::LinearProblem(std::string name) : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) { return p(0); });
}

QuadraticProblem::QuadraticProblem(std::string name) : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) { return square(p(0)); });
}

CubicProblem::CubicProblem(std::string name) : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) { return square(square(2 * p(1) - 0.9)) + 0.1; });
}

SineProblem::SineProblem(std::string name) : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) {
    const auto planar = sin(10 * p(0)) * sin(10 * p(1));
    // A z of 0 would turn the whole product to 0, so the plane leaves the third sine out.
    return p.size() == 2 ? planar : planar * sin(10 * p(2));
  });
}

ZeroBCProblem::ZeroBCProblem(std::string name) : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) {
    const auto [x, y, z] = coordinates(p);
    const auto planar = (1 - x) * x * x * y * square(1 - y);
    return p.size() == 2 ? planar : planar * z * (1 - z);
  });
}

FrankeProblem::FrankeProblem(std::string name) : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) { return franke(p); });
}

ElasticProblemExact::ElasticProblemExact(std::string name) : ProblemWithSolution(std::move(name)) {
  set_solution(false, [](const auto& p) { return quartic_displacement(p, 50, 80); });
}

CompressionElasticProblemExact::CompressionElasticProblemExact(std::string name)
    : ProblemWithSolution(std::move(name)) {
  // Negative divisors reverse the field of ElasticProblemExact, and 20 in place of 50 makes it 2.5
  // times as large in the plane.
  set_solution(false, [](const auto& p) { return quartic_displacement(p, -20, -14); });
}

QuadraticElasticProblemExact::QuadraticElasticProblemExact(std::string name) : ProblemWithSolution(std::move(name)) {
  set_solution(false, []<class T>(const PointVector<T>& p) {
    const auto [x, y, z] = coordinates(p);
    return displacement<T>(p.size(), {x * x + y * y + x * y + y * z, 3 * x * x + y + z * z, x * z + y * y - 2 * z},
                           -50);
  });
}

LinearElasticProblemExact::LinearElasticProblemExact(std::string name) : ProblemWithSolution(std::move(name)) {
  set_solution(false, []<class T>(const PointVector<T>& p) {
    const auto [x, y, z] = coordinates(p);
    return displacement<T>(p.size(), {x + y + z, 3 * x + y - z, x + y - 2 * z}, -50);
  });
}

BilaplacianProblemWithSolution::BilaplacianProblemWithSolution(std::string name)
    : ProblemWithSolution(std::move(name)) {
  set_scalar_solution([](const auto& p) { return clamped_beam(p(0)) * clamped_beam(p(1)); });
}

void BilaplacianProblemWithSolution::rhs(const std::string&, const Points& points, double, Values& values) const {
  if (points.cols() != 2 && points.cols() != 3) {
    // Other dimensions get a single column of zeros.
    values.setZero(points.rows(), 1);
    return;
  }
  values = points.col(0).binaryExpr(points.col(1), [](double x, double y) {
    // For a product X(x) · Y(y), Δ² is X″″Y + 2X″Y″ + XY″″. In the centre both beams are 1/16 and
    // both curvatures −1, which gives 3 + 2 = 5.
    return 24 * (clamped_beam(x) + clamped_beam(y)) + 2 * clamped_beam_curvature(x) * clamped_beam_curvature(y);
  });
}

}  // namespace orbenta
