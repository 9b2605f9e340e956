#pragma once

#include <Eigen/Core>

#include "florvane/detection/point_source_detection.hpp"

namespace florvane {

/// The offsets with which a camera reads its columns and its file rows, as the fixed-pattern noise of a CMOS sensor
/// gives them, in the image's greys, measured on the light that `detection`'s fits of markers of width `sigma` leave
/// in `image` (laid out as `read_image` delivers it), each marker's light at the width it shows: the median of each
/// line's residuals more than 3 such widths, and 3 sigma, from every marker and from the picture's edge, and off the
/// camera's defects (`Detection::left_out`),
/// against the mean of those of the 16 lines on either side (as many each way), so that a smooth background is no
/// offset; the columns first, the rows on what the columns' leave. Lines of fewer than 10 such residuals have none.
/// Each set is kept only where its offsets spread beyond what the noise of such medians gives with more than chance
/// (six standard deviations of the mean of their squares over their variance) and, unless `refining` offsets found
/// already, their root mean square reaches 1 % of the markers' median amplitude; else all 0. Pixels at the grey at
/// which the camera clipped the picture take no part.
struct LineOffsets {
  Eigen::VectorXd columns;  ///< One per column, from 0.
  Eigen::VectorXd rows;     ///< One per file row, from the top.
  /// The root mean square of each set's first measure over that of its noise, whether kept or not.
  double column_spread = 0, row_spread = 0;
  bool any() const { return columns.any() || rows.any(); }
};
LineOffsets line_offsets(const Eigen::MatrixXd& image, const Detection& detection, double sigma, bool refining = false);

/// Takes the offsets of the camera's lines out of `image` and finds and fits the markers again
/// (`point_source_detection` with `sigma` and `otsu_multiplier`, into `detection`, which holds its fits of `image`),
/// round by round while `line_offsets` finds any, at most 3 times, the later rounds refining only the sets that the
/// first found. The offsets taken out, their sum; all 0 where none were.
LineOffsets take_out_line_offsets(Eigen::MatrixXd& image, Detection& detection, double sigma, float otsu_multiplier);

/// `image` with `offsets` taken away, as a calibration of the camera would.
Eigen::MatrixXd without_line_offsets(const Eigen::MatrixXd& image, const LineOffsets& offsets);

}  // namespace florvane
