// The judgements of the print and the optics, each with its bounds below. The measurements that set a bound stand in
// docs/validation.md, under the heading that its comment names.

#include "florvane/judgements/optics.hpp"

#include <fmt/format.h>

#include <Eigen/LU>
#include <Eigen/QR>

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
/// Times its own noise that a line's jump must pass, to stand out of detection's noise and the pull's: set by the
/// small preset, whose cell's pull fills the picture, against seams of 0.25 px.
constexpr double seam_over_noise = 8;
/// Parts of each line, along its length, whose jumps must each meet the line's within this many times their noise: a
/// pull lives in one place, a seam all along.
constexpr int seam_parts = 3;
constexpr double seam_parts_misfit = 3;
/// Chains across a part of a line below which its jump is not judged.
constexpr int seam_fewest_edges = 6;
/// Weights of the places of seven sites a step of the lattice apart that give the jump across a line between the
/// third and the fifth: they cancel the lattice's own steps and a pull that bends as any polynomial of the fourth
/// degree along them, and leave out the middle site, whose light the line may cut.
constexpr std::array<double, 7> seam_chain_weights = {-0.5, 2, -2.5, 0, 2.5, -2, 0.5};
/// What the chains across a line some steps of the lattice to either side of a seam show of its jump: the seam's own
/// line is placed by its sides too, among the lines within a reach of spacings of the one that stands out most, and
/// that stand out by at least a share of as much.
constexpr double seam_side_steps = 1.5;
constexpr double seam_side_response = -1.5;
constexpr double seam_placing_reach = 2;
constexpr double seam_placing_share = 0.5;
/// Lines apart from the one found that stand out by a share of as much, beyond which the picture jumps across many
/// lines and not at a seam, as where a camera reads its rows or columns with offsets of their own: a mosaic has a seam
/// or two along an axis, such a camera jumps at line after line.
constexpr int seam_most_other_lines = 2;
constexpr double seam_other_line_share = 0.5;
/// Reach, in spacings, of a marker's light: a line nearer than this to the third or the fifth site of a chain may cut
/// that marker's spot, and is not judged by the chain.
constexpr double seam_cut_reach = 0.25;
/// Misfit, in spacings, of a neighbour from a step of the lattice beyond which it is not that step's neighbour.
constexpr double seam_step_misfit = 0.3;
/// Share, by size, of the displacement that the bands of rows share with the other sign than a seam at the row found
/// gives it, beyond which the rows shift as a scan that vibrates shifts them: a sinusoid has about half of it so.
constexpr double seam_most_disagreeing_share = 0.25;

// A scan that vibrates.
/// Median, in pixels, over the bands of rows, of the displacement along the rows that the whole of each band shares,
/// beyond which the scan vibrates: set by sound images (none in 40 of the sweep and their twins, whose bands' parts
/// disagree in sign; 0.02 px for a push of 1.5 px all one way over a small lattice) against scans shifted by a
/// sinusoid (0.03 px and more where the forces come out wrong, 0.048 to 0.32 px at 0.8 px over 200 rows).
constexpr double vibration_largest_median = 0.03;
/// Height of a band of rows, in spacings; the parts of a band along the rows; markers in each part below which the band
/// is not judged; and bands below which the picture is not.
constexpr double vibration_band = 0.5;
constexpr int vibration_parts = 3;
constexpr int vibration_fewest_markers = 3;
constexpr int vibration_fewest_bands = 4;

// Lens distortion.
/// Move of the lattice's farthest marker inward, in pixels, that the forces bear: set by barrel distortions of the
/// larger preset against their twins. An outward move is not refused, as a cell's pull near the middle of a small
/// picture reads as one too.
constexpr double distortion_largest_inward = 1.0;
/// Distance to the centre, over the farthest marker's, within which edges are not fitted, as a cell's pull, most often
/// near the middle, strains them.
constexpr double distortion_inner_reach = 0.4;
/// Groups of edges, by their distance to the centre, whose even strains the distortion is fitted to.
constexpr int distortion_groups = 10;
/// A group's even strain is the median of its edges whose strain lies within this many times its own noise, from the
/// markers' fits, of that median, taken again until it settles or for so many rounds: the even edges lie within it all
/// but one in 370, and a pull's strains beyond it drop out, which would move the plain median by a share of the noise
/// to their side.
constexpr double distortion_noise_reach = 3;
constexpr int distortion_rounds = 20;

