// The judgements of the picture, before detection and of its outcome, each with its bounds.

#include "florvane/judgements/picture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "florvane/detection/bright_patches.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {

/// Spacings over sigma below which neighbouring markers blur into each other and detection loses and misplaces some:
/// set by the small phantom (10 px apart: 1.9 holds, 2.0 gives up to 2.5 times the error) and at 14 px (2.6 holds).
/// Markers wider than sigma are found as well.
constexpr double fewest_sigmas_apart = 6;

/// Shift of the two fields of an interlaced picture, in sigmas, beyond which the halves of each marker stand apart and
/// its fit comes out wrong: set by fields shifted 1 to 3.5 px at `sigma` 1.5 against their twins, of which those of 3
/// px give up to 1.53 times the traction error (docs/validation.md, "Interlaced fields").
constexpr double most_field_shift = 1.9;
/// Correlation of the rows with their neighbours, over their own light, below which the picture shows no light that
/// neighbouring rows share, as markers do (0.8 and more), and tells no shift of its fields.
constexpr double least_field_correlation = 0.3;

namespace {

/// The median distance from each point to its nearest, which is a Delaunay neighbour; 0 without a triangle.
double median_nearest_distance(const Eigen::MatrixXd& positions) {
  std::vector<double> nearest(positions.rows(), std::numeric_limits<double>::infinity());
  const Eigen::MatrixXi triangles = delaunay_triangulation(positions);
  for (const auto& corners : triangles.rowwise()) {
    for (int k = 0; k < 3; ++k) {
      const int a = corners(k), b = corners((k + 1) % 3);
      const double length = (positions.row(a) - positions.row(b)).norm();
      nearest[a] = std::min(nearest[a], length);
      nearest[b] = std::min(nearest[b], length);
    }
  }
  std::erase(nearest, std::numeric_limits<double>::infinity());
  return median(std::move(nearest));
}

/// Second nearest neighbours nearer than this share of the typical neighbour mark a lattice shorter along one axis.
constexpr double shorter_axis_share = 0.9;

/// The spacing of the points: over the points, the median of the median distance from each to its Delaunay
/// neighbours, which reads a lattice's spacing however the noise of the fits scatters them (the distance to the
/// nearest reads short by the least of several scattered distances, 0.98 to 0.996 of the spacing on sound images); or,
/// where the lattice is markedly shorter along one axis, the median distance to the second nearest, which has a
/// neighbour each way along it. 0 without a triangle.
double lattice_spacing(const Eigen::MatrixXd& positions) {
  std::vector<std::vector<int>> neighbours(positions.rows());
  const Eigen::MatrixXi triangles = delaunay_triangulation(positions);
  for (const auto& corners : triangles.rowwise()) {
    for (int k = 0; k < 3; ++k) {
      neighbours[corners(k)].push_back(corners((k + 1) % 3));
      neighbours[corners((k + 1) % 3)].push_back(corners(k));
    }
  }
  std::vector<double> typical, second;
  for (Eigen::Index point = 0; point < positions.rows(); ++point) {
    // An edge inside the hull borders two triangles.
    std::vector<int>& around = neighbours[point];
    std::ranges::sort(around);
    around.erase(std::ranges::unique(around).begin(), around.end());
    if (around.size() < 2) continue;
    std::vector<double> distances;
    for (const int other : around) distances.push_back((positions.row(point) - positions.row(other)).norm());
    std::ranges::nth_element(distances, distances.begin() + 1);
    second.push_back(distances[1]);
    typical.push_back(median(std::move(distances)));
  }
  if (typical.empty()) return 0;
  const double spacing = median(std::move(typical)), shorter = median(std::move(second));
  return shorter < shorter_axis_share * spacing ? shorter : spacing;
}

}  // namespace

/// Where more than this share of the points found nearer to another than the spacing that "sigma" allows each lie
/// beside it at one same offset, within `pair_tolerance` px, and the same one of each pair is the fainter in
/// `least_same_fainter` of the pairs, each marker is doubled, as a fainter second exposure shifted by that offset makes
/// it, where the fainter holds at most `most_fainter_ratio` of the other's light as a rule. The nearest neighbours of a
/// lattice lie along three axes, a third of the points along each, either of two is the fainter as often as the other,
/// and neighbours of one print differ less in their light; a second exposure as bright as the first is not told from a
/// lattice.
constexpr double most_paired_share = 0.5;
constexpr double pair_tolerance = 0.5;
constexpr double least_same_fainter = 0.8;
constexpr double most_fainter_ratio = 0.8;

