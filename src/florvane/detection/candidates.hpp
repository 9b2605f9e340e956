#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

struct Pixel {
  int row, column;
};

/// The pixels at which a spot is worth fitting.
struct Candidates {
  std::vector<Pixel> pixels;  ///< Column by column, and down each column.
  /// 0 on the background; elsewhere the number, from 1, of the 4-connected patch of spot-like pixels.
  Eigen::MatrixXi labels;
};

/// The 4-connected patches of `mask`: 0 outside them, and inside the number of the patch, from 1, in the order in
/// which a walk column by column first meets them.
Eigen::MatrixXi label_patches(const PixelMask& mask);

/// The grey levels of a picture that a few outliers cannot stretch: from the darkest pixel to the brightest, but at
/// either end no further than twice the span of all but the darkest and the brightest thousandth of the pixels beyond
/// that span.
struct GreyRange {
  double darkest, brightest;
};
GreyRange typical_greys(const Eigen::MatrixXd& picture);

/// The grey level that best splits a picture, which must not be constant, into dark and bright, on a histogram of its
/// typical grey levels.
double otsu_threshold(const Eigen::MatrixXd& picture);

/// Whether the response at `centre` stands out from 0 and above every other within `radius` along the rows and the
/// columns, which must lie in the picture.
bool is_peak(const Eigen::MatrixXd& response, Pixel centre, int radius);

/// The `radius` of `is_peak` for spots of width `sigma`.
int peak_radius(double sigma);

/// The pixels that look like a spot: significant in `maps`, or at `ceiling` or above, the grey at which the camera
/// clipped the picture, and brighter than `threshold`. Noise reaches no clipped grey, where the flat top of an
/// overexposed marker, on a background that lies near it, stands no further above its window than noise does.
PixelMask spot_like(const Eigen::MatrixXd& picture, const SpotMaps& maps, double threshold, double ceiling);

/// The strict local maxima of the response that are spot-like (`spot_like`), and all others that respond at least as
/// strongly as the weakest of those.
Candidates find_candidates(const Eigen::MatrixXd& picture, const SpotMaps& maps, double sigma, double threshold,
                           double ceiling);

/// The strict local maxima of the response (`is_peak` within `peak_radius(sigma)`) that are brighter than `threshold`
/// but no candidate: those that `find_candidates` did not find spot-like.
std::vector<Pixel> maxima_left_out(const Candidates& candidates, const Eigen::MatrixXd& picture, const SpotMaps& maps,
                                   double sigma, double threshold);

/// Adds `pixels` to the candidates, column by column as they are, each with the pixels within `peak_radius(sigma)` of
/// it taken into the spot-like ones, so that its window holds its own light.
void add_candidates(Candidates& candidates, const std::vector<Pixel>& pixels, double sigma);

/// Whether a 4-connected patch of pixels at the clipped grey is round, as the flat top of one overexposed marker: it
/// fills at least 0.6 of the circle about its centroid through its farthest pixel and half a pixel beyond, as a disc
/// of pixels, of any radius and centre, does (0.62 to 1.27), and two such discs that touch do not (0.32 to 0.59).
bool is_one_flat_top(const std::vector<Pixel>& patch);

/// Makes the candidates within `peak_radius(sigma)` of one flat top, a 4-connected patch of the pixels of `picture` at
/// `ceiling` or above, one: the pixel of the patch nearest its centroid. The response of an overexposed marker peaks
/// around the rim of its flat top, and each candidate there would take part of the marker for its own window. Leaves
/// the candidates of a patch whose centroid lies off it, as where the tops of two markers touch.
void merge_on_flat_tops(Candidates& candidates, const Eigen::MatrixXd& picture, double sigma, double ceiling);

}  // namespace florvane
