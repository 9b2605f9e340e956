// The fit of one marker near a place, as detection fits the markers that it finds, for a point that the user adds.

#include "florvane/detection/marker_near.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "florvane/detection/AmplitudeTest.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/detection/spot_maps.hpp"

namespace florvane {
namespace {

using Eigen::Index;

/// The part of the picture around a place, and what spoils it there, from file row `top` and column `left`.
struct Surroundings {
  int top, left;
  Eigen::MatrixXd picture;
  PixelMask left_out;
  SpoiltPixels spoilt;
};

}  // namespace

namespace {

/// Whether a picture holds no light to fit: none at all, or the same grey everywhere.
bool is_blank(const Eigen::MatrixXd& image) { return image.size() == 0 || !(image.maxCoeff() > image.minCoeff()); }

}  // namespace

MarkerPicture::MarkerPicture(const Eigen::MatrixXd& image, double sigma)
    : sigma(sigma),
      blank(is_blank(image) || !(sigma > 0)),
      unlit(blank ? UnlitPixels{} : unlit_pixels(image, sigma)),
      clean(blank ? image : without_unlit(image, unlit)),
      otsu_level(blank ? 0 : otsu_threshold(clean)),
      limits(clean, blank ? 1 : sigma) {}

std::optional<MarkerNear> marker_near(const Eigen::MatrixXd& image, double sigma, float otsu_multiplier,
                                      const Eigen::Vector2d& place, double reach, const Eigen::MatrixXd& others) {
  return marker_near(MarkerPicture(image, sigma), otsu_multiplier, place, reach, others);
}

std::optional<MarkerNear> marker_near(const MarkerPicture& picture, float otsu_multiplier, const Eigen::Vector2d& place,
                                      double reach, const Eigen::MatrixXd& others) {
  if (picture.blank || !(reach > 0) || !place.allFinite()) return std::nullopt;
  const Eigen::MatrixXd& clean = picture.clean;
  const double sigma = picture.sigma;
  const int radius = window_radius(sigma);
  const auto half = static_cast<int>(std::ceil(reach)) + 2 * radius + 2;
  const int side = 2 * half + 1;
  const UnlitPixels& unlit = picture.unlit;
  const double threshold = otsu_multiplier * picture.otsu_level;
  const FitLimits& limits = picture.limits;

  Surroundings around;
  around.top = static_cast<int>(std::lround(place.y() - 1)) - half;
  around.left = static_cast<int>(std::lround(place.x() - 1)) - half;
  const auto block = [&](const auto& layout) { return file_block(layout, around.top, around.left, side, side); };
  around.picture = block(clean);
  around.left_out = block(unlit.left_out());
  around.spoilt = {block(unlit.camera), block(unlit.overlay), block(unlit.dark.extent)};
  const Eigen::Vector2d offset(around.left + 1, around.top + 1);
  // The points near it, x along the columns and y along the rows of the block, from 0.
  std::vector<Eigen::Vector2d> near;
  for (const auto& point : others.rowwise())
    if ((point.head<2>().transpose() - place).norm() < reach + 3 * radius)
      near.push_back(point.head<2>().transpose() - offset);
  const Eigen::Vector2d here = place - offset;

  // The candidates as detection finds them, on no marker that a point already holds.
  const SpotMaps maps = compute_spot_maps(around.picture, sigma);
  const PixelMask candidate = spot_like(around.picture, maps, threshold, limits.ceiling());
  std::optional<Pixel> best;
  for (int j = 2 * radius; j < side - 2 * radius; ++j) {
    for (int i = 2 * radius; i < side - 2 * radius; ++i) {
      const Eigen::Vector2d pixel(j, i);
      if ((pixel - here).norm() > reach || !candidate(i, j) || !is_peak(maps.log_response, {i, j}, peak_radius(sigma)))
        continue;
      if (std::ranges::any_of(near, [&](const Eigen::Vector2d& point) { return (point - pixel).norm() <= reach / 2; }))
        continue;
      if (!best || maps.log_response(i, j) > maps.log_response(best->row, best->column)) best = Pixel{i, j};
    }
  }
  if (!best) return std::nullopt;

  // Its window, without the pixels of other spots, those nearer a point already found, and defective ones.
  Eigen::MatrixX2d centres(std::ssize(near) + 1, 2);
  centres.row(0) << best->row, best->column;
  for (Index k = 0; k < std::ssize(near); ++k) centres.row(k + 1) << near[k].y(), near[k].x();
  const Eigen::MatrixXd window =
      spot_window(around.picture, label_patches(candidate), nearest_spots(centres, side, side, radius), around.left_out,
                  *best, 0, radius);
  const std::optional<SpotFit> flat = fit_window(window, maps, *best, sigma, limits);
  if (!flat) return std::nullopt;
  SpotFit fit{flat->position + Eigen::Vector2d(best->column, best->row), flat->params, flat->pixels};

  // Where the light around it, over a disc of half the distance to its nearest neighbour, shows a slope of the
  // background, it is fitted again on a tilted background.
  double nearest = 2 * radius;
  for (const Eigen::Vector2d& point : near) nearest = std::min(nearest, (point - fit.position).norm());
  if (const std::optional<SpotFit> tilted =
          fit_on_slope(around.picture, around.left_out, fit.position, fit.params, sigma, nearest / 2, limits))
    fit = *tilted;

  // A spot whose amplitude does not stand above the noise is none, nor one that the picture's noise gives somewhere by
  // chance, unless its light reaches the grey at which the camera clipped the picture; nor is a dip.
  const internal::Params& params = fit.params;
  if (!(params.A > 0)) return std::nullopt;
  const double p_value = AmplitudeTest(fit.pixels, params.std_A, params.std).p_value(params.A);
  const bool exact = params.std == 0 && params.std_A == 0;
  if (!(p_value < spot_significance) && !exact) return std::nullopt;
  if (!stands_above_chance(params.A, params.std_A, fit.pixels, static_cast<double>(clean.size())) &&
      !(params.C + params.A >= limits.ceiling()))
    return std::nullopt;

  const Eigen::Vector2d position = fit.position + offset;
  return MarkerNear{position, params, p_value,
                    spot_flaw(around.spoilt, fit.position, position, clean.rows(), clean.cols(), sigma)};
}

}  // namespace florvane
