#pragma once

#include <Eigen/Core>
#include <string>

// The readers deliver a width x height matrix in which the pixel in column c and file row r (0 is the top) is
// `image(c, height - 1 - r)`. The darkest sample becomes 0 and the brightest 1; a constant picture is all 0.
// On failure, which includes a picture of more than 2^27 pixels, they return false and leave `image` as it was.

namespace florvane {

/// Chooses the reader by the extension: ".png", ".tif" or ".tiff", in any case.
bool read_image(const std::string& path, Eigen::MatrixXd& image);

/// The same, and on failure sets `reason` to why, where the reader can tell. Of a file with another extension it tells
/// only why it cannot be read at all, without waiting on a pipe, and nothing if it could.
bool read_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason);

/// Whether `read_image` has a reader for the extension of `path`.
bool is_image_name(const std::string& path);

/// Reads the red channel, of 8 or 16 bits; a palette gives the red of its colours. A colour picture whose red varies
/// less than a tenth as much as its green or blue is refused, as its markers are not in red. On failure, `reason`
/// says why.
bool read_png_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason);

/// Reads the first channel of the first page: integers of 8, 16 or 32 bits, or 32-bit floats. Samples that are not
/// finite count as the darkest. A grey picture whose samples grow darker (MinIsWhite) is inverted, and a palette gives
/// the red of its colours; other colour interpretations than grey, RGB and palette are refused, and so is a colour
/// picture whose red varies less than a tenth as much as its green or blue. Any error that libtiff
/// reports refuses the file, and `reason` gives it, as it gives any other reason for a refusal.
bool read_tif_image(const std::string& path, Eigen::MatrixXd& image, std::string& reason);

}  // namespace florvane
