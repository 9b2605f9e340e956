/*
 * Turns a recipe and a seed into a synthetic marker lattice, and gives tests a State that holds
 * such points. make_lattice lists the whole sites, takes out holes and missing markers, appends
 * strays and sends each through position, which centres, turns and pulls it. One generator feeds
 * every draw, so adding, removing or reordering a draw changes the points that a seed gives.
 */
#include "support/lattices.hpp"

#include <algorithm>
#include <numbers>
#include <random>

namespace florvane::test {
namespace {

/// Where the site (column, row), which need not be whole, lies after the pull.
Eigen::Vector2d position(const LatticeRecipe& recipe, const Eigen::Vector2d& site, double angle) {
  // With sin 60° in single precision all products are exact, so that an unturned lattice has truly straight sides.
  const Eigen::Matrix2d axes{{1, 0.5}, {0, std::sqrt(0.75f)}};
  const Eigen::Matrix2d turn{{std::cos(angle), -std::sin(angle)}, {std::sin(angle), std::cos(angle)}};
  // The middle is columns / 2 and rows / 2, so with 30 columns the site in column 15 lies on it,
  // not a point between two columns.
  const Eigen::Vector2d rest = turn * axes * (site - Eigen::Vector2d(recipe.columns, recipe.rows) / 2);
  constexpr double width = 4;
  // The shift towards the middle is pull * (r / 4) * exp((1 - r² / 16) / 2): zero at the middle,
  // exactly `pull` at r = 4, and fading beyond.
  return rest * (1 - recipe.pull / width * std::exp((1 - rest.squaredNorm() / (width * width)) / 2));
}

}  // namespace

int Lattice::depth(const Eigen::Vector2i& at) const {
  // In 30 by 30 sites, (0, 5) has depth 0 and (3, 10) depth 3; the stray mark (-9, -9) gives -9.
  return std::min({at.x(), at.y(), recipe.columns - 1 - at.x(), recipe.rows - 1 - at.y()});
}

Lattice make_lattice(const LatticeRecipe& recipe, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform;
  std::normal_distribution<double> normal;
  const double angle = recipe.turned ? 2 * std::numbers::pi * uniform(random) : 0;
  const auto place = [&](const Eigen::Vector2d& site) {
    const Eigen::Vector2d at = position(recipe, site, angle);
    const Eigen::RowVector3d noise{normal(random), normal(random), 0};
    // Converting to RowVector3d evaluates the sum here; an unevaluated Eigen expression would
    // refer to locals that are gone after the return.
    return Eigen::RowVector3d(Lattice::spacing * (Eigen::RowVector3d(at.x(), at.y(), 0) + recipe.jitter * noise));
  };
  const auto between_sites = [&](int count) {
    // For 30 columns `before` is 0 to 28, so a stray lies between 0.2 and 28.8 and stays at least
    // 0.2 from whole columns and rows.
    const double before = std::floor(uniform(random) * (count - 1));
    return before + 0.2 + 0.6 * uniform(random);
  };

  Lattice lattice{recipe, {}, {}, Eigen::MatrixXd(recipe.holes.size(), 3)};
  for (int row = 0; row < recipe.rows; ++row)
    for (int column = 0; column < recipe.columns; ++column) lattice.site.emplace_back(column, row);
  for (int row = 0; const Eigen::Vector2i& hole : recipe.holes) {
    std::erase(lattice.site, hole);
    lattice.hole_positions.row(row++) = place(hole.cast<double>());
  }
  std::ranges::shuffle(lattice.site, random);
  // Cutting the tail after the shuffle leaves out random sites. `missing` must not exceed the
  // sites left after the holes. Strays come later, so they take the last rows.
  lattice.site.resize(lattice.site.size() - recipe.missing);
  lattice.site.resize(lattice.site.size() + recipe.strays, {-9, -9});

  lattice.points.resize(std::ssize(lattice.site), 3);
  for (int row = 0; const Eigen::Vector2i& site : lattice.site) {
    // Drawn for every row, though used for strays alone.
    const Eigen::Vector2d stray{between_sites(recipe.columns), between_sites(recipe.rows)};
    lattice.points.row(row++) = place(site.x() < 0 ? stray : site.cast<double>());
  }
  return lattice;
}

State state_with_points(const Eigen::MatrixXd& points) {
  DetectionParams statistics;
  statistics.setZero(static_cast<int>(points.rows()));
  State state;
  state.mesh.detect_vertices(points, statistics);
  return state;
}

// Compares x and y and ignores z; `points` needs at least one row.
int nearest_point(const Eigen::MatrixXd& points, double x, double y) {
  int nearest = 0;
  (points.leftCols<2>().rowwise() - Eigen::RowVector2d(x, y)).rowwise().squaredNorm().minCoeff(&nearest);
  return nearest;
}

}  // namespace florvane::test
