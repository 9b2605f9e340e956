// The fit of one marker near a place, as detection fits the markers that it finds, for a point that the user adds.

#include "florvane/detection/marker_near.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "florvane/detection/AmplitudeTest.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/gaussian_fit.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "florvane/detection/spot_maps.hpp"

namespace florvane {
namespace {

using Eigen::Index;

// These follow detection's own rules.
constexpr double significance_level = 0.05;
constexpr int fewest_window_pixels = 10;
/// The 0.99 quantile of chi-squared with two degrees of freedom, past which a slope of the background is fitted.
constexpr double significant_slope = 9.21034;
/// The largest share of what a marker's pixels tell of its position that defective pixels may hold.
constexpr double most_defective_information = 0.2;
/// How near a dark band, in sigmas, a marker's centre may lie, as near the image's edge.
constexpr double nearest_to_dark_band = 3;
/// Responses closer than this count as equal.
constexpr double tie = 1e-8;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// The square of `side` pixels of `layout`, laid out as `read_image` delivers an image, from file row `top` and column
/// `left`, in the order of the file, repeating the image's edge beyond it as detection does; empty if `layout` is.
template <class Layout>
typename Layout::PlainObject file_block(const Layout& layout, int top, int left, int side) {
  if (layout.size() == 0) return {};
  typename Layout::PlainObject block(side, side);
  const Index width = layout.rows(), height = layout.cols();
  for (int j = 0; j < side; ++j) {
    const Index column = std::clamp<Index>(left + j, 0, width - 1);
    for (int i = 0; i < side; ++i) block(i, j) = layout(column, height - 1 - std::clamp<Index>(top + i, 0, height - 1));
  }
  return block;
}

bool holds(const PixelMask& mask, Index row, Index column) { return mask.size() > 0 && mask(row, column); }

bool is_strict_maximum(const Eigen::MatrixXd& response, int row, int column, int radius) {
  const double own = response(row, column);
  if (!(std::abs(own) > tie)) return false;
  for (int j = column - radius; j <= column + radius; ++j)
    for (int i = row - radius; i <= row + radius; ++i)
      if (own - response(i, j) < tie && (i != row || j != column)) return false;
  return true;
}

/// The part of the picture around a place, and what spoils it there, from file row `top` and column `left`.
struct Surroundings {
  int top, left;
  Eigen::MatrixXd picture;
  PixelMask left_out, camera, overlay, dark;
};

}  // namespace

std::optional<MarkerNear> marker_near(const Eigen::MatrixXd& image, double sigma, float otsu_multiplier,
                                      const Eigen::Vector2d& place, double reach, const Eigen::MatrixXd& others) {
  if (image.size() == 0 || !(sigma > 0) || !(reach > 0) || !place.allFinite() || !(image.maxCoeff() > image.minCoeff()))
    return std::nullopt;
  const int radius = window_radius(sigma);
  const auto half = static_cast<int>(std::ceil(reach)) + 2 * radius + 2;
  const int side = 2 * half + 1;

  // The picture that detection fits in: the light of overlays and defective pixels replaced, and left out of the fits.
  const UnlitPixels unlit = unlit_pixels(image, sigma);
  const Eigen::MatrixXd clean = without_defects(image, either(unlit.overlay, unlit.camera));
  const double threshold = otsu_multiplier * otsu_threshold(clean);
  const double amplitude_limit = 2 * (clean.maxCoeff() - clean.minCoeff());
  const double shift_limit = std::ceil(2 * sigma);

  Surroundings around;
  around.top = static_cast<int>(std::lround(place.y() - 1)) - half;
  around.left = static_cast<int>(std::lround(place.x() - 1)) - half;
  around.picture = file_block(clean, around.top, around.left, side);
  around.left_out = file_block(unlit.left_out(), around.top, around.left, side);
  around.camera = file_block(unlit.camera, around.top, around.left, side);
  around.overlay = file_block(unlit.overlay, around.top, around.left, side);
  around.dark = file_block(unlit.dark.extent, around.top, around.left, side);
  const Eigen::Vector2d offset(around.left + 1, around.top + 1);
  // The points near it, x along the columns and y along the rows of the block, from 0.
  std::vector<Eigen::Vector2d> near;
  for (const auto& point : others.rowwise())
    if ((point.head<2>().transpose() - place).norm() < reach + 3 * radius)
      near.push_back(point.head<2>().transpose() - offset);
  const Eigen::Vector2d here = place - offset;

  // The candidates as detection finds them, on no marker that a point already holds.
  const SpotMaps maps = compute_spot_maps(around.picture, sigma);
  const PixelMask candidate = maps.significant && around.picture.array() > threshold;
  const int strict_radius = static_cast<int>(std::ceil(sigma));
  int best_row = -1, best_column = -1;
  for (int j = 2 * radius; j < side - 2 * radius; ++j) {
    for (int i = 2 * radius; i < side - 2 * radius; ++i) {
      const Eigen::Vector2d pixel(j, i);
      if ((pixel - here).norm() > reach || !candidate(i, j) ||
          !is_strict_maximum(maps.log_response, i, j, strict_radius))
        continue;
      if (std::ranges::any_of(near, [&](const Eigen::Vector2d& point) { return (point - pixel).norm() <= reach / 2; }))
        continue;
      if (best_row < 0 || maps.log_response(i, j) > maps.log_response(best_row, best_column))
        best_row = i, best_column = j;
    }
  }
  if (best_row < 0) return std::nullopt;

  // Its window, without the pixels of other spots, those nearer a point already found, and defective ones.
  const Eigen::MatrixXi labels = label_patches(candidate);
  Eigen::MatrixX2d centres(std::ssize(near) + 1, 2);
  centres.row(0) << best_row, best_column;
  for (Index k = 0; k < std::ssize(near); ++k) centres.row(k + 1) << near[k].y(), near[k].x();
  const Eigen::MatrixXi owner = nearest_spots(centres, side, side, radius);
  const int top = best_row - radius, left = best_column - radius, width = 2 * radius + 1;
  Eigen::MatrixXd window = around.picture.block(top, left, width, width);
  for (int j = 0; j < width; ++j) {
    for (int i = 0; i < width; ++i) {
      const int label = labels(top + i, left + j);
      if ((label != 0 && label != labels(best_row, best_column)) || owner(top + i, left + j) != 0 ||
          holds(around.left_out, top + i, left + j))
        window(i, j) = nan;
    }
  }
  auto pixels = static_cast<double>((!window.array().isNaN()).count());
  if (pixels < fewest_window_pixels) return std::nullopt;
  const GaussianFit fit =
      fitGaussian2D(window, 0, 0, maps.amplitude(best_row, best_column), sigma, maps.background(best_row, best_column));
  internal::Params params = fit.params;
  if (!((fit.position.array().abs() <= shift_limit).all() && std::isfinite(params.A) && params.A <= amplitude_limit))
    return std::nullopt;
  Eigen::Vector2d centre = fit.position + Eigen::Vector2d(best_column, best_row);

  // Where the light around it, over a disc of half the distance to its nearest neighbour, shows a slope of the
  // background, it is fitted again on a tilted background.
  double nearest = 2 * radius;
  for (const Eigen::Vector2d& point : near) nearest = std::min(nearest, (point - centre).norm());
  const Eigen::Vector2d middle = centre.array().round();
  Eigen::MatrixXd disc = around.picture.block(static_cast<Index>(middle.y()) - radius,
                                              static_cast<Index>(middle.x()) - radius, width, width);
  for (int j = 0; j < width; ++j) {
    for (int i = 0; i < width; ++i) {
      const Eigen::Vector2d pixel = middle + Eigen::Vector2d(j - radius, i - radius);
      if ((pixel - centre).norm() > nearest / 2 ||
          holds(around.left_out, static_cast<Index>(pixel.y()), static_cast<Index>(pixel.x())))
        disc(i, j) = nan;
    }
  }
  const auto disc_pixels = static_cast<double>((!disc.array().isNaN()).count());
  if (disc_pixels >= fewest_window_pixels) {
    const Eigen::Vector2d start = centre - middle;
    const GaussianFit flat = fitGaussian2D(disc, start.x(), start.y(), params.A, sigma, params.C);
    if (background_slope_score(disc, flat) > significant_slope) {
      const GaussianFit tilted = fitGaussian2D(disc, flat.position.x(), flat.position.y(), flat.params.A, sigma,
                                               flat.params.C, Background::tilted);
      const Eigen::Vector2d moved = middle + tilted.position;
      if (((moved - centre).array().abs() <= shift_limit).all() && std::isfinite(tilted.params.A) &&
          tilted.params.A <= amplitude_limit) {
        centre = moved;
        params = tilted.params;
        pixels = disc_pixels;
      }
    }
  }

  // A spot whose amplitude does not stand above the noise is none; nor is a dip.
  if (!(params.A > 0)) return std::nullopt;
  const double p_value = AmplitudeTest(pixels, params.std_A, params.std).p_value(params.A);
  const bool exact = params.std == 0 && params.std_A == 0;
  if (!(p_value < significance_level) && !exact) return std::nullopt;

  MarkerNear marker{centre + offset, params, p_value, Verdict::measured};
  const auto covered = [&](const PixelMask& mask) {
    return mask.size() > 0 && defective_information(mask, centre, sigma) > most_defective_information;
  };
  if (is_cut_by_edge(marker.position, image.rows(), image.cols(), sigma))
    marker.flaw = Verdict::cut_by_edge;
  else if (covered(around.overlay))
    marker.flaw = Verdict::overlay;
  else if (covered(around.camera))
    marker.flaw = Verdict::camera_defect;
  else if (around.dark.size() > 0 && lies_within(around.dark, centre, nearest_to_dark_band * sigma + 0.5))
    marker.flaw = Verdict::dark_band;
  return marker;
}

}  // namespace florvane