// Tilted sample.
/// Move of the lattice's farthest marker, in pixels, by a picture whose scale grows evenly along one direction across
/// the field, as a sample that lies tilted shows it, that the forces bear: set by tilted samples against their twins.
constexpr double tilt_largest_move = 0.8;
/// Times its noise that the move must pass, so that a cell's pull, which the fit weighs little, does not pass for one.
constexpr double tilt_move_over_noise = 8;
/// Rounds of the fit, which weighs each edge by Tukey's biweight of its misfit, out to this many times the misfits'
/// robust spread: the cell's strains stand far out of the even one and drop out.
constexpr int tilt_fit_rounds = 12;
constexpr double tilt_weight_reach = 4.685;
/// Edges below which no tilt is fitted.
constexpr int tilt_fewest_edges = 60;

// Markers out of focus.
/// Width of the markers, the sigma of their spots, over their spacing, beyond which their neighbours' light puts their
/// fits off: set by markers blurred evenly and by a focus that drifts across the field against their sharp twins.
constexpr double focus_widest_marker = 0.24;
/// The width near a place is the median of the markers within this many spacings, where at least so many lie.
constexpr double focus_reach_in_spacings = 2;
constexpr int focus_fewest_markers = 10;
/// Share of the widest markers' width below which those elsewhere show a focus that drifts across the field.
constexpr double focus_drift_share = 0.8;
/// Share of the widest markers' distance from the lattice's middle within which the sharpest lie where the focus
/// falls off from the middle to the edges, as an objective whose field curves gives it.
constexpr double focus_curved_share = 0.35;

/// The median of `values` and the square of the spread that their own leaves in it: the median of many normal values
/// spreads by sqrt(pi / 2) times the standard error of their mean, and their spread is taken from the median distance
/// to their median, so that a few wild values do not widen it.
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

/// A chain of the lattice across a line of the picture: where it crosses, along the line, and the jump that it shows.
struct Crossing {
  double at;
  Eigen::RowVector2d jump;
};

/// The chains across the lines x = k (or y = k, with `axis` 1) of the picture, by k: seven sites a step of the lattice
/// apart, whose detected places, weighed by `seam_chain_weights`, give the jump across the lines between the third and
/// the fifth. Detected, as the rest lattice, held at the rim, takes up part of a seam's jump.
std::map<long, std::vector<Crossing>> crossings_of(const Mesh& mesh, const Eigen::RowVector2d& step, int axis,
                                                   double spacing) {
  constexpr int middle = seam_chain_weights.size() / 2;
  const int along = 1 - axis;
  std::map<long, std::vector<Crossing>> found;
  std::array<int, seam_chain_weights.size()> sites;
  for (int first = 0; first < mesh.points.rows(); ++first) {
    sites[0] = first;
    bool whole = mesh.is_measured(first);
    for (int i = 1; whole && i < std::ssize(sites); ++i) {
      sites[i] = neighbour_at(mesh, sites[i - 1], step, spacing);
      whole = sites[i] >= 0 && (i == middle || mesh.is_measured(sites[i]));
    }
    if (!whole) continue;
    // Two steps of the lattice, as found, at a place that a line's number holds; a marker found far off its site is
    // no part of a chain.
    const int before = sites[middle - 1], beyond = sites[middle + 1];
    const double from = mesh.detected(before, axis), to = mesh.detected(beyond, axis);
    if (!(from < to && to - from < 3 * spacing && std::abs(from) < 1e15 && std::abs(to) < 1e15)) continue;
    Eigen::RowVector2d jump = Eigen::RowVector2d::Zero();
    for (int i = 0; i < std::ssize(sites); ++i) jump += seam_chain_weights[i] * mesh.detected.row(sites[i]).head<2>();
    const double at = (mesh.detected(before, along) + mesh.detected(beyond, along)) / 2;
    const double reach = seam_cut_reach * spacing;
    for (auto k = static_cast<long>(std::floor(from + reach)) + 1; k <= static_cast<long>(std::floor(to - reach)); ++k)
      found[k].push_back({at, jump});
  }
  return found;
}

/// The median jump of some chains, and the noise that the spread of their jumps leaves in it.
struct Jump {
  Eigen::RowVector2d size;
  double noise;
};

