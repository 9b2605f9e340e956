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
#include "florvane/detection/spot_fit.hpp"
#include "florvane/detection/spot_maps.hpp"
#include "florvane/detection/streaks.hpp"
#include "florvane/detection/unexplained_light.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// Spots that round to the same multiple of this many pixels are one.
constexpr double duplicate_grid = 2.5;
/// The grey above the background, in the median amplitude of the spots, above which a streak is told from the
/// background, and by which a marker on a streak stands above the streak beside it.
constexpr double streak_level = 0.3;
/// The same, for the streaks whose light is taken away before the markers are fitted again: fibres 0.2 times as bright
/// as the markers stand so far above the background along most of their length.
constexpr double faint_streak_level = 0.15;
/// The side, in sigmas, of the tiles of the background against which the light left on a streak is judged.
constexpr double light_left_tile = 20;
struct Spot {
  Eigen::Vector2d position;
  internal::Params params;
  double p_value;
  Verdict flaw = Verdict::measured;
  bool stands_above_chance = true;  ///< Whether its light stands above what the picture's noise gives by chance.
  double pixels = 0;                ///< How many pixels its fit took.
};

/// How many standard errors of a spread measured on a fit's pixels a spot's residuals must spread wider than the
/// markers' median to hold what noise does not give. Between sharp dim markers the noise spreads as wide as the
/// markers' residuals, and half of its spots passed the median by the chance of their few pixels: 149 of 7,580 points
/// found, up to 3.2 errors wider (docs/validation.md, "Faint spots").
constexpr double wider_errors = 4;
/// How far, in sigmas, from every spot found a maximum of the response must lie to be taken for a marker that its
/// neighbours' light hid: the pull squeezes markers of a sixth of the spacing wide to 3.4 sigma apart, and a fit that
/// is a little off leaves light beside its spot, within a sigma of it.
constexpr double hidden_apart = 2.5;
/// The least amplitude of such a marker in the light that the spots found do not explain, in the median amplitude of
/// the spots that stand above chance: it keeps most of its light once its neighbours' is taken away. Without it, the
/// spots of noise between sharp dim markers were taken too, and took a marker's pixels (docs/validation.md, "Squeezed
/// markers").
constexpr double hidden_share = 0.5;
/// How many times the markers that their neighbours' light hid are sought.
constexpr int hidden_rounds = 4;

/// Whether a fit's amplitude stands above what the noise of `picture` gives a spot by chance, or its light reaches the
/// grey at which the camera clipped the picture, which noise does not; a saturated marker's amplitude is uncertain.
bool above_chance(const internal::Params& p, double pixels, const Eigen::MatrixXd& picture, const FitLimits& limits) {
  return stands_above_chance(p.A, p.std_A, pixels, static_cast<double>(picture.size())) ||
         p.C + p.A >= limits.ceiling();
}

int pad_width(double sigma) { return 3 * static_cast<int>(std::round(sigma)); }

bool can_hold_spots(const Eigen::MatrixXd& image, double sigma) {
  const auto side = static_cast<double>(std::min(image.rows(), image.cols()));
  const bool sigma_fits = sigma > 0 && sigma <= side && 2 * window_radius(sigma) < side + 2 * pad_width(sigma);
  return sigma_fits && image.maxCoeff() > image.minCoeff();
}

/// The image in the order of its file, rows from the top, inside a border that repeats its edge; empty if it is.
template <class Image>
Image turn_and_pad(const Image& image, int pad) {
  return file_block(image, -pad, -pad, image.cols() + 2 * pad, image.rows() + 2 * pad);
}

/// For each pixel, the candidate nearest to it within `radius` pixels along the rows and the columns; -1 if none is.
Eigen::MatrixXi nearest_candidates(const Candidates& candidates, Index rows, Index cols, int radius) {
  Eigen::MatrixX2d centres(std::ssize(candidates.pixels), 2);
  for (Index k = 0; k < centres.rows(); ++k) centres.row(k) << candidates.pixels[k].row, candidates.pixels[k].column;
  return nearest_spots(centres, rows, cols, radius);
}