namespace {

/// The points of `detection` that lie in pairs at one same offset, nearer than `closest` px, the one that is the
/// fainter of each pair as a rule at its end of the offset: the offset, the points paired, and the median ratio of the
/// fainter's amplitude to the other's.
struct Doubling {
  Eigen::Vector2d offset;
  Eigen::Index paired;
  double ratio;
};
std::optional<Doubling> doubled_markers(const Detection& detection, double closest) {
  const Eigen::MatrixXd& positions = detection.positions;
  const Eigen::Index count = positions.rows();
  if (count < 3 || detection.statistics.A.size() != count) return std::nullopt;
  std::vector<Eigen::Index> nearest(count, -1);
  std::vector<double> distance(count, std::numeric_limits<double>::infinity());
  const Eigen::MatrixXi triangles = delaunay_triangulation(positions);
  for (const auto& corners : triangles.rowwise())
    for (int k = 0; k < 3; ++k) {
      const Eigen::Index a = corners(k), b = corners((k + 1) % 3);
      const double length = (positions.row(a) - positions.row(b)).norm();
      if (length < distance[a]) distance[a] = length, nearest[a] = b;
      if (length < distance[b]) distance[b] = length, nearest[b] = a;
    }
  // Each offset from the point whose x is the smaller, or whose y where they are equal.
  std::vector<Eigen::Vector2d> offsets;
  std::vector<std::pair<Eigen::Index, Eigen::Index>> ends;
  for (Eigen::Index k = 0; k < count; ++k) {
    if (nearest[k] < 0) continue;
    Eigen::Vector2d offset = (positions.row(nearest[k]) - positions.row(k)).transpose();
    const bool turned = offset.x() < 0 || (offset.x() == 0 && offset.y() < 0);
    offsets.push_back(turned ? Eigen::Vector2d(-offset) : offset);
    ends.emplace_back(turned ? nearest[k] : k, turned ? k : nearest[k]);
  }
  if (offsets.empty()) return std::nullopt;
  std::vector<double> xs, ys;
  for (const Eigen::Vector2d& offset : offsets) xs.push_back(offset.x()), ys.push_back(offset.y());
  const Eigen::Vector2d typical(median(std::move(xs)), median(std::move(ys)));
  Eigen::Index paired = 0, head_fainter = 0;
  std::vector<double> ratios;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    if ((offsets[k] - typical).norm() >= pair_tolerance) continue;
    ++paired;
    const double tail = detection.statistics.A[ends[k].first], head = detection.statistics.A[ends[k].second];
    head_fainter += head < tail;
    ratios.push_back(std::min(tail, head) / std::max(tail, head));
  }
  const auto close = std::ranges::count_if(distance, [&](double d) { return d < closest; });
  if (!(static_cast<double>(paired) > most_paired_share * static_cast<double>(close))) return std::nullopt;
  const double same = static_cast<double>(std::max(head_fainter, paired - head_fainter)) / static_cast<double>(paired);
  const double ratio = median(std::move(ratios));
  if (!(same >= least_same_fainter) || !(ratio <= most_fainter_ratio)) return std::nullopt;
  return Doubling{typical, paired, ratio};
}

}  // namespace

/// A "sigma" far too wide for the spacing blurs the markers into an even glow, in which detection finds a few points
/// far apart, or none; where it finds fewer than this share of the picture's own bright peaks, those tell the spacing.
/// In a sound picture detection finds about as many points as there are peaks.
constexpr double least_found_share = 0.5;
/// Share of the median amplitude of the points found that a peak of the picture must reach to count.
constexpr double least_peak_share = 0.25;

