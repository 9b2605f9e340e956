#include "florvane/detection/unexplained_light.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/Cholesky>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "florvane/detection/defects.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/detection/spot_maps.hpp"
#include "florvane/utils/median.hpp"

namespace florvane {
namespace {

using Eigen::Index;

constexpr double not_judged = std::numeric_limits<double>::quiet_NaN();
/// A marker's background: where its spot is below a tenth of its peak. Its peak: above 0.6 of it.
constexpr double background_below = 0.1;
constexpr double peak_above = 0.6;
constexpr int fewest_background_pixels = 10;
constexpr int fewest_peak_pixels = 3;
/// The noise model is not told by fewer markers than this.
constexpr int fewest_quiet_markers = 20;
/// How far, in sigmas, a marker lights the pixels around it above the noise.
constexpr double hidden_reach = 3;
/// A pixel on which the fit depends almost alone says nothing of the noise.
constexpr double least_freedom = 0.05;
/// How far, in errors of its fit, a marker's centre may move when its light is fitted with a free width and a tilted
/// background; beyond it, light beside its own drags it. On sound images with the dirt of the sweep, 19 of 364,576
/// markers moved further; on the clean sensor preset none of 47,676, at most 1.23 (docs/validation.md, "Places").
constexpr double dragged_least = 3;
/// The steps of the refit of a marker's width, and the most it may differ from `sigma`, as a factor.
constexpr int refit_steps = 4;
constexpr double widest_refit = 2.5;

/// The mean corrected squared residual and the mean model level of a marker's background and of its peak.
struct MarkerNoise {
  double background_variance = not_judged, background_level = not_judged;
  double peak_variance = not_judged, peak_level = not_judged;
  /// The width that the marker's light shows.
  double width = not_judged;
  /// How far the centre moves, in pixels, when it is fitted too, and the standard error of that fit's centre.
  Eigen::Vector2d move = Eigen::Vector2d::Constant(not_judged);
  double move_error = not_judged;
};

/// Of each pixel, in the frame of the image: the marker nearest to it among those whose window of `radius` holds it,
/// -1 where none does, and the light of all markers there, from their fits with their own `widths`.
struct MarkerLight {
  Eigen::MatrixXi nearest;
  Eigen::MatrixXd light;
};

MarkerLight marker_light(const Eigen::MatrixXd& image, const Eigen::MatrixXd& centres, const Eigen::VectorXd& A,
                         const Eigen::VectorXd& widths, int radius) {
  MarkerLight found{nearest_spots(centres, image.rows(), image.cols(), radius),
                    Eigen::MatrixXd::Zero(image.rows(), image.cols())};
  for (Index k = 0; k < centres.rows(); ++k) {
    if (!centres.row(k).allFinite() || !(A[k] > 0)) continue;
    const auto column = static_cast<Index>(std::lround(centres(k, 0)));
    const auto row = static_cast<Index>(std::lround(centres(k, 1)));
    for (Index c = std::max<Index>(column - radius, 0); c <= std::min<Index>(column + radius, image.rows() - 1); ++c) {
      for (Index r = std::max<Index>(row - radius, 0); r <= std::min<Index>(row + radius, image.cols() - 1); ++r) {
        const double squared = std::pow(c - centres(k, 0), 2) + std::pow(r - centres(k, 1), 2);
        found.light(c, r) += A[k] * std::exp(-squared / (2 * widths[k] * widths[k]));
      }
    }
  }
  return found;
}

/// Whether marks burnt in or a dark band (`hiding`) lie within the window of `radius` about the pixel (`column`, `row`)
/// of an image of `width` x `height`, or within `hidden_reach` sigmas beyond it: a marker that they hide lights the
/// pixels up to 3 sigma beyond them, which no fit explains. `hiding` is in the frame of the picture, rows down.
bool is_hidden(const PixelMask& hiding, Index column, Index row, Index width, Index height, int radius, double sigma) {
  if (hiding.size() == 0) return false;
  const auto reach = static_cast<Index>(radius + std::ceil(hidden_reach * sigma));
  const Index left = std::max<Index>(column - reach, 0), right = std::min(column + reach, width - 1);
  const Index low = std::max<Index>(height - 1 - row - reach, 0), high = std::min(height - 1 - row + reach, height - 1);
  return hiding.block(left, low, right - left + 1, high - low + 1).any();
}

/// One of a marker's own pixels: its offsets u and v from the centre, its light less the neighbours' and the fit's
/// background, the light of streaks taken away there, and whether the camera clipped it (1) or not (0).
using OwnPixel = Eigen::Vector<double, 5>;

/// The pixels of marker `k`'s window about (`column`, `row`) that are its own (`markers.nearest`) and not defective:
/// for each, the offsets u and v from `centre`, its light less the neighbours' and the fit's background `C`, the
/// light of `streaks` taken away there (0 where `streaks` is empty), and whether the camera clipped it (`clipped`, in
/// the frame of `defects`; none where empty).
std::vector<OwnPixel> own_pixels(const Eigen::MatrixXd& image, const Eigen::MatrixXd& streaks, const PixelMask& defects,
                                 const PixelMask& clipped, const MarkerLight& markers, const Eigen::Vector2d& centre,
                                 double A, double C, double spot_width, int k, Index column, Index row, int radius) {
  const Index height = image.cols();
  std::vector<OwnPixel> pixels;
  for (Index c = column - radius; c <= column + radius; ++c) {
    for (Index r = row - radius; r <= row + radius; ++r) {
      if (markers.nearest(c, r) != k || (defects.size() > 0 && defects(c, height - 1 - r))) continue;
      const double u = static_cast<double>(c) - centre.x(), v = static_cast<double>(r) - centre.y();
      const double own = A * std::exp(-(u * u + v * v) / (2 * spot_width * spot_width));
      const double streak = streaks.size() > 0 ? streaks(c, height - 1 - r) : 0;
      const bool at_ceiling = clipped.size() > 0 && clipped(c, height - 1 - r);
      pixels.push_back(
          OwnPixel{u, v, image(c, height - 1 - r) - (markers.light(c, r) - own + C), streak, at_ceiling ? 1.0 : 0.0});
    }
  }
  return pixels;
}

/// A marker's light over its own pixels: a Gaussian of a width and amplitude over a background and its tilt, about a
/// centre shifted from the fit of detection, with the Jacobian, the residuals and the Gaussian's profile at each pixel.
/// A pixel that the camera clipped was at least as bright as it reads: it takes part only where the model lies below
/// it, and elsewhere its row of the Jacobian and its residual are 0.
struct MarkerModel {
  std::vector<OwnPixel> pixels;    // from `own_pixels`
  Eigen::Vector<double, 5> model;  // width, amplitude, background and tilt over C
  Eigen::Vector2d shift;           // of the centre, once it is fitted too
  Eigen::MatrixXd J;               // the Jacobian: centre, then the model's five
  Eigen::VectorXd residuals, profile;