/// The spot of `fit`, of the window around candidate `centre`, in the frame of the padded picture counted from 1.
Spot spot_of(const SpotFit& fit, Pixel centre, const Eigen::MatrixXd& picture, const FitLimits& limits) {
  const internal::Params& p = fit.params;
  return {fit.position + Eigen::Vector2d(centre.column + 1, centre.row + 1),
          p,
          AmplitudeTest(fit.pixels, p.std_A, p.std).p_value(p.A),
          Verdict::measured,
          above_chance(p, fit.pixels, picture, limits),
          fit.pixels};
}

/// Fits again each spot whose light does not stand above chance with the pixels that spots which do not stand above it
/// either took from its window given back; keeps the new fit where it stands above chance. Between sharp markers in dim
/// light the noise makes faint peaks, each a candidate, nearer to a marker's outer pixels than the marker is: they took
/// so many of its window's pixels that the fit's few left could not tell its light from chance, and the marker was
/// lost with the noise. Positions are those of `fit_candidates`.
void refit_among_markers(const Eigen::MatrixXd& picture, const PixelMask& defects, const SpotMaps& maps,
                         const Candidates& candidates, double sigma, std::vector<std::optional<Spot>>& fits) {
  const auto stands = [](const std::optional<Spot>& fit) { return fit && fit->stands_above_chance; };
  if (std::ranges::all_of(fits, [&](const auto& fit) { return !fit || stands(fit); })) return;
  const Index count = std::ssize(candidates.pixels);
  Eigen::MatrixX2d centres(count, 2);
  for (Index k = 0; k < count; ++k)
    if (stands(fits[k]))
      centres.row(k) << candidates.pixels[k].row, candidates.pixels[k].column;
    else
      centres.row(k).setConstant(std::numeric_limits<double>::quiet_NaN());
  const int radius = window_radius(sigma), side = 2 * radius + 1;
  const Eigen::MatrixXi claimed = nearest_spots(centres, picture.rows(), picture.cols(), radius);
  const FitLimits limits(picture, sigma);
  tbb::parallel_for(Index{0}, count, [&](Index k) {
    if (!fits[k] || stands(fits[k])) return;
    const Pixel centre = candidates.pixels[k];
    const int top = centre.row - radius, left = centre.column - radius;
    if (top < 0 || left < 0 || top + side > picture.rows() || left + side > picture.cols()) return;
    // Its own pixels are those nearer to it than to any spot that stands above chance, as `nearest_spots` shares them.
    Eigen::MatrixXi owner = claimed.block(top, left, side, side);
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        const int other = owner(i, j);
        const auto squared = [&](Pixel at) {
          return std::pow(top + i - at.row, 2) + std::pow(left + j - at.column, 2);
        };
        const double own = squared(centre);
        if (other < 0 || own < squared(candidates.pixels[other]) ||
            (own == squared(candidates.pixels[other]) && k < other))
          owner(i, j) = static_cast<int>(k);
      }
    const Eigen::MatrixXd window =
        spot_window(picture.block(top, left, side, side), candidates.labels.block(top, left, side, side), owner,
                    defects.size() > 0 ? PixelMask(defects.block(top, left, side, side)) : PixelMask(),
                    {radius, radius}, static_cast<int>(k), radius);
    const std::optional<SpotFit> fit = fit_window(window, maps, centre, sigma, limits);
    if (!fit) return;
    if (const Spot spot = spot_of(*fit, centre, picture, limits); spot.stands_above_chance) fits[k] = spot;
  });
}

