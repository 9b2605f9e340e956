// The checks of the picture, each with its bounds below. The measurements that set a bound stand in
// docs/validation.md, under the heading that its comment names.

#include "florvane/picture_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "florvane/planar/measures.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/nearby_medians.hpp"
#include "geometry/edges.hpp"

namespace florvane {
namespace {

// Seams.
/// Jump across a line, in pixels, that the tiles of a sound picture never show: set by seams of 0.25 px against sound
/// images.
constexpr double seam_least_jump = 0.15;
/// Times its own noise that a jump must pass in each part of a line, to stand out of detection's noise and the pull's.
constexpr double seam_over_noise = 4;
/// Parts of each line, along its length, that must each show the jump: a pull lives in one place, a seam all along.
constexpr int seam_parts = 3;
/// Chains across a part of a line below which its jump is not judged.
constexpr int seam_fewest_edges = 6;
/// Misfit, in spacings, of a neighbour from a step of the lattice beyond which it is not that step's neighbour.
constexpr double seam_step_misfit = 0.3;

// Lens distortion.
/// Move of the lattice's farthest marker inward, in pixels, that the forces bear: set by barrel distortions of the
/// larger preset against their twins. An outward move is not refused, as a cell's pull near the middle of a small
/// picture reads as one too.
constexpr double distortion_largest_inward = 1.0;
/// Distance to the centre, over the farthest marker's, within which edges are not fitted, as a cell's pull, most often
/// near the middle, strains them.
constexpr double distortion_inner_reach = 0.4;
/// Groups of edges, by their distance to the centre, whose median strains the distortion is fitted to.
constexpr int distortion_groups = 10;

// Markers out of focus.
/// Width of the markers, the sigma of their spots, over their spacing, beyond which their neighbours' light puts their
/// fits off: set by markers blurred evenly and by a focus that drifts across the field against their sharp twins.
constexpr double focus_widest_marker = 0.24;
/// The width near a place is the median of the markers within this many spacings, where at least so many lie.
constexpr double focus_reach_in_spacings = 2;
constexpr int focus_fewest_markers = 10;
/// Share of the widest markers' width below which those elsewhere show a focus that drifts across the field.
constexpr double focus_drift_share = 0.8;

/// The median jump of the displacement across a part of a line of the picture, by the chains that cross it there,
/// and what the spread of their jumps leaves in it.
struct Jump {
  Eigen::RowVector2d size;
  double noise;
};
using Jumps = std::array<std::optional<Jump>, seam_parts>;

/// The median of `values` and the square of the spread that their own leaves in it: the median of many normal values
/// spreads by sqrt(pi / 2) times their mean, and their spread is taken from the median distance to their median, so
/// that a few wild values do not widen it.
std::pair<double, double> median_and_noise(std::vector<double>& values) {
  const double middle = median(values);
  std::vector<double> distances;
  for (const double value : values) distances.push_back(std::abs(value - middle));
  const double spread = 1.4826 * median(distances);
  return {middle, std::numbers::pi / 2 * spread * spread / static_cast<double>(values.size())};
}

/// The neighbour of `vertex` that lies `step` from it at rest, or -1.
int neighbour_at(const Mesh& mesh, int vertex, const Eigen::RowVector2d& step, double spacing) {
  for (const int neighbour : mesh.adjacency[vertex])
    if (((mesh.points.row(neighbour) - mesh.points.row(vertex)).head<2>() - step).norm() < seam_step_misfit * spacing)
      return neighbour;
  return -1;
}

/// The lattice's step that runs most across the lines of `axis`, at rest.
Eigen::RowVector2d step_across(const Mesh& mesh, const Eigen::MatrixXi& edges, int axis, double spacing) {
  // The lattice's turn, from the six-fold mean of the directions of its edges.
  std::complex<double> mean = 0;
  for (const auto& edge : edges.rowwise()) {
    const Eigen::RowVector2d d = (mesh.points.row(edge(1)) - mesh.points.row(edge(0))).head<2>();
    mean += std::polar(1.0, 6 * std::atan2(d.y(), d.x()));
  }
  Eigen::RowVector2d best = Eigen::RowVector2d::Zero();
  for (int k = 0; k < 3; ++k) {
    const double turn = std::arg(mean) / 6 + k * std::numbers::pi / 3;
    const Eigen::RowVector2d step = spacing * Eigen::RowVector2d(std::cos(turn), std::sin(turn));
    if (std::abs(step(axis)) > std::abs(best(axis))) best = step(axis) < 0 ? Eigen::RowVector2d(-step) : step;
  }
  return best;
}

/// The jumps across the lines x = k (or y = k, with `axis` 1) that the lattice's chains cross, by k, in each part of
/// the length of each that the lattice covers. They are taken along chains of five sites a step of the lattice apart,
/// p0 to p4, that run across the lines: the jump from p1 to p3 beyond those from p0 to p1 and from p3 to p4, where the
/// smooth pull of the gel cancels and a seam's jump is left whole. A line between p1 and p3 leaves out p2, which its
/// light may cut. None where too few chains cross.
std::map<long, Jumps> jumps_across(const Mesh& mesh, const Eigen::MatrixXi& edges, int axis, double spacing) {
  const int along = 1 - axis;
  const Eigen::RowVector2d step = step_across(mesh, edges, axis, spacing);
  const auto moved_by = [&](int vertex) -> Eigen::RowVector2d {
    return (mesh.detected.row(vertex) - mesh.points.row(vertex)).head<2>();
  };
  struct Crossing {
    double at;  ///< The chain's middle, along the line.
    Eigen::RowVector2d jump;
  };
  std::map<long, std::vector<Crossing>> found;
  for (int p1 = 0; p1 < mesh.points.rows(); ++p1) {
    if (!mesh.is_measured(p1)) continue;
    const int p0 = neighbour_at(mesh, p1, -step, spacing), p2 = neighbour_at(mesh, p1, step, spacing);
    const int p3 = p2 < 0 ? -1 : neighbour_at(mesh, p2, step, spacing);
    const int p4 = p3 < 0 ? -1 : neighbour_at(mesh, p3, step, spacing);
    if (p0 < 0 || p3 < 0 || p4 < 0 || !mesh.is_measured(p0) || !mesh.is_measured(p3) || !mesh.is_measured(p4)) continue;
    // Two steps of the lattice, as found, at a place that a line's number holds; a marker found far off its site is
    // no part of a chain.
    const double from = mesh.detected(p1, axis), to = mesh.detected(p3, axis);
    if (!(from < to && to - from < 3 * spacing && std::abs(from) < 1e15 && std::abs(to) < 1e15)) continue;
    const Eigen::RowVector2d jump =
        moved_by(p3) - moved_by(p1) - (moved_by(p4) - moved_by(p3) + moved_by(p1) - moved_by(p0));
    const double middle = (mesh.detected(p1, along) + mesh.detected(p3, along)) / 2;
    // The lines x = k with p1 < k <= p3.
    for (auto k = static_cast<long>(std::floor(from)) + 1; k <= static_cast<long>(std::floor(to)); ++k)
      found[k].push_back({middle, jump});
  }
  std::map<long, Jumps> jumps;
  for (const auto& [k, crossings] : found) {
    // The parts of the line's own length that the lattice covers.
    const auto [lowest, highest] = std::ranges::minmax(crossings, {}, &Crossing::at);
    const double part = (highest.at - lowest.at) / seam_parts;
    std::array<std::vector<double>, seam_parts> x, y;
    for (const Crossing& crossing : crossings) {
      const int in = part > 0 ? std::clamp(static_cast<int>((crossing.at - lowest.at) / part), 0, seam_parts - 1) : 0;
      x[in].push_back(crossing.jump.x());
      y[in].push_back(crossing.jump.y());
    }
    for (int in = 0; in < seam_parts; ++in)
      if (std::ssize(x[in]) >= seam_fewest_edges) {
        const auto [along_x, noise_x] = median_and_noise(x[in]);
        const auto [along_y, noise_y] = median_and_noise(y[in]);
        jumps[k][in] = Jump{{along_x, along_y}, std::sqrt(noise_x + noise_y)};
      }
  }
  return jumps;
}

}  // namespace

void require_no_seam(const Mesh& mesh) {
  if (mesh.triangles.rows() == 0) return;
  const double spacing = median_edge_length(mesh.points, mesh.triangles);
  if (!(spacing > 0)) return;
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (int axis = 0; axis < 2; ++axis) {
    // A line's jump is the median of its parts', and its size and how far it stands out of the noise the least of
    // theirs. The line named is the one that stands out most, of those whose jump is large enough.
    double over_noise = 0;
    Eigen::RowVector2d jump = Eigen::RowVector2d::Zero();
    long worst = 0;
    for (const auto& [k, parts] : jumps_across(mesh, edges, axis, spacing)) {
      if (std::ranges::any_of(parts, [](const auto& part) { return !part; })) continue;
      double least = INFINITY, clearest = INFINITY;
      std::vector<double> x, y;
      for (const auto& part : parts) {
        least = std::min(least, part->size.norm());
        clearest = std::min(clearest, part->size.norm() / part->noise);
        x.push_back(part->size.x());
        y.push_back(part->size.y());
      }
      if (!(least > seam_least_jump) || !(clearest > over_noise)) continue;
      over_noise = clearest, jump = {median(x), median(y)}, worst = k;
    }
    if (!(over_noise > seam_over_noise)) continue;
    const char* line = axis == 0 ? "column x" : "row y";
    throw std::runtime_error(fmt::format(
        "The lattice jumps by ({:.2f}, {:.2f}) pixels across the {} = {}, all along it, {:.0f} times the noise of "
        "detection and of the pull there: two tiles of the picture were stitched there out of register, as no pull of "
        "the gel moves markers so. The forces would come out wrong: stitch the tiles so that their markers meet, or "
        "analyse one tile alone",
        jump.x(), jump.y(), line, worst, over_noise));
  }
}

double lens_distortion(const Mesh& mesh, Eigen::Index width, Eigen::Index height) {
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0) || width <= 0 || height <= 0) return 0;
  const Eigen::RowVector2d centre(static_cast<double>(width + 1) / 2, static_cast<double>(height + 1) / 2);
  double farthest = 0;
  for (const int vertex : mesh.measured_vertices())
    farthest = std::max(farthest, (mesh.detected.row(vertex).head<2>() - centre).norm());
  if (!(farthest > 0)) return 0;
  // A distortion that moves a point at r by k r^3 stretches an edge there by k r^2 (1 + 2 cos^2 of its angle to the
  // radius): its strain grows along that measure of its place, whatever the spacing and the lattice's turn.
  struct Edge {
    double place, strain;
  };
  std::vector<Edge> found;
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (const auto& edge : edges.rowwise()) {
    if (!mesh.is_measured(edge(0)) || !mesh.is_measured(edge(1))) continue;
    const Eigen::RowVector2d a = mesh.detected.row(edge(0)).head<2>(), b = mesh.detected.row(edge(1)).head<2>();
    const Eigen::RowVector2d out = (a + b) / 2 - centre;
    const double length = (b - a).norm(), reach = out.norm() / farthest;
    if (!(reach > distortion_inner_reach)) continue;
    const double along = out.dot(b - a) / (out.norm() * length);
    found.push_back({reach * reach * (1 + 2 * along * along), length / spacing - 1});
  }
  if (std::ssize(found) < 4 * distortion_groups) return 0;
  // The median strain of groups of equal count, by place, so that a cell's pull moves the fit little; then the line
  // through them by least squares, whose slope is k R^2 for the farthest marker at R, which moves by k R^3.
  std::ranges::sort(found, {}, &Edge::place);
  std::vector<double> places, strains;
  for (int group = 0; group < distortion_groups; ++group) {
    const std::size_t begin = found.size() * group / distortion_groups;
    const std::size_t end = found.size() * (group + 1) / distortion_groups;
    std::vector<double> place, strain;
    for (std::size_t k = begin; k < end; ++k) place.push_back(found[k].place), strain.push_back(found[k].strain);
    places.push_back(median(place));
    strains.push_back(median(strain));
  }
  double mean_place = 0, mean_strain = 0;
  for (int group = 0; group < distortion_groups; ++group) mean_place += places[group], mean_strain += strains[group];
  mean_place /= distortion_groups, mean_strain /= distortion_groups;
  double product = 0, square = 0;
  for (int group = 0; group < distortion_groups; ++group) {
    product += (places[group] - mean_place) * (strains[group] - mean_strain);
    square += std::pow(places[group] - mean_place, 2);
  }
  return square > 0 ? product / square * farthest : 0;
}

