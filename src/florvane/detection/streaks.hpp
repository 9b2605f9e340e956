#pragma once

#include <Eigen/Core>

#include "florvane/detection/spot_maps.hpp"

namespace florvane {

/// The bright structures of a picture that are longer than any marker, as fibres, scratches and streaks are: the
/// patches of pixels above the background by more than `level` grey levels whose pixels lie further apart than
/// `longest_marker(sigma)`, and of which the spots found leave a long piece `unexplained`, above the background by half
/// `level` and above the picture on both sides of it by a quarter, as a ridge: the edge of a cell's glow stands above
/// a background that lags behind it, but not above the glow. `unexplained` is the picture less the fitted spots, in its
/// shape. The background is the median of the pixels around, which the markers, and a streak as thin as a marker, leave
/// as it is; with `background_beside_spots`, that of `unexplained`, which lies lower by the markers' tails, so that
/// fainter streaks stand out of it. Empty if there are none.
PixelMask bright_streaks(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& unexplained, double level, double sigma,
                         bool background_beside_spots = false);

/// The light of `streaks` in `unexplained`, the picture less its fitted spots: at each pixel within 2 `sigma` of a
/// streak, the median of `unexplained` along the streak, 4 `sigma` to either side, above the background of
/// `unexplained`; 0 elsewhere. The markers on a streak, and the errors of their fits, are shorter than that along it,
/// and a streak changes little.
Eigen::MatrixXd streak_light(const Eigen::MatrixXd& unexplained, const PixelMask& streaks, double sigma);

/// How far the brightest pixel of `streaks` within `radius` of `position` (column, row, from 0) stands above
/// `background` in `unexplained`, in the mean of the 3 x 3 pixels around it; minus infinity if none lies so near.
double streak_left_near(const Eigen::MatrixXd& unexplained, const Eigen::MatrixXd& background, const PixelMask& streaks,
                        const Eigen::Vector2d& position, int radius);

/// The picture's background: the median of the tiles of `tile` x `tile` pixels, interpolated between their centres.
Eigen::MatrixXd background_of(const Eigen::MatrixXd& picture, int tile);

/// The picture less markers of width `sigma` at `positions` (n x 2, column and row from 0) with `amplitudes` (n), over
/// `window_radius(sigma)` around each: markers, and specks and markers close enough to touch, leave only noise, and
/// a streak what the spots on it do not explain, which is most of it.
Eigen::MatrixXd without_spots(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& positions,
                              const Eigen::VectorXd& amplitudes, double sigma);

/// Whether a pixel of `streaks` lies within `radius` pixels, along the rows or the columns, of the pixel nearest to
/// `position` (column, row, from 0): whether a fit window of that radius there sees the streak.
bool reaches_streak(const PixelMask& streaks, const Eigen::Vector2d& position, int radius);

/// Whether a spot at `position` (column, row, from 0) is a piece of a streak rather than a marker on it: the streak
/// runs through its centre, which stands above the streak beside it, 3 `sigma` to either side along it, by no more
/// than `level` grey levels. With `ridge_beside`, the streak beside is its brightest line within a sigma across, as a
/// spot fitted with the streak's light lies near its ridge; without, the line through the spot's centre, for a spot
/// fitted where that light was taken away, which may lie beside the ridge. A spot whose centre is off every streak is
/// none.
bool is_piece_of_streak(const Eigen::MatrixXd& picture, const PixelMask& streaks, const Eigen::Vector2d& position,
                        double sigma, double level, bool ridge_beside = true);

/// How far apart, in pixels, the pixels of a patch of markers of width `sigma` lie at most: a marker is round, and
/// about 3.5 `sigma` across where it is a fifth of its height, and a speck that touches it makes the patch about 6
/// `sigma` long. Markers 4 `sigma` apart make no patch together; three or more in a row closer than about 3.7 `sigma`
/// are taken for a streak.
double longest_marker(double sigma);

}  // namespace florvane