/// Keeps the fits that stay near their candidate and below twice the picture's range. Positions are in the frame of
/// the padded picture, counted from 1.
std::vector<Spot> fit_candidates(const Eigen::MatrixXd& picture, const PixelMask& defects, const SpotMaps& maps,
                                 const Candidates& candidates, double sigma) {
  const FitLimits limits(picture, sigma);
  const int radius = window_radius(sigma);
  const Eigen::MatrixXi nearest = nearest_candidates(candidates, picture.rows(), picture.cols(), radius);
  std::vector<std::optional<Spot>> fits(candidates.pixels.size());
  tbb::parallel_for(std::size_t{0}, fits.size(), [&](std::size_t k) {
    const Pixel centre = candidates.pixels[k];
    const Eigen::MatrixXd window =
        spot_window(picture, candidates.labels, nearest, defects, centre, static_cast<int>(k), radius);
    if (const std::optional<SpotFit> fit = fit_window(window, maps, centre, sigma, limits))
      fits[k] = spot_of(*fit, centre, picture, limits);
  });

  refit_among_markers(picture, defects, maps, candidates, sigma, fits);
  std::vector<Spot> spots;
  for (const auto& fit : fits)
    if (fit) spots.push_back(*fit);
  return spots;
}

/// The picture less the light of its spots, as fitted.
Eigen::MatrixXd unexplained_by(const std::vector<Spot>& spots, const Eigen::MatrixXd& picture, double sigma);

/// The maxima of the response that `find_candidates` left out (`maxima_left_out`) where a marker stands in the light
/// that `spots`, fitted to `candidates`, do not explain: further than `hidden_apart` sigmas from every spot, and
/// significant in the spot maps of that light with at least `hidden_share` of the markers' amplitude. Where the pull
/// squeezes markers to under 4 sigma apart, the window of each holds so much of its neighbours' light on a flat
/// background that its own is not significant, and its neighbours' responses dim its own below the weakest spot-like
/// one; without their light it stands out as any marker does. The fits of all the spots then judge it as they judge
/// every other candidate.
std::vector<Pixel> hidden_markers(const Eigen::MatrixXd& picture, const SpotMaps& maps, const Candidates& candidates,
                                  const std::vector<Spot>& spots, double sigma, double threshold) {
  std::vector<Pixel> left = maxima_left_out(candidates, picture, maps, sigma, threshold);
  std::vector<double> amplitudes;
  for (const Spot& spot : spots)
    if (spot.stands_above_chance) amplitudes.push_back(spot.params.A);
  if (left.empty() || amplitudes.empty()) return {};
  const double least_amplitude = hidden_share * median(std::move(amplitudes));
  const double apart = hidden_apart * sigma;
  PlaceGrid places(2 * window_radius(sigma));
  for (const Spot& spot : spots) places.add(spot.position.transpose());
  std::erase_if(left, [&](Pixel pixel) {
    const Eigen::Vector2d at(pixel.column + 1, pixel.row + 1);
    bool near = false;
    places.within_reach(at.transpose(), [&](int s) { near = near || (spots[s].position - at).norm() < apart; });
    return near;
  });
  if (left.empty()) return {};
  const Eigen::MatrixXd unexplained = unexplained_by(spots, picture, sigma);
  const SpotMaps unexplained_maps = compute_spot_maps(unexplained, sigma);
  std::vector<Pixel> found;
  for (const Pixel pixel : left)
    if (unexplained_maps.significant(pixel.row, pixel.column) &&
        unexplained_maps.amplitude(pixel.row, pixel.column) >= least_amplitude)
      found.push_back(pixel);
  return found;
}

/// The spots of the candidates of `picture`, with those of the markers that their neighbours' light hid
/// (`hidden_markers`), sought again after each fit that found some: once a hidden marker's light is its own, its
/// neighbours' fits no longer take it for theirs, and the markers that lie deeper in the squeeze stand out.
std::vector<Spot> find_and_fit(const Eigen::MatrixXd& picture, const PixelMask& defects, const SpotMaps& maps,
                               double sigma, double threshold, double ceiling) {
  Candidates candidates = find_candidates(picture, maps, sigma, threshold, ceiling);
  merge_on_flat_tops(candidates, picture, sigma, ceiling);
  std::vector<Spot> spots = fit_candidates(picture, defects, maps, candidates, sigma);
  for (int round = 0; round < hidden_rounds; ++round) {
    const std::vector<Pixel> hidden = hidden_markers(picture, maps, candidates, spots, sigma, threshold);
    if (hidden.empty()) break;
    add_candidates(candidates, hidden, sigma);
    spots = fit_candidates(picture, defects, maps, candidates, sigma);
  }
  return spots;
}

