#pragma once

// The fit of one spot, its refit on tilted background and the judgement of what spoils it, as detection does them for
// every spot it finds and the fit of a point added by hand does for one.

#include <Eigen/Core>

#include <optional>

#include "florvane/detection/DetectionParams.hpp"
#include "florvane/detection/Verdict.hpp"
#include "florvane/detection/candidates.hpp"
#include "florvane/detection/defects.hpp"
#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The bounds on a fit of a spot of width `sigma` in `picture`: its centre may move from where the fit started by no
/// more than 2 sigma, rounded up, along either axis, and its amplitude must be finite and no more than twice the
/// picture's range; where the camera clipped the spot's brightest pixels, its light at the nearest pixel that it did
/// not clip must be. Also the grey at which the camera clipped the picture (`clipped_grey`), which the fits take
/// for a ceiling.
class FitLimits {
 public:
  FitLimits(const Eigen::MatrixXd& picture, double sigma);
  /// Whether a fit to `window` whose centre moved by `shift` from its start and gave `params`, its centre at `at` from
  /// the window's middle pixel, is kept.
  bool keep(const Eigen::Vector2d& shift, const internal::Params& params, const Eigen::MatrixXd& window,
            const Eigen::Vector2d& at) const;
  double ceiling() const { return ceiling_; }

 private:
  double sigma_, shift_limit_, amplitude_limit_, ceiling_;
};

/// The grey at which the camera clipped `picture`: its brightest, where two pixels side by side along a row or a
/// column hold it, as on the flat top of an overexposed marker; infinity where none do, or the picture is constant.
double clipped_grey(const Eigen::MatrixXd& picture);

/// A spot's fit: its centre, x along the columns, in the frame that the function giving it names; and the number of
/// pixels that took part, those that the camera clipped not counted.
struct SpotFit {
  Eigen::Vector2d position;
  internal::Params params;
  double pixels;
};

/// The square of `radius` around candidate `centre` of `picture`, with NaN for the pixels of other patches of `labels`,
/// for those that `owner` gives to another spot than `index`, and for `defects` (if not empty); empty if it leaves the
/// picture. Where the glow of a cell joins the spots into one patch, only the nearness keeps the cores of the
/// neighbours out, and elsewhere it keeps their tails from passing for a slope of the background.
Eigen::MatrixXd spot_window(const Eigen::MatrixXd& picture, const Eigen::MatrixXi& labels, const Eigen::MatrixXi& owner,
                            const PixelMask& defects, Pixel centre, int index, int radius);

/// The fit on flat background of `window`, cut around `centre` by `spot_window`, starting from the spot maps' amplitude
/// and background there, under the ceiling of `limits`; the position is from the window's middle pixel. None where
/// fewer than 10 pixels below the ceiling take part or `limits` reject it.
std::optional<SpotFit> fit_window(const Eigen::MatrixXd& window, const SpotMaps& maps, Pixel centre, double sigma,
                                  const FitLimits& limits);

/// The square of `radius` around the pixel nearest to `centre` (column and row from 0), with NaN for the pixels
/// further from it than `reach` and for `defects` (if not empty): a disc of the spot's own pixels, as even about it as
/// the pixels allow, so that neither the tails of its neighbours nor a misfit of its own profile pass for a slope of
/// the background. Empty if it leaves the picture.
Eigen::MatrixXd cut_disc(const Eigen::MatrixXd& picture, const PixelMask& defects, const Eigen::Vector2d& centre,
                         int radius, double reach);

/// The fit again, on tilted background, of the spot of width `sigma` at `centre` (column and row from 0) that a fit
/// gave `params`, over its disc of pixels within `reach` (`cut_disc`), where the score test of a slope on a flat fit
/// there rejects a flat background at the level 0.01, both under the ceiling of `limits`; the position in the frame of
/// `centre`. None where the light shows no slope, fewer than 10 pixels below the ceiling take part, or `limits` reject
/// the fit (its shift counted from `centre`).
std::optional<SpotFit> fit_on_slope(const Eigen::MatrixXd& picture, const PixelMask& defects,
                                    const Eigen::Vector2d& centre, const internal::Params& params, double sigma,
                                    double reach, const FitLimits& limits);

/// The block of `rows` x `cols` pixels of `image`, laid out as `read_image` delivers it, from file row `top` and column
/// `left` (from 0; either may be negative), in the order of the file, rows from the top, repeating the image's edge
/// beyond it; empty if `image` is.
Eigen::MatrixXd file_block(const Eigen::MatrixXd& image, Eigen::Index top, Eigen::Index left, Eigen::Index rows,
                           Eigen::Index cols);
PixelMask file_block(const PixelMask& image, Eigen::Index top, Eigen::Index left, Eigen::Index rows, Eigen::Index cols);

/// The picture that spots are found and fitted in: `image` with the light of overlays and of the camera's defective
/// pixels replaced.
Eigen::MatrixXd without_unlit(const Eigen::MatrixXd& image, const UnlitPixels& unlit);

/// The pixels that spoil the fits of markers, each kind apart, in one frame: a camera's defects, marks burnt into the
/// image, and dark bands (`DarkBands::extent`).
struct SpoiltPixels {
  PixelMask camera, overlay, dark;
};

/// What spoils the fit of a spot of width `sigma` at `at` (column and row from 0 in the frame of `spoilt`), and at
/// `position` in the frame of `Detection::positions` in an image of `width` x `height` pixels: `Verdict::cut_by_edge`
/// for a centre within 3 sigma of the edge; `Verdict::overlay` or else `Verdict::camera_defect` where those pixels hold
/// more than a fifth of what the spot's pixels tell of its position along an axis; `Verdict::dark_band` for a centre
/// within 3 sigma of the far side of a dark band's pixels, as the image's edge lies half a pixel beyond the centres of
/// its last pixels; `Verdict::measured` otherwise.
Verdict spot_flaw(const SpoiltPixels& spoilt, const Eigen::Vector2d& at, const Eigen::Vector2d& position,
                  Eigen::Index width, Eigen::Index height, double sigma);

/// How far `position`, in the frame of `Detection::positions`, lies inside the edge of an image of `width` x `height`
/// pixels, in pixels; negative beyond it.
double distance_to_edge(const Eigen::Vector2d& position, Eigen::Index width, Eigen::Index height);

/// Whether the edge of an image of `width` x `height` pixels cuts a spot of width `sigma` centred at `position`, in the
/// frame of `Detection::positions`, so much that its fit is off by more than the noise.
bool is_cut_by_edge(const Eigen::Vector2d& position, Eigen::Index width, Eigen::Index height, double sigma);

}  // namespace florvane
