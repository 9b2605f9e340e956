#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <complex>
#include <numeric>
#include <span>
#include <vector>

#include "orbenta/problem/interpolation/thin_plate.hpp"

// The points are split again and again into quarters. For each cluster, the centres that have just become far from it
// are gathered into one power series about its middle; those still near are handed on to its parts, and the smallest
// clusters sum them one by one.

namespace orbenta {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Complex = std::complex<double>;

/// A centre is far at this many radii from the middle of a cluster. Term k of a series is then below 2.5⁻ᵏ / k².
constexpr double far_ratio = 2.5;
constexpr int n_terms = 32;
const double negligible_decay = std::pow(far_ratio, 2 * n_terms);

/// With fewer points than this, a series costs more than it saves.
constexpr std::size_t smallest_cluster = 32;

/// Without the checks for infinities that make the standard product a library call.
Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

/// The field of far centres c as Re[z̄ F(z) − G(z)], with z and c measured from the middle of a cluster in its radius R.
/// F = Σ w g and G = Σ w c̄ g, where g(z) = (z − c) ln|Rc| + z − Σₖ₌₂ zᵏ c¹⁻ᵏ / (k (k − 1)).
class FarField {
 public:
  FarField(Complex middle, double radius, Index n_columns) : middle_(middle), radius_(radius), series_(n_columns) {}

  void add(Complex center, const MatrixXd& weights, Index row) {
    const Complex c = (center - middle_) / radius_;
    const double c2 = std::norm(c);
    const double log_distance = std::log(std::norm(center - middle_)) / 2;

    // The farther the centre, the sooner its powers c⁻ᵏ fall below what the last term leaves out.
    std::array<Complex, n_terms> powers;
    powers[1] = std::conj(c) / c2;
    int count = 2;
    for (double decay = c2; count < n_terms && decay < negligible_decay; decay *= c2, ++count) {
      powers[count] = times(powers[count / 2], powers[count - count / 2]);
    }

    for (Index column = 0; column < weights.cols(); ++column) {
      const double weight = weights(row, column);
      if (weight == 0) continue;
      auto& series = series_[column];
      series[0] += {-weight * log_distance * c, -weight * log_distance * c2};
      series[1] += {weight * (log_distance + 1), weight * (log_distance + 1) * std::conj(c)};
      for (int k = 2; k < count; ++k) series[k] += {weight * powers[k - 1], weight * c2 * powers[k]};
    }
  }

  double value(Complex point, Index column) const {
    const Complex z = (point - middle_) / radius_;
    Term sum;
    for (int k = n_terms - 1; k >= 0; --k) {
      const auto& [f, g] = series_[column][k];
      sum = {times(sum.f, z) + factors[k] * f, times(sum.g, z) + factors[k] * g};
    }
    return radius_ * radius_ * (times(std::conj(z), sum.f) - sum.g).real();
  }

 private:
  struct Term {
    Complex f, g;

    void operator+=(const Term& other) {
      f += other.f;
      g += other.g;
    }
  };

  /// What all centres share of the coefficient of zᵏ. It is left out of `series_`.
  static constexpr std::array<double, n_terms> factors = [] {
    std::array<double, n_terms> result{1, 1};
    for (int k = 2; k < n_terms; ++k) result[k] = -1.0 / (k * (k - 1));
    return result;
  }();

  Complex middle_;
  double radius_;
  std::vector<std::array<Term, n_terms>> series_;
};

struct Summation {
  /// Adds the fields of `sources` to the rows `cluster` of the result, and reorders `cluster`.
  void add(std::span<int> cluster, const std::vector<int>& sources) {
    if (cluster.size() < smallest_cluster) return add_directly(cluster, sources);
    const std::vector<int> near = add_far_field(cluster, sources);
    if (cluster.size() < 4 * smallest_cluster) return add_directly(cluster, near);

    const auto [left, right] = halve(cluster);
    const std::array halves = {halve(left), halve(right)};
    tbb::parallel_for(0, 4, [&](int quarter) { add(halves[quarter / 2][quarter % 2], near); });
  }

  void add_directly(std::span<const int> cluster, const std::vector<int>& sources) {
    for (const int i : cluster) {
      for (const int j : sources) {
        const double kernel = thin_plate_kernel(std::norm(point(i) - center(j)));
        for (Index column = 0; column < weights.cols(); ++column) result(column, i) += kernel * weights(j, column);
      }
    }
  }

  /// Returns the sources that are too near for it.
  std::vector<int> add_far_field(std::span<const int> cluster, const std::vector<int>& sources) {
    const auto [low, high] = bounding_box(cluster);
    const Complex middle = (low + high) / 2.0;
    const double radius = std::max(std::abs(high - middle), 1e-10);

    FarField field(middle, radius, weights.cols());
    std::vector<int> near;
    for (const int j : sources) {
      if (std::norm(center(j) - middle) < std::norm(far_ratio * radius)) {
        near.push_back(j);
      } else {
        field.add(center(j), weights, j);
      }
    }
    if (near.size() == sources.size()) return near;
    for (const int i : cluster) {
      for (Index column = 0; column < weights.cols(); ++column) result(column, i) += field.value(point(i), column);
    }
    return near;
  }

  /// Cuts across the longer side.
  std::array<std::span<int>, 2> halve(std::span<int> cluster) const {
    const auto [low, high] = bounding_box(cluster);
    const int axis = (high - low).real() >= (high - low).imag() ? 0 : 1;
    const std::size_t half = cluster.size() / 2;
    std::ranges::nth_element(cluster, cluster.begin() + half, {}, [&](int i) { return points(i, axis); });
    return {cluster.first(half), cluster.subspan(half)};
  }

  std::pair<Complex, Complex> bounding_box(std::span<const int> cluster) const {
    const auto [left, right] = std::ranges::minmax(cluster, {}, [&](int i) { return points(i, 0); });
    const auto [bottom, top] = std::ranges::minmax(cluster, {}, [&](int i) { return points(i, 1); });
    return {{points(left, 0), points(bottom, 1)}, {points(right, 0), points(top, 1)}};
  }

  Complex center(int j) const { return {centers(j, 0), centers(j, 1)}; }
  Complex point(int i) const { return {points(i, 0), points(i, 1)}; }

  const MatrixXd& centers;
  const MatrixXd& weights;
  const MatrixXd& points;
  MatrixXd result = MatrixXd::Zero(weights.cols(), points.rows());  ///< one column per point
};

std::vector<int> all_rows(const MatrixXd& matrix) {
  std::vector<int> rows(matrix.rows());
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

}  // namespace

MatrixXd thin_plate_sum(const MatrixXd& centers, const MatrixXd& weights, const MatrixXd& points) {
  Summation summation{centers, weights, points};
  std::vector<int> cluster = all_rows(points);
  summation.add(cluster, all_rows(centers));
  return summation.result.transpose();
}

}  // namespace orbenta