/// For each spot, the distance to the nearest other, or `reach` if none is nearer.
std::vector<double> nearest_distances(const std::vector<Spot>& spots, double reach) {
  PlaceGrid places(reach);
  for (const Spot& spot : spots) places.add(spot.position.transpose());
  std::vector<double> nearest(spots.size(), reach);
  tbb::parallel_for(std::size_t{0}, spots.size(), [&](std::size_t k) {
    places.within_reach(spots[k].position.transpose(), [&](int other) {
      if (other != static_cast<int>(k))
        nearest[k] = std::min(nearest[k], (spots[other].position - spots[k].position).norm());
    });
  });
  return nearest;
}

/// Fits again on tilted background the spots whose own discs of pixels, half the distance to their nearest neighbour
/// wide, hold a slope of the background; keeps the others as they are.
void fit_sloped_background(const Eigen::MatrixXd& picture, const PixelMask& defects, double sigma,
                           std::vector<Spot>& spots) {
  const FitLimits limits(picture, sigma);
  const std::vector<double> nearest = nearest_distances(spots, 2 * window_radius(sigma));
  tbb::parallel_for(std::size_t{0}, spots.size(), [&](std::size_t k) {
    Spot& spot = spots[k];
    const Eigen::Vector2d centre = spot.position - Eigen::Vector2d::Ones();
    const std::optional<SpotFit> fit =
        fit_on_slope(picture, defects, centre, spot.params, sigma, nearest[k] / 2, limits);
    if (!fit) return;
    const internal::Params& p = fit->params;
    spot = {fit->position + Eigen::Vector2d::Ones(),
            p,
            AmplitudeTest(fit->pixels, p.std_A, p.std).p_value(p.A),
            spot.flaw,
            above_chance(p, fit->pixels, picture, limits),
            fit->pixels};
  });
}