Jump median_jump(const std::vector<Crossing>& crossings) {
  std::vector<double> x, y;
  for (const Crossing& crossing : crossings) {
    x.push_back(crossing.jump.x());
    y.push_back(crossing.jump.y());
  }
  const auto [along_x, noise_x] = median_and_noise(x);
  const auto [along_y, noise_y] = median_and_noise(y);
  return {{along_x, along_y}, std::sqrt(noise_x + noise_y)};
}

/// The jump across a line, how many times its noise it is, and how far the parts of the line's length stray from it.
struct LineJump {
  Eigen::RowVector2d size;
  double over_noise;
  double misfit;  ///< The largest distance of a part's jump from the line's, over their noises together.
};

/// The jump across a line by the chains that cross it. Its noise is that of the chains' jumps in its own direction, as
/// the pull's spread across that direction does not blur it. None where a part of the length that the lattice covers
/// holds too few chains.
std::optional<LineJump> line_jump(const std::vector<Crossing>& crossings) {
  const auto [lowest, highest] = std::ranges::minmax(crossings, {}, &Crossing::at);
  const double part = (highest.at - lowest.at) / seam_parts;
  std::array<std::vector<Crossing>, seam_parts> parts;
  for (const Crossing& crossing : crossings)
    parts[part > 0 ? std::clamp(static_cast<int>((crossing.at - lowest.at) / part), 0, seam_parts - 1) : 0].push_back(
        crossing);
  if (std::ranges::any_of(parts, [](const auto& chains) { return std::ssize(chains) < seam_fewest_edges; }))
    return std::nullopt;
  const Jump whole = median_jump(crossings);
  double misfit = 0;
  for (const auto& chains : parts) {
    const Jump own = median_jump(chains);
    misfit = std::max(misfit, (own.size - whole.size).norm() / std::hypot(own.noise, whole.noise));
  }
  const double size = whole.size.norm();
  if (!(size > 0)) return LineJump{whole.size, 0, misfit};
  std::vector<double> along;
  for (const Crossing& crossing : crossings) along.push_back(crossing.jump.dot(whole.size) / size);
  const auto [length, noise] = median_and_noise(along);
  return LineJump{whole.size, std::abs(length) / std::sqrt(noise), misfit};
}

/// What the markers of each band of lines of `axis` (bands by their coordinate `axis`) share of their displacement
/// along `direction`, across the lattice: the least, by size, of the medians of its parts along the lines where they
/// agree in sign, 0 where they do not, and NaN where a part holds too few markers. A pull moves markers towards its
/// adhesions, so that along a line its displacement changes sign or fades, and so do a lens's and a tilt's, which move
/// the two sides of the picture apart; a scan that vibrates, or a seam, shifts the whole line alike.
struct SharedProfile {
  double start, band;             ///< Where the first band begins, and each band's width, pixels.
  double across_from, across_to;  ///< The extent of the markers along the lines.
  std::vector<double> shared;     ///< One per band, pixels.
  double middle_of(std::size_t k) const { return start + (static_cast<double>(k) + 0.5) * band; }
};

std::optional<SharedProfile> shared_profile(const Mesh& mesh, const std::vector<int>& measurable, int axis,
                                            const Eigen::RowVector2d& direction) {
  if (mesh.triangles.rows() == 0) return std::nullopt;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) return std::nullopt;
  const Eigen::MatrixXd moved = mesh.displacement();
  const int along = 1 - axis;
  std::vector<int> judged;
  for (const int vertex : measurable)
    if (mesh.is_measured(vertex) && moved.row(vertex).head<2>().allFinite() &&
        mesh.detected.row(vertex).head<2>().allFinite())
      judged.push_back(vertex);
  if (judged.empty()) return std::nullopt;
  double low = std::numeric_limits<double>::infinity(), high = -low, from = low, to = -low;
  for (const int vertex : judged) {
    low = std::min(low, mesh.detected(vertex, axis)), high = std::max(high, mesh.detected(vertex, axis));
    from = std::min(from, mesh.detected(vertex, along)), to = std::max(to, mesh.detected(vertex, along));
  }
  const double band = vibration_band * spacing, part = (to - from) / vibration_parts;
  if (!(part > 0) || !((high - low) / band < 1e6)) return std::nullopt;
  const auto bands = static_cast<std::size_t>((high - low) / band) + 1;
  std::vector<std::array<std::vector<double>, vibration_parts>> values(bands);
  for (const int vertex : judged) {
    const auto k = static_cast<std::size_t>((mesh.detected(vertex, axis) - low) / band);
    const int at = std::clamp(static_cast<int>((mesh.detected(vertex, along) - from) / part), 0, vibration_parts - 1);
    values[k][at].push_back(moved.row(vertex).head<2>().dot(direction));
  }
  SharedProfile profile{low, band, from, to, std::vector<double>(bands, std::nan(""))};
  for (std::size_t k = 0; k < bands; ++k) {
    if (std::ranges::any_of(values[k],
                            [](const auto& part_values) { return std::ssize(part_values) < vibration_fewest_markers; }))
      continue;
    std::array<double, vibration_parts> medians;
    for (int p = 0; p < vibration_parts; ++p) medians[p] = median(values[k][p]);
    const bool agree = std::ranges::all_of(medians, [&](double m) { return m * medians[0] > 0; });
    profile.shared[k] = agree ? std::ranges::min(medians, {}, [](double m) { return std::abs(m); }) : 0;
  }
  return profile;
}

