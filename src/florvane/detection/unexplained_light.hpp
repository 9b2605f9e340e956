#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/detection/defects.hpp"

namespace florvane {

/// How much more the background around each marker varies than the camera's noise explains, as a ratio of variances:
/// about 1 where the light around a marker is the marker's own and a smooth background's, with their shot noise, and
/// more where light that varies over a pixel or two, as a fine texture or a vesicle of a cell, lies beside it.
///
/// The noise model comes from the image itself. Each marker's model, A exp(-r^2 / (2 s^2)) + C about its position, is
/// taken from the pixels nearer to it than to any other marker within the fit window, but those that the fits leave out
/// (`unlit_pixels`: marks burnt in, a camera's defects, dark bands), with its width s (from `sigma`), amplitude,
/// background and a tilt of the background fitted again, and each residual is corrected for what the fit takes of it.
/// A pixel that the camera clipped counts as at least as bright as it reads, and tells nothing of the noise.
/// A marker out of focus, wider than `sigma`, is still a marker's light, symmetric about its centre, which drags no
/// fit: the widths are fitted twice, the second time beside the neighbours' light at their own widths. The light of the
/// faint streaks that detection takes away, as of fibres, is taken away here too, and its photons add to the noise. The
/// markers of the darker half of the background tell how the variance grows with the grey level, from their peaks to
/// their background; each marker's background, its pixels where its spot has fallen below a tenth of its peak, is
/// judged against what that gives at its own level.
///
/// `positions` is n x 2 or wider, in the frame of `Detection::positions`, on the image laid out as `read_image`
/// delivers it; `A` and `C` are the fits' amplitudes and backgrounds, 0 for a point added by hand. The result has one
/// entry per point: NaN where a marker was not judged (added by hand, too near the image's edge, too few pixels, or
/// with marks burnt in or a dark band in its window, which may hide markers whose light no fit explains),
/// and all NaN where too few markers tell the noise.
/// The ratio of each marker, and the width of its light (the sigma of its spot), NaN where not fitted. Also how far,
/// in pixels, its centre moves from `positions` when it is fitted again with that width, a free amplitude, background
/// and tilt of the background, beside its neighbours' light (n x 2), and the standard error of that centre (the root of
/// the sum of its two variances); NaN where not judged.
struct LightAroundMarkers {
  Eigen::VectorXd ratios;
  Eigen::VectorXd widths;
  Eigen::MatrixXd moves;
  Eigen::VectorXd move_errors;
};

LightAroundMarkers unexplained_light(const Eigen::MatrixXd& image, const Eigen::MatrixXd& positions,
                                     const Eigen::VectorXd& A, const Eigen::VectorXd& C, double sigma);
/// The same with the `unlit_pixels` of `image` for `sigma`, as detection has found them already.
LightAroundMarkers unexplained_light(const Eigen::MatrixXd& image, const Eigen::MatrixXd& positions,
                                     const Eigen::VectorXd& A, const Eigen::VectorXd& C, double sigma,
                                     const UnlitPixels& unlit);

/// How far each marker's centre moves when its light is fitted with a free width and a tilted background, over the
/// error of that fit (`LightAroundMarkers::moves`); NaN where not judged. About 0.3 at the median on sound images.
Eigen::VectorXd moves_over_errors(const LightAroundMarkers& light);

/// Whether light beside each marker's own drags its fit, as a speck of dirt in its window does: its centre moves by
/// more than a sound marker's ever does when its light is fitted otherwise (`moves_over_errors`).
std::vector<bool> dragged_fits(const LightAroundMarkers& light);

}  // namespace florvane