/// Which spots met another, found before them, within `sigma` of it on the same flat top, a 4-connected patch of the
/// pixels of `picture` at `ceiling` or above: where the tops of markers join, the response peaks at several pixels
/// around each marker's part of the rim, and their fits meet at its middle. Positions are as `fit_candidates` gives
/// them.
std::vector<bool> met_on_flat_tops(const std::vector<Spot>& spots, const Eigen::MatrixXd& picture, double ceiling,
                                   double sigma) {
  std::vector<bool> met(spots.size(), false);
  if (!std::isfinite(ceiling)) return met;
  const Eigen::MatrixXi tops = label_patches(picture.array() >= ceiling);
  const auto top_at = [&](const Eigen::Vector2d& position) {
    const auto row = std::lround(position.y() - 1), column = std::lround(position.x() - 1);
    return row >= 0 && column >= 0 && row < tops.rows() && column < tops.cols() ? tops(row, column) : 0;
  };
  PlaceGrid places(sigma);
  for (std::size_t k = 0; k < spots.size(); ++k) {
    const int top = top_at(spots[k].position);
    if (top > 0)
      places.within_reach(spots[k].position.transpose(), [&](int other) {
        if (!met[other] && top_at(spots[other].position) == top) met[k] = true;
      });
    places.add(spots[k].position.transpose());
  }
  return met;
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

Eigen::MatrixXd unexplained_by(const std::vector<Spot>& spots, const Eigen::MatrixXd& picture, double sigma) {
  Eigen::MatrixXd positions(static_cast<Index>(spots.size()), 2);
  Eigen::VectorXd amplitudes(positions.rows());
  for (Index k = 0; k < positions.rows(); ++k) {
    positions.row(k) = spots[k].position - Eigen::Vector2d::Ones();
    amplitudes[k] = spots[k].params.A;
  }
  return without_spots(picture, positions, amplitudes, sigma);
}

/// The bright streaks of the picture, found beside its spots, and the picture less those spots.
struct Streaks {
  PixelMask pixels;
  Eigen::MatrixXd unexplained;
  double level = 0;
  double median_amplitude = 0;
};
Streaks find_streaks(const Eigen::MatrixXd& picture, double sigma, const std::vector<Spot>& spots, double share) {
  // The markers' amplitude: in dim light, the spots of noise between sharp markers may outnumber them, and their median
  // would lie near the noise, so that the noise itself stands above the level as streaks everywhere.
  std::vector<double> amplitudes;
  for (const Spot& spot : spots)
    if (spot.stands_above_chance) amplitudes.push_back(spot.params.A);
  if (amplitudes.empty()) return {};
  const double typical = median(std::move(amplitudes));
  const double level = share * typical;
  Eigen::MatrixXd unexplained = unexplained_by(spots, picture, sigma);
  // Faint streaks are told from the background between the markers, below their tails.
  PixelMask pixels = bright_streaks(picture, unexplained, level, sigma, share < streak_level);
  return {std::move(pixels), std::move(unexplained), level, typical};
}

/// Judges each spot whose fit window reaches a streak on which light is left, beyond `level` grey levels, in the
/// picture less its spots: where the light of the streak was not all taken away, as at its ends.
void judge_by_light_left(const Eigen::MatrixXd& picture, const PixelMask& streaks, double level, double sigma,
                         std::vector<Spot>& spots) {
  if (spots.empty() || streaks.size() == 0) return;
  const Eigen::MatrixXd unexplained = unexplained_by(spots, picture, sigma);
  const Eigen::MatrixXd background = background_of(unexplained, static_cast<int>(std::ceil(light_left_tile * sigma)));
  for (Spot& spot : spots)
    if (streak_left_near(unexplained, background, streaks, spot.position - Eigen::Vector2d::Ones(),
                         window_radius(sigma)) > level)
      spot.flaw = Verdict::fibre;
}

/// Marks as pieces of a streak the spots found where its light was taken away whose centres, in the picture before,
/// stand above the streak beside them, 3 sigma to either side along it at the same place across it, by no more than
/// the streak's level. Where the streak ends, taking away its light leaves a piece of it that looks like a marker and,
/// fitted on its own, hides the light left from the markers beside it. A marker under the streak stands above it by
/// its own height, also off the streak's ridge, where the ridge beside it is as bright as its centre.
void mark_pieces_of_light_left(const Eigen::MatrixXd& picture, const Streaks& bright, double sigma,
                               const std::vector<Spot>& spots, std::vector<bool>& pieces) {
  if (bright.pixels.size() == 0) return;
  for (std::size_t k = 0; k < spots.size(); ++k)
    if (is_piece_of_streak(picture, bright.pixels, spots[k].position - Eigen::Vector2d::Ones(), sigma, bright.level,
                           false))
      pieces[k] = true;
}

/// Finds the streaks of the picture and judges each spot whose fit window reaches one as lying on it. Returns which
/// spots are pieces of a streak rather than markers on it.
std::vector<bool> judge_by_streaks(const Eigen::MatrixXd& picture, double sigma, std::vector<Spot>& spots) {
  std::vector<bool> pieces(spots.size(), false);
  const Streaks found = find_streaks(picture, sigma, spots, streak_level);
  const PixelMask& streaks = found.pixels;
  const double level = found.level;
  if (streaks.size() == 0) return pieces;

  for (std::size_t k = 0; k < spots.size(); ++k) {
    const Eigen::Vector2d at = spots[k].position - Eigen::Vector2d::Ones();
    if (!reaches_streak(streaks, at, window_radius(sigma))) continue;
    spots[k].flaw = Verdict::fibre;
    pieces[k] = is_piece_of_streak(picture, streaks, at, sigma, level);
  }
  return pieces;
}

/// Judges the spots whose fits the image's edge, an overlay, defective pixels or a dark band spoil. Positions are in
/// the frame of the padded picture, `pad` pixels wider on each side than the image of `width` x `height` pixels.
void judge_by_defects_and_edge(const SpoiltPixels& spoilt, int pad, Eigen::Index width, Eigen::Index height,
                               double sigma, std::vector<Spot>& spots) {
  for (Spot& spot : spots)
    if (const Verdict flaw = spot_flaw(spoilt, spot.position - Eigen::Vector2d::Ones(), spot.position.array() - pad,
                                       width, height, sigma);
        flaw != Verdict::measured)
      spot.flaw = flaw;
}

/// The picture that the spots are found and judged in, without the light of overlays and of the camera's defective
/// pixels, and what spoils the fits, in its frame.
struct Picture {
  int pad;
  Eigen::MatrixXd padded;
  /// The pixels that the fits leave out: of overlays, of the camera's defects, and the dark pixels of dark bands.
  PixelMask padded_defects;
  SpoiltPixels padded_spoilt;
};

Picture prepare(const Eigen::MatrixXd& image, double sigma, const UnlitPixels& unlit) {
  const int pad = pad_width(sigma);
  // A dark band holds the dimmed light of the markers under it, which the search for spots keeps; it cuts the
  // markers along it as the image's edge does.
  return {pad,
          turn_and_pad(without_unlit(image, unlit), pad),
          turn_and_pad(unlit.left_out(), pad),
          {turn_and_pad(unlit.camera, pad), turn_and_pad(unlit.overlay, pad), turn_and_pad(unlit.dark.extent, pad)}};
}

/// Judges dragged the spots of no other flaw whose light beside their own drags their fits (`dragged_fits`).
void judge_dragged(const LightAroundMarkers& light, std::vector<Verdict>& flaws) {
  const std::vector<bool> dragged = dragged_fits(light);
  for (std::size_t k = 0; k < flaws.size(); ++k)
    if (flaws[k] == Verdict::measured && dragged[k]) flaws[k] = Verdict::dragged;
}

Detection tabulate(const std::vector<Spot>& spots) {
  const int count = static_cast<int>(spots.size());
  Detection detection{Eigen::MatrixXd(count, 2), {}, std::vector<Verdict>(spots.size(), Verdict::measured), {}, {}};
  for (int k = 0; k < count; ++k) detection.flaws[k] = spots[k].flaw;
  detection.statistics.resize(count);
  for (int k = 0; k < count; ++k) {
    detection.positions.row(k) = spots[k].position;
    detection.statistics.set_from(spots[k].params, k);
    detection.statistics.pval_Ar[k] = spots[k].p_value;
  }
  return detection;
}

/// Which spots the picture's noise explains, and so are no markers: a spot's amplitude is one that noise gives by
/// chance, and its residuals spread no wider than the markers' as a rule, but by the chance of its few pixels. One
/// whose residuals spread wider holds what noise does not give, such as a marker that dark pixels cut, and is left to
/// the checks; and one that a defect that detection saw makes faint keeps the verdict that names it. The picture's
/// edge is no such defect: noise there, kept as markers that it cuts, would tangle the lattice along it.
std::vector<bool> noise_spots(const std::vector<Spot>& spots) {
  std::vector<double> spreads;
  for (const Spot& spot : spots)
    if (spot.stands_above_chance) spreads.push_back(spot.params.std);
  const double typical_spread = spreads.empty() ? 0 : median(std::move(spreads));
  std::vector<bool> noise;
  for (const Spot& spot : spots)
    noise.push_back(
        !spot.stands_above_chance && (spot.flaw == Verdict::measured || spot.flaw == Verdict::cut_by_edge) &&
        !(spot.params.std > typical_spread * (1 + wider_errors / std::sqrt(2 * std::max(spot.pixels - 1, 1.0)))));
  return noise;
}

}  // namespace

