#include "florvane/detection/spot_fit.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "florvane/detection/gaussian_fit.hpp"

namespace florvane {
namespace {

constexpr int fewest_window_pixels = 10;
// The bounds of a spot's fit; the measurements behind them stand in docs/validation.md, "Spot fits".
/// The largest share of what a marker's pixels tell of its position along either axis that defective pixels may hold
/// for its fit to be trusted: set by markers beside hot and dead lines against the truth.
constexpr double most_defective_information = 0.2;
/// How near the image's edge, in sigmas, a marker's centre may lie before the edge cuts so much of it that its fit is
/// off by more than the noise; a dark band cuts the markers along it as the edge does.
constexpr double nearest_to_edge = 3;
/// A fit on a flat background is dragged by a slope of the background under it; a spot is fitted again on a tilted
/// background only where the score test of a slope rejects a flat one at the level 0.01: the 0.99 quantile of
/// chi-squared with two degrees of freedom.
constexpr double significant_slope = 9.21034;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// The pixels of `window` that are not NaN and lie below `ceiling`.
double usable_pixels(const Eigen::MatrixXd& window, double ceiling) {
  return static_cast<double>((window.array() < ceiling).count());
}

template <class Image>
Image block_of_file(const Image& image, Eigen::Index top, Eigen::Index left, Eigen::Index rows, Eigen::Index cols) {
  if (image.size() == 0) return {};
  const Eigen::Index width = image.rows(), height = image.cols();
  Image block(rows, cols);
  tbb::parallel_for(Eigen::Index{0}, cols, [&](Eigen::Index j) {
    const Eigen::Index x = std::clamp<Eigen::Index>(left + j, 0, width - 1);
    for (Eigen::Index i = 0; i < rows; ++i)
      block(i, j) = image(x, height - 1 - std::clamp<Eigen::Index>(top + i, 0, height - 1));
  });
  return block;
}

}  // namespace

FitLimits::FitLimits(const Eigen::MatrixXd& picture, double sigma)
    : sigma_(sigma),
      shift_limit_(std::ceil(2 * sigma)),
      amplitude_limit_(2 * (picture.maxCoeff() - picture.minCoeff())),
      ceiling_(clipped_grey(picture)) {}

bool FitLimits::keep(const Eigen::Vector2d& shift, const internal::Params& params, const Eigen::MatrixXd& window,
                     const Eigen::Vector2d& at) const {
  if (!(shift.array().abs() <= shift_limit_).all() || !std::isfinite(params.A)) return false;
  // The clipped pixels bound the amplitude from below only; the nearest pixel that holds a grey bounds it from above.
  double nearest_unclipped = 0;
  if ((window.array() >= ceiling_).any()) {
    nearest_unclipped = std::numeric_limits<double>::infinity();
    const Eigen::Index middle = window.rows() / 2;
    for (Eigen::Index j = 0; j < window.cols(); ++j)
      for (Eigen::Index i = 0; i < window.rows(); ++i)
        if (window(i, j) < ceiling_)
          nearest_unclipped = std::min(nearest_unclipped, std::hypot(static_cast<double>(j - middle) - at.x(),
                                                                     static_cast<double>(i - middle) - at.y()));
  }
  return params.A * std::exp(-nearest_unclipped * nearest_unclipped / (2 * sigma_ * sigma_)) <= amplitude_limit_;
}

double clipped_grey(const Eigen::MatrixXd& picture) {
  // A constant picture holds no light to clip.
  if (picture.size() == 0 || picture.maxCoeff() == picture.minCoeff()) return std::numeric_limits<double>::infinity();
  const double top = picture.maxCoeff();
  const auto at_top = picture.array() == top;
  const bool side_by_side = (at_top.topRows(picture.rows() - 1) && at_top.bottomRows(picture.rows() - 1)).any() ||
                            (at_top.leftCols(picture.cols() - 1) && at_top.rightCols(picture.cols() - 1)).any();
  return side_by_side ? top : std::numeric_limits<double>::infinity();
}

Eigen::MatrixXd spot_window(const Eigen::MatrixXd& picture, const Eigen::MatrixXi& labels, const Eigen::MatrixXi& owner,
                            const PixelMask& defects, Pixel centre, int index, int radius) {
  const int top = centre.row - radius, left = centre.column - radius, side = 2 * radius + 1;
  if (top < 0 || left < 0 || top + side > picture.rows() || left + side > picture.cols()) return {};
  const auto patch = labels.block(top, left, side, side).array();
  const auto nearest = owner.block(top, left, side, side).array();
  Eigen::MatrixXd window = ((patch == 0 || patch == labels(centre.row, centre.column)) && nearest == index)
                               .select(picture.block(top, left, side, side), nan);
  if (defects.size() > 0) window = defects.block(top, left, side, side).select(nan, window);
  return window;
}

std::optional<SpotFit> fit_window(const Eigen::MatrixXd& window, const SpotMaps& maps, Pixel centre, double sigma,
                                  const FitLimits& limits) {
  const double pixels = usable_pixels(window, limits.ceiling());
  if (pixels < fewest_window_pixels) return std::nullopt;
  const auto [i, j] = centre;
  const GaussianFit fit = fitGaussian2D(window, 0, 0, maps.amplitude(i, j), sigma, maps.background(i, j),
                                        Background::flat, limits.ceiling());
  if (!limits.keep(fit.position, fit.params, window, fit.position)) return std::nullopt;
  return SpotFit{fit.position, fit.params, pixels};
}

Eigen::MatrixXd cut_disc(const Eigen::MatrixXd& picture, const PixelMask& defects, const Eigen::Vector2d& centre,
                         int radius, double reach) {
  const auto column = static_cast<int>(std::lround(centre.x())), row = static_cast<int>(std::lround(centre.y()));
  const int top = row - radius, left = column - radius, side = 2 * radius + 1;
  if (top < 0 || left < 0 || top + side > picture.rows() || left + side > picture.cols()) return {};
  Eigen::MatrixXd window = picture.block(top, left, side, side);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i)
      if (std::hypot(left + j - centre.x(), top + i - centre.y()) > reach ||
          (defects.size() > 0 && defects(top + i, left + j)))
        window(i, j) = nan;
  return window;
}

