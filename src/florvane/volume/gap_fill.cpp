// The displacements of the gel at lattice sites that carry no measurement.

#include "florvane/volume/gap_fill.hpp"

#include <tbb/parallel_for.h>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "florvane/planar/graph_search.hpp"
#include "florvane/planar/measures.hpp"

namespace florvane {
namespace {

// The measurements behind these stand in docs/validation.md, "The displacement at unmeasured sites".

/// Edges from the sites of a gap within which the measured markers, and the traction under them, enter its fill: with
/// six, the fills of gaps at the peak of a pull came out the same, with three worse.
constexpr int fill_reach = 4;
/// Weight of the Tikhonov penalty on the traction's roughness against the misfit of the measurements, over the largest
/// response of the gel to a traction: small enough that the fill reproduces the measurements well within their noise.
constexpr double fill_roughness_weight = 1e-3;
/// Rings of the quadrature over the cell of a site.
constexpr int cell_rings = 6;
/// Spacings over which each linear term grows by one, which keeps its column of the size of the constant's over a gap
/// of a few sites for the rounding of the solve; the fill itself does not depend on it.
constexpr double linear_term_length = 3;
/// Side, in spacings, of the squares into which a gap longer than a window is cut, each solved on its own with the
/// sites around it, so that the cost grows with the gap's length and not as its cube: a band of 3 by 80 sites
/// filled so came out within 0.016 px (root mean square) of its fill as a whole, against errors of 0.10 px.
constexpr double window_kept = 24;
/// Spacings beyond its square within which a window takes in the gap's sites too, whose fills it drops: the
/// measurements beyond a cut reach the fill near it. With squares of `window_kept` spacings and this margin, bands of
/// 200 to 300 sites came out 0.012 to 0.026 px (root mean square) from their fill as a whole.
constexpr double window_margin = 8;
/// The most that a site's fill may move per unit of the measurements (their norm over the window's markers) along what
/// the penalties leave free: beyond it the markers do not fix those terms, and the fill is what the rounding makes it.
/// Sound gaps of 1 to 500 sites came out at 0.09 to 0.25; a few markers within reach of a wide gap at 20 to 670.
constexpr double fill_largest_gain = 2;

/// A disc with the area of the cell of a site of the lattice, by points and their weights.
struct Cell {
  double radius = 0;
  std::vector<Eigen::Vector2d> offsets;
  std::vector<double> weights;
};

Cell cell_of(double spacing) {
  const double area = std::sqrt(3.0) / 2 * spacing * spacing;
  Cell cell{std::sqrt(area / std::numbers::pi), {}, {}};
  for (int ring = 0; ring < cell_rings; ++ring) {
    const double radius = cell.radius * std::sqrt((ring + 0.5) / cell_rings);
    const int count = 6 * (ring + 1);
    for (int k = 0; k < count; ++k) {
      const double angle = 2 * std::numbers::pi * (k + 0.5 * ring) / count;
      cell.offsets.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
      cell.weights.push_back(area / cell_rings / count);
    }
  }
  return cell;
}

/// Cerruti's solution: the tangential displacement of the surface of a half-space of unit Young's modulus at `offset`
/// from a unit tangential point force on it. Boussinesq's solution for a normal force is left out, as the cells pull
/// along the surface.
Eigen::Matrix2d point_response(const Eigen::Vector2d& offset, double poisson) {
  const double r = offset.norm();
  return (1 + poisson) / std::numbers::pi *
         ((1 - poisson) / r * Eigen::Matrix2d::Identity() + poisson * offset * offset.transpose() / (r * r * r));
}

/// The same at `offset` from the middle of a cell under a unit traction; at the middle itself, exactly.
Eigen::Matrix2d cell_response(const Eigen::Vector2d& offset, const Cell& cell, double poisson) {
  if (offset.norm() < 1e-9 * cell.radius)
    return (1 + poisson) * (2 - poisson) * cell.radius * Eigen::Matrix2d::Identity();
  Eigen::Matrix2d sum = Eigen::Matrix2d::Zero();
  for (std::size_t k = 0; k < cell.offsets.size(); ++k)
    sum += cell.weights[k] * point_response(offset - cell.offsets[k], poisson);
  return sum;
}

/// The largest singular value of `matrix`, by power iteration on its Gram matrix until the estimate settles to a part
/// in ten billion, as a decomposition of a matrix of a thousand columns costs seconds.
double largest_singular_value(const Eigen::MatrixXd& matrix) {
  constexpr int most_iterations = 1000;
  constexpr double settled = 1e-10;
  Eigen::VectorXd direction = Eigen::VectorXd::Ones(matrix.cols()).normalized();
  double estimate = 0;
  for (int iteration = 0; iteration < most_iterations; ++iteration) {
    const Eigen::VectorXd image = matrix.transpose() * (matrix * direction);
    const double next = std::sqrt(image.norm());
    if (!(next > 0)) return 0;
    direction = image / image.norm();
    const bool is_settled = std::abs(next - estimate) <= settled * next;
    estimate = next;
    if (is_settled) break;
  }
  return estimate;
}

/// The columns of `rows` that no penalty weighs, summed as they cost nothing together: for each piece of the region
/// joined by its edges a uniform traction along x and along y, then the six linear terms.
Eigen::MatrixXd free_terms(const Eigen::MatrixXd& rows, const std::vector<int>& piece_of, int pieces) {
  Eigen::MatrixXd terms = Eigen::MatrixXd::Zero(rows.rows(), 2 * pieces + 6);
  for (std::size_t j = 0; j < piece_of.size(); ++j)
    terms.middleCols<2>(2 * piece_of[j]) += rows.middleCols<2>(2 * static_cast<Eigen::Index>(j));
  terms.rightCols<6>() = rows.rightCols<6>();
  return terms;
}

/// The sites of the lattice within `fill_reach` edges of a window, and those of them whose measurements enter its fill.
struct FillRegion {
  std::vector<int> sites;
  std::vector<int> data;
};

FillRegion region_of(const Mesh& mesh, const std::vector<int>& window, const Eigen::MatrixXd& moved_by) {
  FillRegion region{hops_from(mesh.adjacency, window, fill_reach).reached, {}};
  for (const int vertex : region.sites)
    if (mesh.is_measured(vertex) && moved_by.row(vertex).head<2>().allFinite()) region.data.push_back(vertex);
  return region;
}

/// Of each of `at`, two rows: the half-space's response there to the traction under each site of `region`, then a
/// displacement that varies linearly about `middle`.
Eigen::MatrixXd response_at(const Mesh& mesh, const std::vector<int>& at, const std::vector<int>& region,
                            const Eigen::Vector2d& middle, const Cell& cell, double spacing, double poisson) {
  const auto rest = [&](int vertex) -> Eigen::Vector2d { return mesh.points.row(vertex).head<2>().transpose(); };
  const auto n = std::ssize(region);
  Eigen::MatrixXd rows = Eigen::MatrixXd::Zero(2 * std::ssize(at), 2 * n + 6);
  tbb::parallel_for(Eigen::Index{0}, std::ssize(at), [&](Eigen::Index i) {
    for (Eigen::Index j = 0; j < n; ++j)
      rows.block<2, 2>(2 * i, 2 * j) = cell_response(rest(at[i]) - rest(region[j]), cell, poisson);
    const Eigen::Vector2d from = (rest(at[i]) - middle) / (linear_term_length * spacing);
    for (int axis = 0; axis < 2; ++axis) {
      rows(2 * i + axis, 2 * n + axis) = 1;
      rows(2 * i + axis, 2 * n + 2 + axis) = from.x();
      rows(2 * i + axis, 2 * n + 4 + axis) = from.y();
    }
  });
  return rows;
}

/// The graph Laplacian of `region` under the lattice's edges, and the piece of it that its edges join each site to.
struct RegionGraph {
  Eigen::MatrixXd laplacian;
  std::vector<int> piece_of;
  int pieces = 0;
};

RegionGraph graph_of(const Mesh& mesh, const std::vector<int>& region) {
  const auto n = std::ssize(region);
  std::vector<int> index_of(mesh.adjacency.size(), -1);
  for (Eigen::Index j = 0; j < n; ++j) index_of[region[j]] = static_cast<int>(j);
  RegionGraph graph{Eigen::MatrixXd::Zero(n, n), std::vector<int>(n, -1), 0};
  for (Eigen::Index j = 0; j < n; ++j)
    for (const int neighbour : mesh.adjacency[region[j]])
      if (index_of[neighbour] >= 0) graph.laplacian(j, j) += 1, graph.laplacian(j, index_of[neighbour]) -= 1;
  for (Eigen::Index start = 0; start < n; ++start) {
    if (graph.piece_of[start] >= 0) continue;
    std::vector<int> stack{static_cast<int>(start)};
    graph.piece_of[start] = graph.pieces;
    while (!stack.empty()) {
      const int j = stack.back();
      stack.pop_back();
      for (const int neighbour : mesh.adjacency[region[j]])
        if (const int k = index_of[neighbour]; k >= 0 && graph.piece_of[k] < 0)
          graph.piece_of[k] = graph.pieces, stack.push_back(k);
    }
    ++graph.pieces;
  }
  return graph;
}

/// Which sites of the window the measurements fix. The graph-Laplacian penalty leaves a uniform traction on each piece
/// and the linear terms free, so only the measurements fix them: along them each site's fill moves by at most `gain`
/// times the measurements' change. Where the measurements do not fix them (fewer than there are terms, or all along a
/// line), the fill is anything the rounding makes it: none is fixed.
std::vector<bool> fixed_sites(const Eigen::MatrixXd& fit, const Eigen::MatrixXd& at_window, const RegionGraph& graph) {
  const Eigen::Index sites = at_window.rows() / 2;
  const Eigen::MatrixXd free_fit = free_terms(fit, graph.piece_of, graph.pieces);
  const Eigen::MatrixXd free_window = free_terms(at_window, graph.piece_of, graph.pieces);
  std::vector<bool> is_fixed(static_cast<std::size_t>(sites), false);
  if (free_fit.rows() < free_fit.cols()) return is_fixed;
  const Eigen::JacobiSVD<Eigen::MatrixXd> free_svd(free_fit, Eigen::ComputeThinV);
  const Eigen::VectorXd& singular = free_svd.singularValues();
  if (!(singular(singular.size() - 1) > std::numeric_limits<double>::epsilon() * singular(0))) return is_fixed;
  const Eigen::MatrixXd to_fill = free_window * free_svd.matrixV() * singular.cwiseInverse().asDiagonal();
  for (Eigen::Index i = 0; i < sites; ++i) {
    const Eigen::Matrix2d square = to_fill.middleRows<2>(2 * i) * to_fill.middleRows<2>(2 * i).transpose();
    const double gain = std::sqrt(square.trace() / 2 + std::hypot((square(0, 0) - square(1, 1)) / 2, square(0, 1)));
    is_fixed[i] = gain <= fill_largest_gain;
  }
  return is_fixed;
}

/// The smoothest traction under the region, with the linear terms, that reproduces the `measured` displacements that
/// `fit` responds with: the Tikhonov penalty on roughness is the graph Laplacian of the region applied twice, so that a
/// traction varying linearly across the sites costs nothing away from the region's edge.
Eigen::VectorXd smoothest_traction(const Eigen::MatrixXd& fit, const Eigen::VectorXd& measured,
                                   const Eigen::MatrixXd& laplacian) {
  const Eigen::Index n = laplacian.rows();
  const Eigen::MatrixXd bending = laplacian * laplacian;
  const double weight = fill_roughness_weight * largest_singular_value(fit.leftCols(2 * n));
  Eigen::MatrixXd system = Eigen::MatrixXd::Zero(fit.rows() + 2 * n, fit.cols());
  system.topRows(fit.rows()) = fit;
  for (Eigen::Index a = 0; a < n; ++a)
    for (Eigen::Index b = 0; b < n; ++b)
      for (int axis = 0; axis < 2; ++axis) system(fit.rows() + 2 * a + axis, 2 * b + axis) = weight * bending(a, b);
  Eigen::VectorXd target = Eigen::VectorXd::Zero(system.rows());
  target.head(measured.size()) = measured;
  // The measurements fix the free terms, as `fixed_sites` tells, and the penalty the rest, so the system has full rank
  // and the blocked decomposition serves, four times as fast as one that pivots its columns.
  return system.householderQr().solve(target);
}

/// The fill of the sites of `window`, one row each, from the measured markers and the traction within reach of them;
/// NaN where the measurements do not fix it.
Eigen::MatrixXd fill_window(const Mesh& mesh, const std::vector<int>& window, const Eigen::MatrixXd& moved_by,
                            const Cell& cell, double spacing, double poisson) {
  const Eigen::MatrixXd unfilled = Eigen::MatrixXd::Constant(std::ssize(window), 2, std::nan(""));
  const FillRegion region = region_of(mesh, window, moved_by);
  if (region.data.empty()) return unfilled;

  Eigen::Vector2d middle = Eigen::Vector2d::Zero();
  for (const int site : window) middle += mesh.points.row(site).head<2>().transpose();
  middle /= static_cast<double>(window.size());
  const Eigen::MatrixXd fit = response_at(mesh, region.data, region.sites, middle, cell, spacing, poisson);
  const Eigen::MatrixXd at_window = response_at(mesh, window, region.sites, middle, cell, spacing, poisson);
  Eigen::VectorXd measured(2 * std::ssize(region.data));
  for (Eigen::Index i = 0; i < std::ssize(region.data); ++i)
    measured.segment<2>(2 * i) = moved_by.row(region.data[i]).head<2>();

  const RegionGraph graph = graph_of(mesh, region.sites);
  const std::vector<bool> is_fixed = fixed_sites(fit, at_window, graph);
  if (std::ranges::none_of(is_fixed, std::identity{})) return unfilled;
  const Eigen::VectorXd solution = smoothest_traction(fit, measured, graph.laplacian);
  Eigen::MatrixXd filled = (at_window * solution).reshaped(2, std::ssize(window)).transpose();
  for (std::size_t i = 0; i < window.size(); ++i)
    if (!is_fixed[i]) filled.row(static_cast<Eigen::Index>(i)).setConstant(std::nan(""));
  return filled;
}

/// The sites of a gap that one solve takes in, and those of them whose fill it keeps.
struct Window {
  std::vector<int> sites;
  std::vector<int> kept;
};

/// A gap cut into squares of `window_kept` spacings where it spans more than a window, each square solved with the
/// gap's sites within `window_margin` around it; a shorter gap is one window.
std::vector<Window> windows_of(const Mesh& mesh, const std::vector<int>& group, double spacing) {
  Eigen::MatrixXd at(std::ssize(group), 2);
  for (Eigen::Index k = 0; k < at.rows(); ++k) at.row(k) = mesh.points.row(group[k]).head<2>();
  const Eigen::RowVector2d low = at.colwise().minCoeff(), span = at.colwise().maxCoeff() - low;
  const double widest = (window_kept + 2 * window_margin) * spacing;
  if (span.maxCoeff() <= widest) return {{group, group}};
  // Along an axis that the gap spans within a window no square is cut.
  Eigen::Array2i count;
  Eigen::Array2d side, margin;
  for (int axis = 0; axis < 2; ++axis) {
    const bool is_cut = span(axis) > widest;
    count(axis) = is_cut ? static_cast<int>(std::ceil(span(axis) / (window_kept * spacing))) : 1;
    side(axis) = std::max(span(axis), spacing) / count(axis);
    margin(axis) = is_cut ? window_margin * spacing : span(axis);
  }
  const auto square_of = [&](Eigen::Index k, int axis) {
    return std::min(count(axis) - 1, static_cast<int>((at(k, axis) - low(axis)) / side(axis)));
  };
  std::vector<Window> windows;
  for (int a = 0; a < count(0); ++a)
    for (int b = 0; b < count(1); ++b) {
      Window window;
      const Eigen::Array2d first = low.array().transpose() + Eigen::Array2d(a, b) * side - margin;
      const Eigen::Array2d last = first + side + 2 * margin;
      for (Eigen::Index k = 0; k < at.rows(); ++k) {
        const Eigen::Array2d place = at.row(k).transpose().array();
        if ((place >= first).all() && (place <= last).all()) window.sites.push_back(group[k]);
        if (square_of(k, 0) == a && square_of(k, 1) == b) window.kept.push_back(group[k]);
      }
      if (!window.kept.empty()) windows.push_back(std::move(window));
    }
  return windows;
}

}  // namespace

std::vector<int> unmeasured_sites(const Mesh& mesh) {
  std::vector<int> sites;
  for (int vertex = 0; vertex < std::min<int>(mesh.points.rows(), std::ssize(mesh.adjacency)); ++vertex)
    if (!mesh.is_measured(vertex) && mesh.is_regular(vertex)) sites.push_back(vertex);
  return sites;
}

Eigen::MatrixXd fill_unmeasured(const Mesh& mesh, const std::vector<int>& sites, double poisson, bool in_windows) {
  Eigen::MatrixXd filled = Eigen::MatrixXd::Constant(std::ssize(sites), 2, std::nan(""));
  if (sites.empty()) return filled;
  const double spacing = median_edge_length(mesh.points, mesh.triangles);
  if (!(spacing > 0)) return filled;
  const Cell cell = cell_of(spacing);
  const Eigen::MatrixXd moved_by = mesh.displacement();
  std::vector<int> row_of(mesh.adjacency.size(), -1);
  for (Eigen::Index k = 0; k < std::ssize(sites); ++k) row_of[sites[k]] = static_cast<int>(k);
  std::vector<Window> windows;
  std::vector<bool> is_site(mesh.adjacency.size());
  for (const int site : sites) is_site[site] = true;
  for (const std::vector<int>& group : connected_groups(mesh.adjacency, is_site))
    for (Window& window : in_windows ? windows_of(mesh, group, spacing) : std::vector<Window>{{group, group}})
      windows.push_back(std::move(window));
  // Each window writes the rows of the sites it keeps, and no other window keeps them.
  tbb::parallel_for(std::size_t{0}, windows.size(), [&](std::size_t w) {
    const Window& window = windows[w];
    const Eigen::MatrixXd fill = fill_window(mesh, window.sites, moved_by, cell, spacing, poisson);
    std::vector<int> row_in(mesh.adjacency.size(), -1);
    for (Eigen::Index k = 0; k < std::ssize(window.sites); ++k) row_in[window.sites[k]] = static_cast<int>(k);
    for (const int site : window.kept) filled.row(row_of[site]) = fill.row(row_in[site]);
  });
  return filled;
}

}  // namespace florvane