PixelMask streaks_holding(const PixelMask& streaks, const PixelMask& bright) {
  if (streaks.size() == 0 || bright.size() == 0) return {};
  const Eigen::MatrixXi labels = label_patches(streaks);
  std::vector<bool> lit(static_cast<std::size_t>(labels.maxCoeff()) + 1, false);
  for (Index k = 0; k < labels.size(); ++k)
    if (labels.reshaped()[k] > 0 && bright.reshaped()[k]) lit[labels.reshaped()[k]] = true;
  PixelMask kept = streaks;
  for (Index k = 0; k < labels.size(); ++k) kept.reshaped()[k] = lit[labels.reshaped()[k]] && labels.reshaped()[k] > 0;
  return kept;
}

Detection point_source_detection(const Eigen::MatrixXd& image, double sigma, float otsu_multiplier) {
  if (!can_hold_spots(image, sigma)) return tabulate({});

  // A hot pixel would be taken for a marker, and would drag the fit of a marker beside it away. Its neighbours' median
  // stands in for it in the search for spots, but the fits leave it out.
  const UnlitPixels unlit = unlit_pixels(image, sigma);
  const Picture picture = prepare(image, sigma, unlit);
  const SpotMaps maps = compute_spot_maps(picture.padded, sigma);
  const double ceiling = clipped_grey(picture.padded);
  std::vector<Spot> spots = find_and_fit(picture.padded, picture.padded_defects, maps, sigma,
                                         otsu_multiplier * otsu_threshold(picture.padded), ceiling);

  // The light of fibres, even those too faint to tell from the markers' tails, drags the fits of the markers under
  // them. Taken away, it leaves the markers to be found and measured again, and what it does not take to be judged.
  const Streaks faint = find_streaks(picture.padded, sigma, spots, faint_streak_level);
  std::vector<bool> pieces;
  if (faint.pixels.size() > 0) {
    // Where the light of a bright streak is not all taken away, as at its ends, what is left drags the markers
    // beside it. Markers that touch, and specks, make faint streaks too, but no bright ones.
    const Streaks bright = find_streaks(picture.padded, sigma, spots, streak_level);
    const Eigen::MatrixXd unlit = picture.padded - streak_light(faint.unexplained, faint.pixels, sigma);
    const SpotMaps unlit_maps = compute_spot_maps(unlit, sigma);
    const double unlit_ceiling = clipped_grey(unlit);
    spots = find_and_fit(unlit, picture.padded_defects, unlit_maps, sigma, otsu_multiplier * otsu_threshold(unlit),
                         unlit_ceiling);
    fit_sloped_background(unlit, picture.padded_defects, sigma, spots);
    pieces = judge_by_streaks(unlit, sigma, spots);
    mark_pieces_of_light_left(picture.padded, bright, sigma, spots, pieces);
    judge_by_light_left(unlit, streaks_holding(faint.pixels, bright.pixels), streak_level * faint.median_amplitude,
                        sigma, spots);
  } else {
    fit_sloped_background(picture.padded, picture.padded_defects, sigma, spots);
    pieces = judge_by_streaks(picture.padded, sigma, spots);
  }
  judge_by_defects_and_edge(picture.padded_spoilt, picture.pad, image.rows(), image.cols(), sigma, spots);
  const std::vector<bool> noise = noise_spots(spots);
  const std::vector<bool> met = met_on_flat_tops(spots, picture.padded, ceiling, sigma);
  std::vector<Spot> markers;
  for (std::size_t k = 0; k < spots.size(); ++k)
    if (!pieces[k] && !met[k] && !noise[k]) markers.push_back(spots[k]);
  for (Spot& spot : markers) spot.position.array() -= picture.pad;
  merge_duplicates(markers);
  Detection found = tabulate(markers);
  found.light = unexplained_light(image, found.positions, found.statistics.A, found.statistics.C, sigma, unlit);
  judge_dragged(found.light, found.flaws);
  found.left_out = unlit.left_out();
  return found;
}