/// Whether the rows of the picture shift as a scan that vibrates shifts them rather than as a seam at the row y =
/// `line` does: the displacement that the bands of rows share along `jump`, as `require_steady_scan` judges it, is
/// beyond what a sound picture shows, and by its sizes largely of the other sign than relaxation, with the rim held
/// where it was found, leaves of a seam: along the jump beyond the line and against it before. A sinusoid changes that
/// sign from band to band, and the chains across the rows see its steepest rows as seams.
bool is_vibration_rather_than_seam(const Mesh& mesh, const std::vector<int>& measurable, double line,
                                   const Eigen::RowVector2d& jump) {
  const std::optional<SharedProfile> profile = shared_profile(mesh, measurable, 1, jump.normalized());
  if (!profile) return false;
  std::vector<double> sizes;
  double agreeing = 0, disagreeing = 0;
  for (std::size_t k = 0; k < profile->shared.size(); ++k) {
    const double shared = profile->shared[k];
    if (std::isnan(shared)) continue;
    sizes.push_back(std::abs(shared));
    (shared * (profile->middle_of(k) - line) >= 0 ? agreeing : disagreeing) += std::abs(shared);
  }
  return std::ssize(sizes) >= vibration_fewest_bands && median(sizes) > vibration_largest_median &&
         disagreeing > seam_most_disagreeing_share * (agreeing + disagreeing);
}

}  // namespace