  MarkerModel(std::vector<OwnPixel> own, double spot_width, double A)
      : pixels(std::move(own)),
        model{spot_width, A, 0, 0, 0},
        shift(Eigen::Vector2d::Zero()),
        J(std::ssize(pixels), 7),
        residuals(std::ssize(pixels)),
        profile(std::ssize(pixels)) {
    evaluate();
  }

  Index count() const { return std::ssize(pixels); }
  static bool clipped(const OwnPixel& pixel) { return pixel[4] > 0; }
  /// The pixels that the camera did not clip, whose residuals tell the noise.
  Index unclipped() const {
    return std::ranges::count_if(pixels, [](const OwnPixel& pixel) { return !clipped(pixel); });
  }

  /// Sets the Jacobian, profile and residuals at the model and shift as they are.
  void evaluate() {
    const double width = model[0], amplitude = model[1];
    for (Index i = 0; i < count(); ++i) {
      const double u = pixels[i][0] - shift.x(), v = pixels[i][1] - shift.y(), squared = u * u + v * v;
      const double g = std::exp(-squared / (2 * width * width));
      const double slope = amplitude * g / (width * width);
      J.row(i) << slope * u, slope * v, slope * squared / width, g, 1, u, v;
      profile[i] = g;
      residuals[i] = pixels[i][2] - (amplitude * g + model[2] + model[3] * u + model[4] * v);
      if (clipped(pixels[i]) && residuals[i] <= 0) {
        J.row(i).setZero();
        residuals[i] = 0;
      }
    }
  }