void require_sigma_for_spacing(const Detection& detection, const Eigen::MatrixXd& image, double sigma) {
  const double nearest = median_nearest_distance(detection.positions);
  if (nearest > 0 && nearest < fewest_sigmas_apart * sigma) {
    if (const std::optional<Doubling> doubled = doubled_markers(detection, fewest_sigmas_apart * sigma))
      throw std::runtime_error(fmt::format(
          "{} of the {} points found lie in pairs {:.3g} pixels apart, the one beside the other by ({:.3g}, {:.3g}) px "
          "each time, and the same one of each pair the fainter, at {:.0f} % of the other as a rule: each marker is "
          "doubled, as a second exposure shifted by that much, or a stage that moved during the exposure, makes it. "
          "Image the markers in one exposure, with the stage at rest",
          doubled->paired, detection.positions.rows(), doubled->offset.norm(), doubled->offset.x(), doubled->offset.y(),
          100 * doubled->ratio));
    // The nearest reads the spacing short; the second nearest judges it.
    if (const double spacing = lattice_spacing(detection.positions); spacing < fewest_sigmas_apart * sigma)
      throw std::runtime_error(fmt::format(
          R"(The points found lie {:.3g} pixels apart (the spacing of their lattice), less than {:g} times "sigma" )"
          R"({:g}, which blurs neighbouring markers into each other: set "sigma" to at most {:.2f}, as )"
          R"(wider markers are found as well. Or the points are not the markers, which must be bright dots on a dark )"
          R"(background)",
          spacing, fewest_sigmas_apart, sigma, std::floor(100 * spacing / fewest_sigmas_apart) / 100));
  }
  if (image.size() == 0) return;
  // Peaks of noise between sharp dim markers outnumber the markers: only those as bright as a share of the points
  // found count, which the glow that a "sigma" far too wide fits is fainter than.
  const Eigen::VectorXd& found = detection.statistics.A;
  const double least_height =
      found.size() > 0 ? least_peak_share * median(std::vector<double>(found.data(), found.data() + found.size())) : 0;
  const Eigen::MatrixX2d peaks = bright_peaks(image, least_height);
  if (peaks.rows() < 3 ||
      !(static_cast<double>(detection.positions.rows()) < least_found_share * static_cast<double>(peaks.rows())))
    return;
  const double apart = median_nearest_distance(peaks);
  if (apart == 0 || apart >= fewest_sigmas_apart * sigma) return;
  throw std::runtime_error(fmt::format(
      R"(Detection found {} point{}, but the picture holds {} bright peaks {:.3g} pixels apart (the median distance )"
      R"(from each to its nearest), less than {:g} times "sigma" {:g}, which blurs neighbouring markers into each )"
      R"(other: set "sigma" to at most {:.2f}, as wider markers are found as well)",
      detection.positions.rows(), detection.positions.rows() == 1 ? "" : "s", peaks.rows(), apart, fewest_sigmas_apart,
      sigma, std::floor(100 * apart / fewest_sigmas_apart) / 100));
}

/// Bright markers leave most pixels dark, so the median grey lies near the darkest; dark dots put it near the
/// brightest. The bound on how far it lies above the darkest thousandth over how far below the brightest: see the
/// validation page, "Dark dots on a bright background".
constexpr double most_background_height = 3;

void require_bright_markers(const Eigen::MatrixXd& image) {
  if (image.size() == 0) return;
  // The flat tops of overexposed markers hold the brightest grey and, where they cover much of the picture, raise the
  // median towards it: the pixels that the camera clipped take no part.
  const double clipped = clipped_grey(image);
  const Eigen::Index stride = std::max<Eigen::Index>(1, image.size() / (1 << 16));
  std::vector<double> sample;
  for (Eigen::Index k = 0; k < image.size(); k += stride)
    if (image.reshaped()[k] < clipped) sample.push_back(image.reshaped()[k]);
  if (sample.empty()) return;
  const double darkest = quantile(sample, 0.001), middle = quantile(sample, 0.5), brightest = quantile(sample, 0.999);
  if (!(middle - darkest > most_background_height * (brightest - middle))) return;
  throw std::runtime_error(fmt::format(
      "The image shows dark dots on a bright background: its median grey lies {:.1f} times as far above its darkest "
      "thousandth of the pixels as below its brightest, where bright markers on a dark background leave most pixels "
      "near the darkest. The markers must be bright dots on a dark background: invert the image",
      (middle - darkest) / std::max(brightest - middle, std::numeric_limits<double>::min())));
}

/// Where more than this share of the pixels lie at the grey at which the camera clipped the picture, the background
/// between the markers reaches it and their flat tops join: see the validation page, "Saturated markers".
constexpr double most_clipped_share = 0.5;

/// Where the background's noise reaches the clipped grey, pixels alone or in pairs lie at it between the markers: more
/// than this share of the flat tops, where at least `fewest_clipped_tops` are, and the fits come out wrong: see the
/// validation page, "Saturated markers".
constexpr double most_clipped_specks = 0.12;
constexpr Eigen::Index fewest_clipped_tops = 100;
constexpr int largest_clipped_speck = 2;
/// A speck lies within a marker's core where the pixels around it stand above the picture's median by more than this
/// share of what a marker of width sigma whose peak just reaches the clipped grey lights them with; the noise of the
/// background lights them no more than the background itself.
constexpr double least_core_share = 0.5;