void require_no_seam(const Mesh& mesh, const std::vector<int>& measurable) {
  if (mesh.triangles.rows() == 0) return;
  const double spacing = median_edge_length(mesh.points, mesh.triangles);
  if (!(spacing > 0)) return;
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (int axis = 0; axis < 2; ++axis) {
    const Eigen::RowVector2d step = step_across(mesh, edges, axis, spacing);
    const std::map<long, std::vector<Crossing>> crossings = crossings_of(mesh, step, axis, spacing);
    // The line found is the one that stands out most, of those whose jump is large enough and met all along them.
    std::map<long, LineJump> jumps;
    std::optional<long> worst;
    for (const auto& [k, chains] : crossings) {
      const std::optional<LineJump> jump = line_jump(chains);
      if (!jump) continue;
      jumps[k] = *jump;
      if (!(jump->size.norm() > seam_least_jump) || !(jump->misfit < seam_parts_misfit)) continue;
      if (!worst || jump->over_noise > jumps[*worst].over_noise) worst = k;
    }
    if (!worst || !(jumps.at(*worst).over_noise > seam_over_noise)) continue;
    const LineJump& found = jumps.at(*worst);
    // A seam shows its jump the other way, and larger, in the lines beside it, which may stand out more than its own
    // where it runs near the lattice's edge. It lies, of the lines near that found that stand out as much as it but
    // for a share, where a line's jump, with its sides', best matches a seam's.
    const auto side = static_cast<long>(std::lround(seam_side_steps * std::abs(step(axis))));
    long named = *worst;
    double best_match = 0;
    for (const auto& [k, jump] : jumps) {
      if (!(std::abs(static_cast<double>(k - *worst)) <= seam_placing_reach * spacing) ||
          !(jump.over_noise >= seam_placing_share * found.over_noise))
        continue;
      Eigen::RowVector2d sum = jump.size;
      double weight = 1;
      for (const long beside : {k - side, k + side})
        if (const auto at = jumps.find(beside); at != jumps.end()) {
          sum += seam_side_response * at->second.size;
          weight += seam_side_response * seam_side_response;
        }
      if (const double match = sum.norm() / std::sqrt(weight); match > best_match) best_match = match, named = k;
    }
    const char* line = axis == 0 ? "column x" : "row y";
    // Lines far from the one found, beyond the reach that places a seam, that stand out nearly as much, each group of
    // neighbouring lines counted once.
    int others = 0;
    std::optional<long> last;
    for (const auto& [k, jump] : jumps) {
      if (!(std::abs(static_cast<double>(k - *worst)) > seam_placing_reach * spacing) ||
          !(jump.size.norm() > seam_least_jump) || !(jump.misfit < seam_parts_misfit) ||
          !(jump.over_noise > seam_other_line_share * found.over_noise))
        continue;
      if (!last || static_cast<double>(k - *last) > seam_placing_reach * spacing) ++others;
      last = k;
    }
    if (others > seam_most_other_lines)
      throw std::runtime_error(fmt::format(
          "The lattice jumps by ({:.2f}, {:.2f}) pixels across the {} = {}, all along it, {:.0f} times the noise "
          "there, "
          "and half as much or more across {} other {}s of the picture: the camera reads its {}s with offsets of their "
          "own, "
          "which drag the markers' fits. Image with a camera whose pixels read alike, or correct the picture for its "
          "offsets",
          jumps.at(named).size.x(), jumps.at(named).size.y(), line, named, found.over_noise, others,
          axis == 0 ? "column" : "row", axis == 0 ? "column" : "row"));
    if (axis == 1 && is_vibration_rather_than_seam(mesh, measurable, static_cast<double>(named), jumps.at(named).size))
      continue;
    throw std::runtime_error(fmt::format(
        "The lattice jumps by ({:.2f}, {:.2f}) pixels across the {} = {}, all along it, {:.0f} times the noise there: "
        "two tiles were stitched there out of register, as no pull moves markers so. Stitch the tiles so that their "
        "markers meet, or analyse one tile alone",
        jumps.at(named).size.x(), jumps.at(named).size.y(), line, named, found.over_noise));
  }
}