Eigen::MatrixXd faint_streak_light(const Eigen::MatrixXd& image, double sigma, const Eigen::MatrixXd& positions,
                                   const Eigen::VectorXd& amplitudes) {
  if (!can_hold_spots(image, sigma)) return {};
  return faint_streak_light(image, sigma, positions, amplitudes, unlit_pixels(image, sigma));
}

Eigen::MatrixXd faint_streak_light(const Eigen::MatrixXd& image, double sigma, const Eigen::MatrixXd& positions,
                                   const Eigen::VectorXd& amplitudes, const UnlitPixels& unlit) {
  if (!can_hold_spots(image, sigma)) return {};
  const Picture picture = prepare(image, sigma, unlit);
  std::vector<Spot> spots;
  for (Index k = 0; k < positions.rows(); ++k) {
    if (!(amplitudes(k) > 0) || !positions.row(k).head<2>().allFinite()) continue;
    Spot& spot = spots.emplace_back();
    spot.position = positions.row(k).head<2>().transpose().array() + picture.pad;
    spot.params.A = amplitudes(k);
  }
  const Streaks faint = find_streaks(picture.padded, sigma, spots, faint_streak_level);
  if (faint.pixels.size() == 0) return {};
  const Eigen::MatrixXd light = streak_light(faint.unexplained, faint.pixels, sigma);
  // Back from the order of the file to the layout of `image`.
  const Index width = image.rows(), height = image.cols();
  Eigen::MatrixXd laid_out(width, height);
  for (Index y = 0; y < height; ++y)
    for (Index x = 0; x < width; ++x) laid_out(x, y) = light(height - 1 - y + picture.pad, x + picture.pad);
  return laid_out;
}

