#include "florvane/detection/sharp_light.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/Eigenvalues>

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defect_measures.hpp"
#include "florvane/detection/pixel_patches.hpp"
#include "florvane/detection/streaks.hpp"
#include "florvane/utils/median.hpp"

namespace florvane::picture_defects {
namespace {

using Eigen::Index;

/// How far, in pixels, the two pixels lie on either side of one against which its sharpness is judged: the tracks
/// that a camera records and the thin strokes of text burnt into a picture, up to `widest_band` pixels wide with their
/// soft edges, lie between them.
constexpr std::array<Index, 2> sharp_reaches{2, 3};

/// The pixels that stand further above the picture's darkest grey than light through the optics can, over the brighter
/// of the two pixels `d` away on either side along the rows or the columns, for a `d` of `sharp_reaches`: light blurred
/// at least as wide as a marker, the narrowest of width `narrowest_share` sigma, stands at most `brightest_ratio` as
/// far above any grey below its background as the brighter of those two does, and `sharp_noise` standard deviations
/// of the picture's noise lower at it and higher beside it keep the bound. Tracks that the camera records, and the
/// strokes of text, are sharper; a hot pixel alone is too, and is left to `mark_spikes`.
PixelMask sharp_pixels(const Eigen::MatrixXd& picture, double sigma) {
  const Index rows = picture.rows(), cols = picture.cols();
  PixelMask sharp = PixelMask::Constant(rows, cols, false);
  if (!(sigma > 0)) return sharp;
  const double darkest = picture.minCoeff(), margin = sharp_noise * noise_of(picture);
  for (const Index d : sharp_reaches) {
    const double ratio = brightest_ratio(sigma, d, d);
    const auto stands_out = [&](double own, double before, double after) {
      return own - margin - darkest > ratio * (std::max(before, after) + margin - darkest);
    };
    tbb::parallel_for(Index{0}, cols, [&](Index j) {
      for (Index i = 0; i < rows; ++i) {
        const double own = picture(i, j);
        if ((j >= d && j + d < cols && stands_out(own, picture(i, j - d), picture(i, j + d))) ||
            (i >= d && i + d < rows && stands_out(own, picture(i - d, j), picture(i + d, j))))
          sharp(i, j) = true;
      }
    });
  }
  return sharp;
}

/// A pixel stands far above the markers where it lies above the background further than this many times their median
/// peak does: the brightest markers of a sound picture, as uneven as print and light make them, stand less than twice
/// as high as the median.
constexpr double far_above_markers = 4;
/// A piece of light far above the markers that holds this many pixels at the picture's brightest grey is drawn at that
/// grey, as marks are; the brightest pixel alone is any picture's.
constexpr int least_marked_top = 2;

/// How far above the background (the median grey) the median peak of the markers lies: of the local maxima of the
/// picture that stand above it by more than `sharp_noise` standard deviations of its noise, nearly all the markers'
/// peaks, where marks and tracks hold fewer than half. Of equal neighbours the first in the order of the pixels is the
/// peak, so that a flat top counts about once, and where the camera clips the markers, their peaks lie at its top grey.
/// 0 if none is.
double median_marker_peak(const Eigen::MatrixXd& picture) {
  const double background = grey_quantile(picture, 0.5);
  std::vector<double> heights;
  for (const auto [i, j] : local_maxima(picture, background + sharp_noise * noise_of(picture), 1))
    heights.push_back(picture(i, j) - background);
  return heights.empty() ? 0 : median(std::move(heights));
}

}  // namespace

SharpLight sharp_light(const Eigen::MatrixXd& picture, double sigma) {
  if (picture.size() == 0) return {};
  const Index rows = picture.rows(), cols = picture.cols();
  const double top = picture.maxCoeff();
  // Without peaks that stand clear of the noise, nothing tells how high the markers stand.
  const double peak = median_marker_peak(picture);
  const double far = grey_quantile(picture, 0.5) + far_above_markers * peak;
  if (!(peak > 0) || !(top > far)) return {};
  const PixelMask above = picture.array() > far;
  const PixelMask sharp = sharp_pixels(picture, sigma);
  PixelMask joined = above;
  grow_by(joined, 1);
  const std::vector<Patch> pieces = patches_of(joined);
  const Eigen::MatrixXi labels = label_patches(joined);
  PixelMask marks = PixelMask::Constant(rows, cols, false), tracks = marks;
  for (std::size_t label = 1; label <= pieces.size(); ++label) {
    const Patch& piece = pieces[label - 1];
    int sharp_count = 0, top_count = 0;
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    Eigen::Matrix2d squares = Eigen::Matrix2d::Zero();
    double count = 0;
    for (const auto [i, j] : piece.pixels) {
      if (!above(i, j)) continue;
      sharp_count += sharp(i, j);
      top_count += picture(i, j) == top;
      const Eigen::Vector2d at(i, j);
      sum += at, squares += at * at.transpose(), ++count;
    }
    // A line as wide as `widest_band` at most, at any slant: its pixels spread across it as widely as a line of that
    // many pixels' width does, w^2 / 12, at most.
    const Eigen::Matrix2d spread = squares / count - (sum / count) * (sum / count).transpose();
    const double across =
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(spread, Eigen::EigenvaluesOnly).eigenvalues()(0);
    const bool line = across <= widest_band * widest_band / 12.0;
    PixelMask* kind = !line && top_count >= least_marked_top ? &marks
                      : sharp_count >= shortest_streak       ? &tracks
                                                             : nullptr;
    if (kind)
      for (const auto [i, j] : piece.pixels) (*kind)(i, j) = above(i, j);
  }
  if (!marks.any() && !tracks.any()) return {};
  if (marks.any()) {
    // The glyphs of one label lie near each other, and those too thin to reach its grey are of it too.
    const PixelMask near = within_square(marks, static_cast<Index>(std::ceil(marks_apart * longest_marker(sigma))));
    std::vector<bool> of_mark(pieces.size() + 1, false);
    for (Index k = 0; k < labels.size(); ++k)
      if (tracks.reshaped()[k] && near.reshaped()[k]) of_mark[labels.reshaped()[k]] = true;
    for (Index k = 0; k < labels.size(); ++k)
      if (tracks.reshaped()[k] && of_mark[labels.reshaped()[k]]) {
        marks.reshaped()[k] = true;
        tracks.reshaped()[k] = false;
      }
    grow_by(marks, 1);
    tracks = tracks && !marks;
  }
  SharpLight light{std::move(marks), std::move(tracks)};
  if (!light.marks.any()) light.marks = PixelMask();
  if (!light.tracks.any()) light.tracks = PixelMask();
  return light;
}

}  // namespace florvane::picture_defects