void require_steady_scan(const Mesh& mesh, const std::vector<int>& measurable) {
  const std::optional<SharedProfile> profile = shared_profile(mesh, measurable, 1, {1, 0});
  if (!profile) return;
  std::vector<double> sizes;
  std::size_t most_at = 0;
  for (std::size_t band = 0; band < profile->shared.size(); ++band) {
    const double shared = profile->shared[band];
    if (std::isnan(shared)) continue;
    sizes.push_back(std::abs(shared));
    if (std::abs(shared) > std::abs(profile->shared[most_at]) || std::isnan(profile->shared[most_at])) most_at = band;
  }
  if (std::ssize(sizes) < vibration_fewest_bands) return;
  const double typical = median(sizes);
  if (!(typical > vibration_largest_median)) return;
  throw std::runtime_error(fmt::format(
      "The markers' displacement along the picture's rows varies with the row alone, alike across the lattice from x = "
      "{:.0f} to {:.0f}: by {:.2f} px in the median band of rows {:.1f} px high, more than the {:g} px of a sound "
      "picture, and by {:.2f} px near the row y = {:.0f}. No pull of the gel moves markers so, but a scan whose rows "
      "were read shifted along themselves does, as on a stage that vibrates. Image with the stage and the scan at rest",
      profile->across_from, profile->across_to, typical, profile->band, vibration_largest_median,
      profile->shared[most_at], profile->middle_of(most_at)));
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
    double place, strain, noise;
  };
  std::vector<Edge> found;
  const bool has_fits = mesh.params.size() == mesh.detected.rows();
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (const auto& edge : edges.rowwise()) {
    if (!mesh.is_measured(edge(0)) || !mesh.is_measured(edge(1))) continue;
    const Eigen::RowVector2d a = mesh.detected.row(edge(0)).head<2>(), b = mesh.detected.row(edge(1)).head<2>();
    const Eigen::RowVector2d out = (a + b) / 2 - centre;
    const double length = (b - a).norm(), reach = out.norm() / farthest;
    if (!(reach > distortion_inner_reach)) continue;
    const double along = out.dot(b - a) / (out.norm() * length);
    // The strain's noise from both markers' fits along the edge; unknown without fits, and then no edge drops out.
    double noise = std::numeric_limits<double>::infinity();
    if (has_fits) {
      const Eigen::RowVector2d unit = (b - a) / length;
      const auto square = [&](int vertex) {
        return std::pow(mesh.params.std_x(vertex) * unit.x(), 2) + std::pow(mesh.params.std_y(vertex) * unit.y(), 2);
      };
      const double found_noise = std::sqrt(square(edge(0)) + square(edge(1))) / spacing;
      if (found_noise > 0 && std::isfinite(found_noise)) noise = found_noise;
    }
    found.push_back({reach * reach * (1 + 2 * along * along), length / spacing - 1, noise});
  }
  if (std::ssize(found) < 4 * distortion_groups) return 0;
  // The even edges' strain in groups of equal count, by place, so that a cell's pull moves the fit little; then the
  // line through them by least squares, whose slope is k R^2 for the farthest marker at R, which moves by k R^3.
  std::ranges::sort(found, {}, &Edge::place);
  std::vector<double> places, strains;
  for (int group = 0; group < distortion_groups; ++group) {
    const std::size_t begin = found.size() * group / distortion_groups;
    const std::size_t end = found.size() * (group + 1) / distortion_groups;
    std::vector<double> place, strain;
    for (std::size_t k = begin; k < end; ++k) place.push_back(found[k].place), strain.push_back(found[k].strain);
    places.push_back(median(place));
    double even = median(strain);
    for (int round = 0; round < distortion_rounds; ++round) {
      std::vector<double> within;
      for (std::size_t k = begin; k < end; ++k)
        if (std::abs(found[k].strain - even) < distortion_noise_reach * found[k].noise)
          within.push_back(found[k].strain);
      if (within.empty()) break;
      const double next = median(within);
      if (next == even) break;
      even = next;
    }
    strains.push_back(even);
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
      "bear. Correct the picture for the objective's distortion, or image with an objective of flatter field",
      -move, distortion_largest_inward));
}

SampleTilt sample_tilt(const Mesh& mesh, Eigen::Index width, Eigen::Index height) {
  SampleTilt found;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0) || width <= 0 || height <= 0) return found;
  const Eigen::RowVector2d centre(static_cast<double>(width + 1) / 2, static_cast<double>(height + 1) / 2);
  // A plane tilted towards the objective by t (per pixel) shows a point o from the picture's centre at o / (1 - t.o),
  // which stretches an edge along u at o by t.(o + u (u.o)): a strain that grows evenly across the field, in each of
  // the lattice's directions with its own constant, as the lattice's own scale sets it.
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  std::vector<Eigen::RowVector2d> along, across;
  std::vector<double> strains;
  std::complex<double> mean = 0;
  for (const auto& edge : edges.rowwise()) {
    if (!mesh.is_measured(edge(0)) || !mesh.is_measured(edge(1))) continue;
    const Eigen::RowVector2d a = mesh.detected.row(edge(0)).head<2>(), b = mesh.detected.row(edge(1)).head<2>();
    const double strain = (b - a).norm() / spacing - 1;
    if (!(std::abs(strain) < 0.5)) continue;
    const Eigen::RowVector2d u = (b - a).normalized(), o = (a + b) / 2 - centre;
    along.push_back(u);
    across.push_back(o + u * u.dot(o));
    strains.push_back(strain);
    mean += std::polar(1.0, 6 * std::atan2(u.y(), u.x()));
  }
  const auto count = std::ssize(strains);
  if (count < tilt_fewest_edges) return found;
  const double turn = std::arg(mean) / 6;
  Eigen::MatrixXd terms = Eigen::MatrixXd::Zero(count, 5);
  Eigen::VectorXd values(count);
  for (Eigen::Index k = 0; k < count; ++k) {
    const double steps = std::round((std::atan2(along[k].y(), along[k].x()) - turn) / (std::numbers::pi / 3));
    terms(k, ((std::llround(steps) % 3) + 3) % 3) = 1;
    terms.block<1, 2>(k, 3) = across[k] / spacing;
    values[k] = strains[k];
  }
  Eigen::VectorXd weights = Eigen::VectorXd::Ones(count), fit = Eigen::VectorXd::Zero(5);
  double spread = 0;
  for (int round = 0; round < tilt_fit_rounds; ++round) {
    const Eigen::VectorXd roots = weights.cwiseSqrt();
    fit = (roots.asDiagonal() * terms).colPivHouseholderQr().solve(roots.asDiagonal() * values);
    const Eigen::VectorXd misfits = values - terms * fit;
    std::vector<double> sizes(misfits.data(), misfits.data() + count);
    for (double& size : sizes) size = std::abs(size);
    spread = 1.4826 * median(sizes);
    if (!(spread > 0)) break;  // an exact fit
    for (Eigen::Index k = 0; k < count; ++k) {
      const double share = misfits[k] / (tilt_weight_reach * spread);
      weights[k] = std::abs(share) < 1 ? std::pow(1 - share * share, 2) : 0;
    }
  }
  // The tilt's noise, from the misfits' spread and the weighted edges.
  const Eigen::MatrixXd normal = terms.transpose() * weights.asDiagonal() * terms;
  const Eigen::Matrix2d covariance = spread * spread * normal.inverse().bottomRightCorner<2, 2>();
  found.tilt = fit.tail<2>().transpose() / spacing;
  // The picture moves a point at o by o (t.o); its noise, that of t.o.
  for (const int vertex : mesh.measured_vertices()) {
    const Eigen::RowVector2d o = mesh.detected.row(vertex).head<2>() - centre;
    const double move = o.norm() * std::abs(found.tilt.dot(o));
    if (move > found.move) {
      found.move = move;
      found.place = mesh.detected.row(vertex).head<2>();
      const Eigen::Vector2d scaled = o.transpose() / spacing;
      found.noise = o.norm() * std::sqrt(std::max(scaled.dot(covariance * scaled), 0.0));
    }
  }
  return found;
}