namespace {

/// Whether the pixels around the speck labelled `label` in `labels`, a patch of at most `largest_clipped_speck` pixels
/// about (`row`, `column`), lie so far above `median` towards `clipped` as a marker's core of width `sigma` lights
/// them.
bool lies_in_a_core(const Eigen::MatrixXd& image, const Eigen::MatrixXi& labels, int label, Eigen::Index row,
                    Eigen::Index column, double median, double clipped, double sigma) {
  double sum = 0;
  int count = 0;
  for (Eigen::Index j = std::max<Eigen::Index>(column - 2, 0); j <= std::min(column + 2, image.cols() - 1); ++j)
    for (Eigen::Index i = std::max<Eigen::Index>(row - 2, 0); i <= std::min(row + 2, image.rows() - 1); ++i) {
      if (labels(i, j) == label) continue;
      // The pixels beside the speck: those that touch one of its pixels.
      bool touches = false;
      for (Eigen::Index n = std::max<Eigen::Index>(j - 1, 0); n <= std::min(j + 1, image.cols() - 1); ++n)
        for (Eigen::Index m = std::max<Eigen::Index>(i - 1, 0); m <= std::min(i + 1, image.rows() - 1); ++m)
          touches = touches || labels(m, n) == label;
      if (touches) sum += image(i, j), ++count;
    }
  if (count == 0) return false;
  // A peak on a pixel lights its four sides at exp(-1 / (2 sigma^2)) of its height and its corners at the square.
  const double side = std::exp(-1 / (2 * sigma * sigma));
  const double lit = (side + side * side) / 2 * (clipped - median);
  return sum / count - median > least_core_share * lit;
}

}  // namespace

void require_unclipped_background(const Eigen::MatrixXd& image, double sigma) {
  const double clipped = clipped_grey(image);
  if (!std::isfinite(clipped)) return;
  const PixelMask at_top = image.array() >= clipped;
  const double share = static_cast<double>(at_top.count()) / static_cast<double>(image.size());
  if (share <= most_clipped_share) {
    const Eigen::MatrixXi labels = label_patches(at_top);
    std::vector<int> sizes(static_cast<std::size_t>(labels.maxCoeff()) + 1, 0);
    std::vector<std::pair<Eigen::Index, Eigen::Index>> first(sizes.size());
    for (Eigen::Index j = 0; j < labels.cols(); ++j)
      for (Eigen::Index i = 0; i < labels.rows(); ++i)
        if (const int label = labels(i, j); label > 0 && sizes[label]++ == 0) first[label] = {i, j};
    const auto tops = std::ranges::count_if(sizes, [](int size) { return size > largest_clipped_speck; });
    if (tops < fewest_clipped_tops) return;
    const double middle = median(std::vector<double>(image.data(), image.data() + image.size()));
    // Specks within a marker's core are the tops of markers that just reach the clipped grey, or of a sharpened
    // picture's markers, whose fits take them as at least that bright; only those between the markers are noise.
    Eigen::Index specks = 0;
    for (std::size_t label = 1; label < sizes.size(); ++label)
      if (sizes[label] > 0 && sizes[label] <= largest_clipped_speck &&
          !lies_in_a_core(image, labels, static_cast<int>(label), first[label].first, first[label].second, middle,
                          clipped, sigma))
        ++specks;
    if (!(static_cast<double>(specks) > most_clipped_specks * static_cast<double>(tops))) return;
    throw std::runtime_error(fmt::format(
        "{} pixels alone or in pairs lie at the image's brightest grey between the markers, where the camera clipped "
        "them, beside {} flat tops of markers: the background's noise reaches the camera's full scale, and the "
        "markers' tops cannot be told "
        "from it. Image the markers with a shorter exposure or a lower gain, so that their peaks stay below full scale",
        specks, tops));
  }
  throw std::runtime_error(fmt::format(
      "{:.0f} % of the pixels lie at the image's brightest grey, where the camera clipped them: the markers' flat "
      "tops join, and they cannot be told apart. Image the markers with a shorter exposure or a lower gain, so that "
      "their peaks stay below the camera's full scale",
      100 * share));
}

