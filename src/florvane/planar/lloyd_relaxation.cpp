/*
 * Spreads points evenly over a domain by descending the energy of their Voronoi tessellation. Each
 * evaluation turns the cell moments into an energy, a gradient and a scaling per site. Plain Lloyd
 * steps come first; a longer run then hands its last evaluation to a quasi-Newton descent with a
 * line search. Both use the same direction function, with and without history.
 */
#include "florvane/planar/lloyd_relaxation.hpp"

#include <deque>
#include <optional>
#include <ranges>

#include "florvane/planar/voronoi_cells.hpp"
#include "geometry/polygon.hpp"

namespace florvane {
namespace {

using Sites = Eigen::MatrixX2d;

double dot(const Sites& a, const Sites& b) { return a.cwiseProduct(b).sum(); }

/// The energy of a tessellation, and what a descent needs of it.
struct Evaluation {
  Sites sites;
  double energy;
  Sites gradient;
  Eigen::VectorXd inverse_curvature;  ///< Per site. Times the gradient it is the way back from the centroid.
};

struct Tessellation {
  VoronoiDomain domain;
  std::vector<int> fixed;

  Evaluation operator()(const Sites& sites) const {
    CellMoments cells = domain.moments(sites);
    // A zero gradient row pins a fixed site: its rows in every recorded move and change are then
    // zero too, so no direction can shift it.
    cells.first(fixed, Eigen::all).setZero();
    // An area of 4 with a first moment of (2, 0) gives the gradient (-4, 0) and the factor 0.125;
    // the negated product (0.5, 0) is the step to the centroid. A cell without area gets the
    // factor 0 instead of a division by zero.
    return {sites, cells.energy, -2 * cells.first, (cells.area.array() > 0).select(0.5 / cells.area.array(), 0.0)};
  }
};

/// The last few steps of a descent, from which L-BFGS estimates the inverse Hessian.
class StepHistory {
 public:
  void add(const Evaluation& from, const Evaluation& to) {
    constexpr std::size_t capacity = 7;
    Step step{to.sites - from.sites, to.gradient - from.gradient};
    // `direction` divides by this product, and only positive values keep the estimated inverse
    // Hessian positive definite.
    if (dot(step.move, step.change) <= 0) return;
    steps_.push_back(std::move(step));
    if (steps_.size() > capacity) steps_.pop_front();
  }

  /// Without any history this is a step of Lloyd's method.
  Sites direction(const Evaluation& at) const {
    Sites result = -at.gradient;
    std::vector<double> weights;
    // The two-loop recursion: newest to oldest here, oldest to newest below. `weights` serves as a
    // stack, so each step meets its own weight again.
    for (const auto& [move, change] : steps_ | std::views::reverse) {
      weights.push_back(dot(move, result) / dot(move, change));
      result -= weights.back() * change;
    }
    result.array().colwise() *= at.inverse_curvature.array();
    for (const auto& [move, change] : steps_) {
      result += (weights.back() - dot(change, result) / dot(move, change)) * move;
      weights.pop_back();
    }
    return result;
  }

 private:
  struct Step {
    Sites move;
    Sites change;
  };
  std::deque<Step> steps_;
};

std::optional<Evaluation> backtrack(const Tessellation& evaluate, const Evaluation& from, const Sites& direction) {
  const double slope = dot(from.gradient, direction);
  // Tries at most ten steps, from 1 down to 1/512. A direction that does not lead downhill is
  // never tried.
  for (double step = 1; slope < 0 && step > 1e-3; step /= 2) {
    Evaluation trial = evaluate(from.sites + step * direction);
    // The energy must fall by at least a small share of what the slope predicts, not merely fall.
    if (trial.energy < from.energy + 1e-4 * step * slope) return trial;
  }
  return std::nullopt;
}

Evaluation quasi_newton(const Tessellation& evaluate, Evaluation current, int iterations) {
  StepHistory history;
  for (int i = 0; i < iterations; ++i) {
    std::optional<Evaluation> next = backtrack(evaluate, current, history.direction(current));
    if (!next) break;
    history.add(current, *next);
    current = std::move(*next);
  }
  return current;
}

}  // namespace

void lloyd_relaxation(Eigen::MatrixXd& points, const std::vector<int>& fixed, int iterations, const Eigen::MatrixXd& V,
                      const Eigen::MatrixXi& F) {
  if (points.rows() == 0 || F.rows() == 0) return;
  const Tessellation evaluate{{V, F}, fixed};
  Evaluation current = evaluate(points.leftCols<2>());
  for (int i = 0; i < iterations; ++i) current = evaluate(current.sites + StepHistory().direction(current));
  if (iterations > 10) current = quasi_newton(evaluate, std::move(current), iterations);
  points.leftCols<2>() = current.sites;
}

void lloyd_relaxation(Eigen::MatrixXd& points, const std::vector<int>& fixed, int iterations) {
  if (points.rows() == 0) return;
  // The two triangles split the rectangle along the diagonal from corner 0 to corner 2.
  lloyd_relaxation(points, fixed, iterations, geometry::bounding_rectangle(points),
                   Eigen::MatrixXi{{0, 1, 2}, {0, 2, 3}});
}

}  // namespace florvane