void require_flat_sample(const Mesh& mesh, Eigen::Index width, Eigen::Index height) {
  if (mesh.triangles.rows() == 0 || width <= 0 || height <= 0) return;
  const SampleTilt tilt = sample_tilt(mesh, width, height);
  if (!(tilt.move > tilt_largest_move && tilt.move > tilt_move_over_noise * tilt.noise)) return;
  const Eigen::RowVector2d towards = tilt.tilt.normalized();
  throw std::runtime_error(fmt::format(
      "The picture's scale grows evenly across the field towards ({:.2f}, {:.2f}), by {:.2g} % every 100 pixels, as "
      "where the sample lies tilted: the marker near ({:.0f}, {:.0f}) lies {:.1f} pixels from where a flat sample "
      "puts it, {:.0f} times the noise and more than the {:g} pixel that the forces bear, as the outer rings, which "
      "count as not displaced, hold that move. Mount the sample flat, square to the objective",
      towards.x(), towards.y(), 100 * 100 * tilt.tilt.norm(), tilt.place.x(), tilt.place.y(), tilt.move,
      tilt.move / tilt.noise, tilt_largest_move));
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
  // Sharp markers in the middle of the lattice and blurred ones at its edge are a field that curves, not a drift.
  Eigen::RowVector2d middle = Eigen::RowVector2d::Zero();
  const std::vector<int> measured = mesh.measured_vertices();
  for (const int vertex : measured) middle += mesh.detected.row(vertex).head<2>();
  middle /= static_cast<double>(std::max<std::size_t>(measured.size(), 1));
  const bool curves = (narrowest_at - middle).norm() < focus_curved_share * (widest_at - middle).norm();
  const std::string drift =
      narrowest < focus_drift_share * widest
          ? fmt::format(", and {:.1f} pixels near ({:.0f}, {:.0f}), so that {}", narrowest, narrowest_at.x(),
                        narrowest_at.y(),
                        curves ? "the focus falls off from the middle of the field to its edges, as where the "
                                 "objective's field curves"
                               : "the focus drifts across the picture")
          : std::string();
  throw std::runtime_error(fmt::format(
      "The markers near ({:.0f}, {:.0f}) are {:.1f} pixels wide, the sigma of their spots{}: beyond {:g} of their "
      "spacing of {:.1f} pixels the light of their neighbours puts their fits off, and the forces with them. Image "
      "the markers in focus over the whole field, or magnified so that they lie farther apart in pixels",
      widest_at.x(), widest_at.y(), widest, drift, focus_widest_marker, spacing));
}

}  // namespace florvane