/// A patch of light that lies further above the background around it than this many markers' heights drowns the
/// markers under it in its noise, and the markers at its edge are dragged; a cell's glow as bright as the markers lies
/// one height above it: see the validation page, "Bright blotches".
constexpr double most_patch_height = 1.5;

void require_no_bright_patch(const Eigen::MatrixXd& image, double sigma) {
  const std::optional<BrightPatch> patch = brightest_patch(image, sigma);
  if (!patch) return;
  // Where the patch reaches the camera's full scale between the markers, it hides them, however far above the
  // background around it that lies.
  const bool clipped = patch->background >= clipped_grey(image);
  if (!clipped && !(patch->height > most_patch_height)) return;
  const std::string how =
      clipped
          ? std::string("whose light reaches the camera's full scale between the markers under it")
          : fmt::format("whose background lies {:.3g} times the markers' height above that around it, more than {:g}",
                        patch->height, most_patch_height);
  throw std::runtime_error(fmt::format(
      "The image holds a patch of light near ({:.0f}, {:.0f}), about {:.0f} px across, {}, as dirt out of focus, a "
      "reflection or a cell shining in the markers' channel gives: it drowns the markers under it. Clean the optics "
      "and the gel, or image a part of the gel without it",
      patch->place.x(), patch->place.y(), patch->extent(), how));
}

double field_shift(const Eigen::MatrixXd& image, double sigma) {
  const Eigen::Index width = image.rows(), height = image.cols();
  const int reach = static_cast<int>(std::ceil(4 * sigma));
  if (height < 3 || width <= 2 * reach) return 0;
  const double level = median(std::vector<double>(image.data(), image.data() + image.size()));
  // The light of file row r at column c, less the picture's median level.
  const auto at = [&](Eigen::Index c, Eigen::Index r) { return image(c, height - 1 - r) - level; };
  // The correlation of the odd rows shifted by d against the even ones: an even row's with its neighbours shifted by
  // d, an odd row's with its neighbours shifted by -d.
  std::vector<double> correlation(2 * reach + 1, 0.0);
  double energy = 0;
  for (Eigen::Index r = 1; r + 1 < height; ++r) {
    for (Eigen::Index c = reach; c < width - reach; ++c) energy += 2 * at(c, r) * at(c, r);
    const int sign = r % 2 == 0 ? 1 : -1;
    for (int d = -reach; d <= reach; ++d) {
      double sum = 0;
      for (Eigen::Index c = reach; c < width - reach; ++c) sum += at(c, r) * (at(c + d, r - 1) + at(c + d, r + 1));
      correlation[sign * d + reach] += sum;
    }
  }
  const auto peak = std::ranges::max_element(correlation) - correlation.begin();
  // Light that neighbouring rows do not share, as noise alone, or none, tells no shift.
  if (!(correlation[peak] > least_field_correlation * energy)) return 0;
  if (peak == 0 || peak == 2 * reach) return static_cast<double>(peak - reach);
  // The peak between the whole shifts, from the parabola through it and its neighbours.
  const double before = correlation[peak - 1], top = correlation[peak], after = correlation[peak + 1];
  const double curvature = before - 2 * top + after;
  const double part = curvature < 0 ? 0.5 * (before - after) / curvature : 0.0;
  return static_cast<double>(peak - reach) + part;
}

void require_aligned_fields(const Eigen::MatrixXd& image, double sigma) {
  const double shift = field_shift(image, sigma);
  if (!(std::abs(shift) > most_field_shift * sigma)) return;
  throw std::runtime_error(fmt::format(
      "The picture's odd rows lie {:.1f} px along the rows from its even ones, as the two fields of an interlaced "
      "camera do where they are not lined up: beyond {:g} times the markers' sigma of {:g} px each marker splits in "
      "two, "
      "and its fit and the forces come out wrong. Save the frame with its fields lined up, or image with a camera that "
      "exposes every row at once",
      std::abs(shift), most_field_shift, sigma));
}

void judge_picture(const Eigen::MatrixXd& image, double sigma, Refusals& refusals) {
  refusals.judge([&] { require_unclipped_background(image, sigma); });
  refusals.judge([&] { require_bright_markers(image); });
  refusals.judge([&] { require_no_bright_patch(image, sigma); });
  refusals.judge([&] { require_aligned_fields(image, sigma); });
}

void judge_detection(const Detection& detection, const Eigen::MatrixXd& image, double sigma, Refusals& refusals) {
  refusals.judge([&] { require_sigma_for_spacing(detection, image, sigma); });
}

}  // namespace florvane