  /// Whether the width is one that the window holds, about `sigma`, and the amplitude positive.
  bool is_marker(double sigma) const {
    return model[0] > sigma / widest_refit && model[0] < sigma * widest_refit && model[1] > 0;
  }
};

/// Fits the marker's width, amplitude, background and tilt again about its centre, in `refit_steps` steps: a marker
/// wider or narrower than `sigma`, as out of focus, is still its own light, symmetric about the centre, which drags no
/// fit. A step to a width beyond what the window holds is no marker's, and the last is kept. False where a step cannot
/// be taken.
bool refit_width(MarkerModel& fit, double sigma) {
  for (int step = 0; step < refit_steps; ++step) {
    const Eigen::MatrixXd part = fit.J.rightCols<5>();
    const Eigen::Vector<double, 5> change = (part.transpose() * part).ldlt().solve(part.transpose() * fit.residuals);
    if (!change.allFinite()) return false;
    const Eigen::Vector<double, 5> before = fit.model;
    fit.model += change;
    if (!fit.is_marker(sigma)) {
      fit.model = before;
      break;
    }
    fit.evaluate();
  }
  fit.evaluate();
  return true;
}

/// The leverage of each pixel on the fit of all seven, the share of its residual's variance that the fit takes; none
/// where the fit is singular.
std::optional<Eigen::VectorXd> leverages(const Eigen::MatrixXd& J) {
  const Eigen::LDLT<Eigen::MatrixXd> normal(J.transpose() * J);
  if (normal.info() != Eigen::Success) return std::nullopt;
  const Eigen::MatrixXd inverse = normal.solve(Eigen::MatrixXd::Identity(7, 7));
  return Eigen::VectorXd(((J * inverse).array() * J.array()).rowwise().sum());
}

/// The mean corrected squared residual and the mean model level of the marker's background and of its peak, by the
/// `fit` and the `leverage` of each pixel, over the background `C` of detection's fit, and the width; none where too
/// few pixels lie in its background, as of a marker too wide for it to show within its window. Where too few lie in
/// its peak, as of a sharp marker, only the width.
std::optional<MarkerNoise> noise_of_fit(const MarkerModel& fit, const Eigen::VectorXd& leverage, double C) {
  double background_sum = 0, background_level = 0, peak_sum = 0, peak_level = 0;
  int background_count = 0, peak_count = 0;
  for (Index i = 0; i < fit.count(); ++i) {
    if (MarkerModel::clipped(fit.pixels[i])) continue;
    const double g = fit.profile[i];
    const double variance = fit.residuals[i] * fit.residuals[i] / std::max(1 - leverage[i], least_freedom);
    const double level = fit.model[1] * g + C + fit.model[2] + fit.pixels[i][3];
    if (g < background_below) background_sum += variance, background_level += level, ++background_count;
    if (g > peak_above) peak_sum += variance, peak_level += level, ++peak_count;
  }
  if (background_count < fewest_background_pixels) return std::nullopt;
  if (peak_count < fewest_peak_pixels) return MarkerNoise{.width = fit.model[0]};
  return MarkerNoise{background_sum / background_count, background_level / background_count, peak_sum / peak_count,
                     peak_level / peak_count, fit.model[0]};
}

/// Sets in `found` how far the centre moves when it is fitted too, with the width, amplitude, background and tilt, and
/// the standard error of that centre: light beside the marker's own that the fit of detection took for part of it, as
/// a speck, a fringe or an offset of its columns, moves it. Leaves them unset where the fit fails or leaves a marker's
/// bounds, its centre moving by more than `spot_width`.
void fit_centre(MarkerModel& fit, MarkerNoise& found, double sigma, double spot_width) {
  for (int step = 0; step < refit_steps; ++step) {
    const Eigen::Vector<double, 7> change = (fit.J.transpose() * fit.J).ldlt().solve(fit.J.transpose() * fit.residuals);
    if (!change.allFinite()) return;
    fit.shift += change.head<2>();
    fit.model += change.tail<5>();
    if (!fit.is_marker(sigma) || fit.shift.norm() > spot_width) return;
    fit.evaluate();
  }
  const Eigen::LDLT<Eigen::MatrixXd> refit(fit.J.transpose() * fit.J);
  if (refit.info() != Eigen::Success || fit.unclipped() <= 7) return;
  const Eigen::MatrixXd covariance = refit.solve(Eigen::MatrixXd::Identity(7, 7)) * fit.residuals.squaredNorm() /
                                     static_cast<double>(fit.unclipped() - 7);
  found.move = fit.shift;
  found.move_error = std::sqrt(covariance(0, 0) + covariance(1, 1));
}

/// The residuals of marker `k`'s own pixels, but the defective ones, under its model and its neighbours' light, with
/// width (from `spot_width`), amplitude, background and tilt fitted again, each divided by the share of its variance
/// that the fit leaves it; none where its window reaches `hiding`. `streaks` is the light of streaks taken away from
/// `image`, or empty: its photons add their shot noise to the pixels' level; `clipped` the pixels that the camera
/// clipped (`own_pixels`). Then how far its centre moves when it is fitted too.
MarkerNoise marker_noise(const Eigen::MatrixXd& image, const Eigen::MatrixXd& streaks, const PixelMask& defects,
                         const PixelMask& clipped, const PixelMask& hiding, const MarkerLight& markers,
                         const Eigen::Vector2d& centre, double A, double C, double sigma, double spot_width, int k,
                         int radius) {
  const Index width = image.rows(), height = image.cols();
  const auto column = static_cast<Index>(std::lround(centre.x())), row = static_cast<Index>(std::lround(centre.y()));
  if (column - radius < 0 || row - radius < 0 || column + radius >= width || row + radius >= height) return {};
  if (is_hidden(hiding, column, row, width, height, radius, sigma)) return {};
  std::vector<OwnPixel> pixels =
      own_pixels(image, streaks, defects, clipped, markers, centre, A, C, spot_width, k, column, row, radius);
  if (std::ssize(pixels) < fewest_background_pixels + fewest_peak_pixels + 7) return {};

  MarkerModel fit(std::move(pixels), spot_width, A);
  if (!refit_width(fit, sigma)) return {};
  const std::optional<Eigen::VectorXd> leverage = leverages(fit.J);
  if (!leverage) return {};
  std::optional<MarkerNoise> found = noise_of_fit(fit, *leverage, C);
  // A marker too wide for its background to show within its window still shows its width. A sharp one lights too
  // few pixels near its peak to tell how the noise grows with the light, but its centre is fitted again as any other.
  if (!found) return {.width = fit.model[0]};
  fit_centre(fit, *found, sigma, spot_width);
  return *found;
}

}  // namespace

LightAroundMarkers unexplained_light(const Eigen::MatrixXd& image, const Eigen::MatrixXd& positions,
                                     const Eigen::VectorXd& A, const Eigen::VectorXd& C, double sigma) {
  const bool judged = image.size() > 0 && positions.rows() > 0 && sigma > 0;
  return unexplained_light(image, positions, A, C, sigma, judged ? unlit_pixels(image, sigma) : UnlitPixels{});
}

LightAroundMarkers unexplained_light(const Eigen::MatrixXd& image, const Eigen::MatrixXd& positions,
                                     const Eigen::VectorXd& A, const Eigen::VectorXd& C, double sigma,
                                     const UnlitPixels& unlit) {
  const Index count = positions.rows();
  LightAroundMarkers found{Eigen::VectorXd::Constant(count, not_judged), Eigen::VectorXd::Constant(count, not_judged),
                           Eigen::MatrixXd::Constant(count, 2, not_judged),
                           Eigen::VectorXd::Constant(count, not_judged)};
  Eigen::VectorXd& ratios = found.ratios;
  if (image.size() == 0 || count == 0 || !(sigma > 0) || A.size() != count || C.size() != count) return found;

  // Pixel centres at whole numbers from 0.
  const Eigen::MatrixXd centres = positions.leftCols<2>().array() - 1;
  const int radius = window_radius(sigma);
  // The pixels that the fits leave out, as they hold no light of the markers: marks burnt in, defects, dark bands.
  // Pixels that the camera clipped count as at least as bright as they read, as the spot fit takes them.
  const PixelMask defects = unlit.left_out();
  const PixelMask hiding = either(unlit.overlay, unlit.dark.extent);
  const double ceiling = clipped_grey(image);
  const PixelMask clipped = std::isfinite(ceiling) ? PixelMask(image.array() >= ceiling) : PixelMask();
  // The picture that detection fitted: without marks and defects, its greys spread again over the rest, and without
  // the light of faint streaks, as of fibres.
  Eigen::MatrixXd fitted = without_defects(image, either(unlit.overlay, unlit.camera));
  const Eigen::MatrixXd streaks = faint_streak_light(image, sigma, positions, A, unlit);
  if (streaks.size() > 0) fitted -= streaks;
  // Twice: the widths that the markers' light shows, then each marker judged beside its neighbours' light at theirs.
  Eigen::VectorXd widths = Eigen::VectorXd::Constant(count, sigma);
  std::vector<MarkerNoise> noise(count);
  for (int pass = 0; pass < 2; ++pass) {
    const MarkerLight markers = marker_light(fitted, centres, A, widths, radius);
    tbb::parallel_for(Index{0}, count, [&](Index k) {
      if (A[k] > 0 && std::isfinite(C[k]) && centres.row(k).allFinite())
        noise[k] = marker_noise(fitted, streaks, defects, clipped, hiding, markers, centres.row(k).transpose(), A[k],
                                C[k], sigma, widths[k], static_cast<int>(k), radius);
    });
    for (Index k = 0; k < count; ++k)
      if (std::isfinite(noise[k].width)) widths[k] = noise[k].width;
  }
  for (Index k = 0; k < count; ++k) {
    if (std::isfinite(noise[k].width)) found.widths[k] = noise[k].width;
    found.moves.row(k) = noise[k].move.transpose();
    found.move_errors[k] = noise[k].move_error;
  }

  std::vector<Index> judged;
  for (Index k = 0; k < count; ++k)
    if (std::isfinite(noise[k].background_variance)) judged.push_back(k);
  if (std::ssize(judged) < 2 * fewest_quiet_markers) return found;
  std::vector<double> backgrounds;
  for (const Index k : judged) backgrounds.push_back(C[k]);
  const double darker_half = median(backgrounds);
  std::vector<double> background_variances, background_levels, peak_variances, peak_levels;
  for (const Index k : judged) {
    if (C[k] > darker_half) continue;
    background_variances.push_back(noise[k].background_variance);
    background_levels.push_back(noise[k].background_level);
    peak_variances.push_back(noise[k].peak_variance);
    peak_levels.push_back(noise[k].peak_level);
  }
  const double quiet_variance = median(background_variances), quiet_level = median(background_levels);
  const double gain = (median(peak_variances) - quiet_variance) / (median(peak_levels) - quiet_level);
  if (!(quiet_variance > 0) || !(gain >= 0) || !std::isfinite(gain)) return found;
  for (const Index k : judged)
    ratios[k] =
        noise[k].background_variance / (quiet_variance + gain * std::max(noise[k].background_level - quiet_level, 0.0));
  return found;
}

Eigen::VectorXd moves_over_errors(const LightAroundMarkers& light) {
  Eigen::VectorXd ratios = Eigen::VectorXd::Constant(light.move_errors.size(), not_judged);
  for (Index k = 0; k < ratios.size(); ++k)
    if (light.moves.row(k).allFinite() && light.move_errors[k] > 0)
      ratios[k] = light.moves.row(k).norm() / light.move_errors[k];
  return ratios;
}

std::vector<bool> dragged_fits(const LightAroundMarkers& light) {
  const Eigen::VectorXd ratios = moves_over_errors(light);
  std::vector<bool> dragged(static_cast<std::size_t>(ratios.size()));
  for (Index k = 0; k < ratios.size(); ++k) dragged[k] = ratios[k] > dragged_least;
  return dragged;
}

}  // namespace florvane