std::vector<Verdict> detection_flaws(const Eigen::MatrixXd& image, double sigma, const Eigen::MatrixXd& positions,
                                     const Eigen::VectorXd& amplitudes, const Eigen::VectorXd& backgrounds) {
  if (!can_hold_spots(image, sigma) || positions.rows() == 0) return std::vector<Verdict>(positions.rows());
  const UnlitPixels unlit = unlit_pixels(image, sigma);
  const Picture picture = prepare(image, sigma, unlit);
  std::vector<Spot> spots(static_cast<std::size_t>(positions.rows()));
  for (Index k = 0; k < positions.rows(); ++k) {
    spots[k].position = positions.row(k).head<2>().transpose().array() + picture.pad;
    spots[k].params.A = amplitudes(k);
  }
  // These markers were fitted with the light of any fibre in their windows, which only a new detection takes away:
  // each whose window reaches a bright streak, or the faint ends of one, is judged to lie on it. Faint streaks alone
  // are no background for it, as markers that touch, and specks, make them too.
  judge_by_streaks(picture.padded, sigma, spots);
  const PixelMask bright = find_streaks(picture.padded, sigma, spots, streak_level).pixels;
  const PixelMask faint_ends =
      streaks_holding(find_streaks(picture.padded, sigma, spots, faint_streak_level).pixels, bright);
  for (Spot& spot : spots)
    if (spot.flaw == Verdict::measured &&
        reaches_streak(faint_ends, spot.position - Eigen::Vector2d::Ones(), window_radius(sigma)))
      spot.flaw = Verdict::fibre;
  judge_by_defects_and_edge(picture.padded_spoilt, picture.pad, image.rows(), image.cols(), sigma, spots);
  std::vector<Verdict> flaws;
  for (const Spot& spot : spots) flaws.push_back(spot.flaw);
  judge_dragged(unexplained_light(image, positions, amplitudes, backgrounds, sigma, unlit), flaws);
  return flaws;
}

}  // namespace florvane