void require_no_lens_distortion(const Mesh& mesh, Eigen::Index width, Eigen::Index height) {
  if (mesh.triangles.rows() == 0 || width <= 0 || height <= 0) return;
  const double move = lens_distortion(mesh, width, height);
  if (!(move < -distortion_largest_inward)) return;
  throw std::runtime_error(fmt::format(
      "The lattice shrinks with the distance to the picture's centre as a lens's barrel distortion does: its farthest "
      "marker lies {:.1f} pixels inward of where an even lattice puts it, more than the {:g} pixel that the forces "
      "bear, as the distortion reads as a strain of the gel. Correct the picture for the objective's distortion, or "
      "image with an objective of flatter field",
      -move, distortion_largest_inward));
}

void require_markers_in_focus(const Mesh& mesh, const Eigen::VectorXd& widths) {
  if (mesh.triangles.rows() == 0 || widths.size() != mesh.detected.rows()) return;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) return;
  NearbyMedians near(focus_reach_in_spacings * spacing, focus_fewest_markers);
  for (Eigen::Index k = 0; k < widths.size(); ++k)
    if (std::isfinite(widths[k])) near.add(mesh.detected.row(k).head<2>(), widths[k]);
  double widest = 0, narrowest = std::numeric_limits<double>::infinity();
  Eigen::RowVector2d widest_at = Eigen::RowVector2d::Zero(), narrowest_at = widest_at;
  for (const int vertex : mesh.measured_vertices()) {
    const Eigen::RowVector2d place = mesh.detected.row(vertex).head<2>();
    const double width = near.near(place);
    if (!std::isfinite(width)) continue;
    if (width > widest) widest = width, widest_at = place;
    if (width < narrowest) narrowest = width, narrowest_at = place;
  }
  if (!(widest > focus_widest_marker * spacing)) return;
  const std::string drift =
      narrowest < focus_drift_share * widest
          ? fmt::format(", and {:.1f} pixels near ({:.0f}, {:.0f}), so that the focus drifts across the picture",
                        narrowest, narrowest_at.x(), narrowest_at.y())
          : std::string();
  throw std::runtime_error(fmt::format(
      "The markers near ({:.0f}, {:.0f}) are {:.1f} pixels wide, the sigma of their spots{}: beyond {:g} of their "
      "spacing of {:.1f} pixels the light of their neighbours puts their fits off, and the forces with them. Image "
      "the markers in focus over the whole field, or magnified so that they lie farther apart in pixels",
      widest_at.x(), widest_at.y(), widest, drift, focus_widest_marker, spacing));
}

}  // namespace florvane
