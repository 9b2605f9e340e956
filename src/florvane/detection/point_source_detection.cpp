#include "florvane/detection/point_source_detection.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "florvane/detection/AmplitudeTest.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/gaussian_fit.hpp"
#include "florvane/detection/spot_maps.hpp"
#include "florvane/detection/streaks.hpp"

namespace florvane {
namespace {

using Eigen::Index;

constexpr int fewest_window_pixels = 10;
/// Spots that round to the same multiple of this many pixels are one.
constexpr double duplicate_grid = 2.5;
/// The grey above the ground, in the median amplitude of the spots, above which a streak is told from the ground, and
/// by which a marker on a streak stands above the streak beside it.
constexpr double streak_level = 0.3;
/// The same, for the streaks whose light is taken away before the markers are fitted again: fibres 0.2 times as bright
/// as the markers stand so far above the ground along most of their length.
constexpr double faint_streak_level = 0.15;
/// The side, in sigmas, of the tiles of the ground against which the light left on a streak is judged.
constexpr double light_left_tile = 20;
/// The largest share of what a marker's pixels tell of its position along either axis that defective pixels may hold
/// for its fit to be trusted. Against the truth, with hot and dead lines and bands at random places: at 20000 counts
/// at the peak, markers whose windows lose up to a fifth of it are off by 0.013 to 0.016 px (rms; at most 0.032),
/// against 0.006 for the others; those that lose more, as a line less than about a sigma from the centre takes,
/// 0.022 px and more, and at 600 counts some by 0.4 to 0.9 px.
constexpr double most_defective_information = 0.2;
/// How near the image's edge, in sigmas, the centre of a marker may lie before the edge cuts so much of it that its
/// fit is off by more than the noise. Against the truth, over sigmas of 1 to 2.2 pixels and 600 to 20000 counts at
/// the peak: 3 sigmas from the edge and further, the errors are those of the markers inside (0.0062 px at 20000
/// counts for a sigma of 1.5); between 2.7 and 3 sigmas up to 1.5 times as large for the widest markers; at 2 to 2.7
/// sigmas three times (0.019 px); nearer, 0.13 to 1 px; and beyond the edge, 2.5 px.
constexpr double nearest_to_edge = 3;

struct Spot {
  Eigen::Vector2d position;
  internal::Params params;
  double p_value;
  Verdict flaw = Verdict::measured;
};

int pad_width(double sigma) { return 3 * static_cast<int>(std::round(sigma)); }

bool can_hold_spots(const Eigen::MatrixXd& image, double sigma) {
  const auto side = static_cast<double>(std::min(image.rows(), image.cols()));
  const bool sigma_fits = sigma > 0 && sigma <= side && 2 * window_radius(sigma) < side + 2 * pad_width(sigma);
  return sigma_fits && image.maxCoeff() > image.minCoeff();
}

/// The image in the order of its file, rows from the top, inside a border that repeats its edge; empty if it is.
template <class Image>
Image turn_and_pad(const Image& image, int pad) {
  if (image.size() == 0) return {};
  const Index width = image.rows(), height = image.cols();
  Image picture(height + 2 * pad, width + 2 * pad);
  tbb::parallel_for(Index{0}, picture.cols(), [&](Index j) {
    const Index x = std::clamp<Index>(j - pad, 0, width - 1);
    for (Index i = 0; i < picture.rows(); ++i)
      picture(i, j) = image(x, height - 1 - std::clamp<Index>(i - pad, 0, height - 1));
  });
  return picture;
}

/// The square around `centre` with NaN for the pixels of other spots and for defective ones; empty if it leaves the
/// picture.
Eigen::MatrixXd cut_window(const Eigen::MatrixXd& picture, const Eigen::MatrixXi& labels, const PixelMask& defects,
                           Pixel centre, int radius) {
  const int top = centre.row - radius, left = centre.column - radius, side = 2 * radius + 1;
  if (top < 0 || left < 0 || top + side > picture.rows() || left + side > picture.cols()) return {};
  const auto patch = labels.block(top, left, side, side).array();
  Eigen::MatrixXd window = (patch == 0 || patch == labels(centre.row, centre.column))
                               .select(picture.block(top, left, side, side), std::numeric_limits<double>::quiet_NaN());
  if (defects.size() > 0)
    window = defects.block(top, left, side, side).select(std::numeric_limits<double>::quiet_NaN(), window);
  return window;
}

/// Keeps the fits that stay near their candidate and below twice the picture's range. Positions are in the frame of
/// the padded picture, counted from 1.
std::vector<Spot> fit_candidates(const Eigen::MatrixXd& picture, const PixelMask& defects, const SpotMaps& maps,
                                 const Candidates& candidates, double sigma) {
  const double shift_limit = std::ceil(2 * sigma);
  const double amplitude_limit = 2 * (picture.maxCoeff() - picture.minCoeff());

  std::vector<std::optional<Spot>> fits(candidates.pixels.size());
  tbb::parallel_for(std::size_t{0}, fits.size(), [&](std::size_t k) {
    const auto [i, j] = candidates.pixels[k];
    const Eigen::MatrixXd window = cut_window(picture, candidates.labels, defects, {i, j}, window_radius(sigma));
    const auto pixels = static_cast<double>((!window.array().isNaN()).count());
    if (pixels < fewest_window_pixels) return;

    const auto fit = fitGaussian2D(window, 0, 0, maps.amplitude(i, j), sigma, maps.background(i, j));
    const internal::Params& p = fit.params;
    if ((fit.position.array().abs() <= shift_limit).all() && std::isfinite(p.A) && p.A <= amplitude_limit)
      fits[k] = {fit.position + Eigen::Vector2d(j + 1, i + 1), p, AmplitudeTest(pixels, p.std_A, p.std).p_value(p.A)};
  });

  std::vector<Spot> spots;
  for (const auto& fit : fits)
    if (fit) spots.push_back(*fit);
  return spots;
}

/// Keeps the first spot of each grid cell, sorted by cell. Without duplicates the order stays as it is.
void merge_duplicates(std::vector<Spot>& spots) {
  const auto cell = [](const Spot& spot) {
    return std::pair(std::lround(spot.position.x() / duplicate_grid), std::lround(spot.position.y() / duplicate_grid));
  };
  std::vector<Spot> merged = spots;
  std::ranges::stable_sort(merged, {}, cell);
  merged.erase(std::ranges::unique(merged, {}, cell).begin(), merged.end());
  if (merged.size() < spots.size()) spots = std::move(merged);
}

/// The bright streaks of the picture, found beside its spots, and the picture less those spots.
struct Streaks {
  PixelMask pixels;
  Eigen::MatrixXd unexplained;
  double level = 0;
  double median_amplitude = 0;
};
Streaks find_streaks(const Eigen::MatrixXd& picture, double sigma, const std::vector<Spot>& spots, double share) {
  if (spots.empty()) return {};
  Eigen::MatrixXd positions(static_cast<Index>(spots.size()), 2);
  Eigen::VectorXd amplitudes(positions.rows());
  for (Index k = 0; k < positions.rows(); ++k) {
    positions.row(k) = spots[k].position - Eigen::Vector2d::Ones();
    amplitudes[k] = spots[k].params.A;
  }
  std::vector<double> sorted(amplitudes.begin(), amplitudes.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  const double level = share * *middle;
  Eigen::MatrixXd unexplained = without_spots(picture, positions, amplitudes, sigma);
  // Faint streaks are told from the ground between the markers, below their tails.
  PixelMask pixels = bright_streaks(picture, unexplained, level, sigma, share < streak_level);
  return {std::move(pixels), std::move(unexplained), level, *middle};
}

/// The streaks that hold a pixel of `bright`, whole; empty if `bright` is.
PixelMask streaks_holding(const PixelMask& streaks, const PixelMask& bright) {
  if (bright.size() == 0) return {};
  const Eigen::MatrixXi labels = label_patches(streaks);
  std::vector<bool> lit(static_cast<std::size_t>(labels.maxCoeff()) + 1, false);
  for (Index k = 0; k < labels.size(); ++k)
    if (labels.reshaped()[k] > 0 && bright.reshaped()[k]) lit[labels.reshaped()[k]] = true;
  PixelMask kept = streaks;
  for (Index k = 0; k < labels.size(); ++k) kept.reshaped()[k] = lit[labels.reshaped()[k]] && labels.reshaped()[k] > 0;
  return kept;
}

/// Judges each spot whose fit window reaches a streak on which light is left, beyond `level` grey levels, in the
/// picture less its spots: where the light of the streak was not all taken away, as at its ends.
void judge_by_light_left(const Eigen::MatrixXd& picture, const PixelMask& streaks, double level, double sigma,
                         std::vector<Spot>& spots) {
  if (spots.empty() || streaks.size() == 0) return;
  Eigen::MatrixXd positions(static_cast<Index>(spots.size()), 2);
  Eigen::VectorXd amplitudes(positions.rows());
  for (Index k = 0; k < positions.rows(); ++k) {
    positions.row(k) = spots[k].position - Eigen::Vector2d::Ones();
    amplitudes[k] = spots[k].params.A;
  }
  const Eigen::MatrixXd unexplained = without_spots(picture, positions, amplitudes, sigma);
  const Eigen::MatrixXd ground = ground_of(unexplained, static_cast<int>(std::ceil(light_left_tile * sigma)));
  for (Spot& spot : spots)
    if (streak_left_near(unexplained, ground, streaks, spot.position - Eigen::Vector2d::Ones(), window_radius(sigma)) >
        level)
      spot.flaw = Verdict::fibre;
}

/// Finds the streaks of the picture, judges each spot whose fit window reaches one as lying on it, and leaves out
/// the spots that are pieces of a streak rather than markers on it.
void judge_by_streaks(const Eigen::MatrixXd& picture, double sigma, std::vector<Spot>& spots) {
  const Streaks found = find_streaks(picture, sigma, spots, streak_level);
  const PixelMask& streaks = found.pixels;
  const double level = found.level;
  if (streaks.size() == 0) return;

  std::erase_if(spots, [&](Spot& spot) {
    const Eigen::Vector2d at = spot.position - Eigen::Vector2d::Ones();
    if (!reaches_streak(streaks, at, window_radius(sigma))) return false;
    spot.flaw = Verdict::fibre;
    return is_piece_of_streak(picture, streaks, at, sigma, level);
  });
}

/// The pixels that hold no light of the markers: those of a camera's defects and of marks burnt into the image.
struct Spoilt {
  PixelMask camera, overlay, dark;
};

/// Judges the spots whose fits the image's edge, an overlay or defective pixels spoil. Positions are in the frame of
/// the padded picture, `pad` pixels wider on each side than the image of `width` x `height` pixels.
void judge_by_defects_and_edge(const Spoilt& spoilt, int pad, Eigen::Index width, Eigen::Index height, double sigma,
                               std::vector<Spot>& spots) {
  const auto covered = [&](const PixelMask& pixels, const Spot& spot) {
    return pixels.size() > 0 &&
           defective_information(pixels, spot.position - Eigen::Vector2d::Ones(), sigma) > most_defective_information;
  };
  for (Spot& spot : spots) {
    if (is_cut_by_edge(spot.position.array() - pad, width, height, sigma))
      spot.flaw = Verdict::cut_by_edge;
    else if (covered(spoilt.overlay, spot))
      spot.flaw = Verdict::overlay;
    else if (covered(spoilt.camera, spot))
      spot.flaw = Verdict::camera_defect;
    else if (lies_within(spoilt.dark, spot.position - Eigen::Vector2d::Ones(), nearest_to_edge * sigma))
      spot.flaw = Verdict::dark_band;
  }
}

Detection tabulate(const std::vector<Spot>& spots) {
  const int count = static_cast<int>(spots.size());
  Detection detection{Eigen::MatrixXd(count, 2), {}, std::vector<Verdict>(spots.size(), Verdict::measured)};
  for (int k = 0; k < count; ++k) detection.flaws[k] = spots[k].flaw;
  detection.statistics.resize(count);
  for (int k = 0; k < count; ++k) {
    detection.positions.row(k) = spots[k].position;
    detection.statistics.set_from(spots[k].params, k);
    detection.statistics.pval_Ar[k] = spots[k].p_value;
  }
  return detection;
}

}  // namespace

bool is_cut_by_edge(const Eigen::Vector2d& position, Eigen::Index width, Eigen::Index height, double sigma) {
  // The image spans from 0.5 to its width or height and a half, pixel centres at whole numbers from 1.
  const double to_edge = std::min({position.x() - 0.5, static_cast<double>(width) + 0.5 - position.x(),
                                   position.y() - 0.5, static_cast<double>(height) + 0.5 - position.y()});
  return to_edge < nearest_to_edge * sigma;
}

Detection point_source_detection(const Eigen::MatrixXd& image, double sigma, float otsu_multiplier) {
  if (!can_hold_spots(image, sigma)) return tabulate({});

  const int pad = pad_width(sigma);
  // A hot pixel would be taken for a marker, and would drag the fit of a marker beside it away. Its neighbours' median
  // stands in for it in the search for spots, but the fits leave it out. An overlay far brighter than the markers
  // would hide the camera's defects, as it holds the brightest greys.
  // A dark band cuts the markers along it as the image's edge does.
  const PixelMask overlay = overlay_pixels(image, sigma);
  const Eigen::MatrixXd seen = without_defects(image, overlay);
  const PixelMask camera = defective_pixels(seen, sigma);
  const DarkBands dark = dark_bands(seen, sigma);
  // A dark band holds the dimmed light of the markers under it, which the search for spots keeps.
  const Eigen::MatrixXd picture = turn_and_pad(without_defects(image, either(overlay, camera)), pad);
  const PixelMask defects = either(either(overlay, camera), dark.dark);
  const SpotMaps maps = compute_spot_maps(picture, sigma);
  const Candidates candidates = find_candidates(picture, maps, sigma, otsu_multiplier * otsu_threshold(picture));

  const PixelMask padded_defects = turn_and_pad(defects, pad);
  std::vector<Spot> spots = fit_candidates(picture, padded_defects, maps, candidates, sigma);
  // The light of fibres, even those too faint to tell from the markers' tails, drags the fits of the markers under
  // them. Taken away, it leaves the markers to be found and measured again, and what it does not take to be judged.
  const Streaks faint = find_streaks(picture, sigma, spots, faint_streak_level);
  if (faint.pixels.size() > 0) {
    // Where the light of a bright streak is not all taken away, as at its ends, what is left drags the markers
    // beside it. Markers that touch, and specks, make faint streaks too, but no bright ones.
    const PixelMask bright = find_streaks(picture, sigma, spots, streak_level).pixels;
    const Eigen::MatrixXd unlit = picture - streak_light(faint.unexplained, faint.pixels, sigma);
    const SpotMaps unlit_maps = compute_spot_maps(unlit, sigma);
    const Candidates unlit_candidates =
        find_candidates(unlit, unlit_maps, sigma, otsu_multiplier * otsu_threshold(unlit));
    spots = fit_candidates(unlit, padded_defects, unlit_maps, unlit_candidates, sigma);
    judge_by_streaks(unlit, sigma, spots);
    judge_by_light_left(unlit, streaks_holding(faint.pixels, bright), streak_level * faint.median_amplitude, sigma,
                        spots);
  } else {
    judge_by_streaks(picture, sigma, spots);
  }
  judge_by_defects_and_edge({turn_and_pad(camera, pad), turn_and_pad(overlay, pad), turn_and_pad(dark.extent, pad)},
                            pad, image.rows(), image.cols(), sigma, spots);
  for (Spot& spot : spots) spot.position.array() -= pad;
  merge_duplicates(spots);
  return tabulate(spots);
}

}  // namespace florvane