std::optional<SpotFit> fit_on_slope(const Eigen::MatrixXd& picture, const PixelMask& defects,
                                    const Eigen::Vector2d& centre, const internal::Params& params, double sigma,
                                    double reach, const FitLimits& limits) {
  const Eigen::MatrixXd disc = cut_disc(picture, defects, centre, window_radius(sigma), reach);
  const double ceiling = limits.ceiling();
  const double pixels = usable_pixels(disc, ceiling);
  if (pixels < fewest_window_pixels) return std::nullopt;

  const Eigen::Vector2d middle = centre.array().round();
  const Eigen::Vector2d start = centre - middle;
  const GaussianFit flat =
      fitGaussian2D(disc, start.x(), start.y(), params.A, sigma, params.C, Background::flat, ceiling);
  if (!(background_slope_score(disc, flat, ceiling) > significant_slope)) return std::nullopt;
  const GaussianFit tilted = fitGaussian2D(disc, flat.position.x(), flat.position.y(), flat.params.A, sigma,
                                           flat.params.C, Background::tilted, ceiling);
  const Eigen::Vector2d moved = middle + tilted.position;
  if (!limits.keep(moved - centre, tilted.params, disc, tilted.position)) return std::nullopt;
  return SpotFit{moved, tilted.params, pixels};
}

Eigen::MatrixXd file_block(const Eigen::MatrixXd& image, Eigen::Index top, Eigen::Index left, Eigen::Index rows,
                           Eigen::Index cols) {
  return block_of_file(image, top, left, rows, cols);
}

PixelMask file_block(const PixelMask& image, Eigen::Index top, Eigen::Index left, Eigen::Index rows,
                     Eigen::Index cols) {
  return block_of_file(image, top, left, rows, cols);
}

Eigen::MatrixXd without_unlit(const Eigen::MatrixXd& image, const UnlitPixels& unlit) {
  return without_defects(image, either(unlit.overlay, unlit.camera));
}

Verdict spot_flaw(const SpoiltPixels& spoilt, const Eigen::Vector2d& at, const Eigen::Vector2d& position,
                  Eigen::Index width, Eigen::Index height, double sigma) {
  const auto covered = [&](const PixelMask& pixels) {
    return pixels.size() > 0 && defective_information(pixels, at, sigma) > most_defective_information;
  };
  if (is_cut_by_edge(position, width, height, sigma)) return Verdict::cut_by_edge;
  if (covered(spoilt.overlay)) return Verdict::overlay;
  if (covered(spoilt.camera)) return Verdict::camera_defect;
  if (lies_within(spoilt.dark, at, nearest_to_edge * sigma + 0.5)) return Verdict::dark_band;
  return Verdict::measured;
}

double distance_to_edge(const Eigen::Vector2d& position, Eigen::Index width, Eigen::Index height) {
  // The image spans from 0.5 to its width or height and a half, pixel centres at whole numbers from 1.
  return std::min({position.x() - 0.5, static_cast<double>(width) + 0.5 - position.x(), position.y() - 0.5,
                   static_cast<double>(height) + 0.5 - position.y()});
}

bool is_cut_by_edge(const Eigen::Vector2d& position, Eigen::Index width, Eigen::Index height, double sigma) {
  return distance_to_edge(position, width, height) < nearest_to_edge * sigma;
}

}  // namespace florvane
