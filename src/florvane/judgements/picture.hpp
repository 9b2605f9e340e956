#pragma once

// The judgements of the picture itself: whether its markers can be found and fitted. Each throws std::runtime_error
// with a message that says what it found and what to do, and changes nothing.

#include <Eigen/Core>

#include "florvane/detection/point_source_detection.hpp"
#include "florvane/judgements/refusals.hpp"

namespace florvane {

/// Clipped background: refuses a picture whose markers, of width `sigma`, are saturated so far that the background
/// between them reaches the camera's full scale; clipped pixels within the markers' cores are no fault.
void require_unclipped_background(const Eigen::MatrixXd& image, double sigma);

/// Dark dots: refuses a picture of dark dots on a bright background.
void require_bright_markers(const Eigen::MatrixXd& image);

/// Bright patch: refuses a picture with a patch of light, seen by markers of width `sigma`, that drowns the markers
/// under it.
void require_no_bright_patch(const Eigen::MatrixXd& image, double sigma);

/// How far, in pixels, the picture's odd file rows lie shifted along the rows against its even ones, towards its right,
/// as an interlaced camera's two fields lie where they are not lined up: the peak of their cross-correlation, each row
/// against the mean of the two beside it, within 4 `sigma` either way; 0 for a picture of fewer than 3 rows.
double field_shift(const Eigen::MatrixXd& image, double sigma);

/// Interlaced fields: refuses a picture whose two fields lie shifted so far against each other (`field_shift`) that
/// each marker splits in two, as its fit and the forces then come out wrong.
void require_aligned_fields(const Eigen::MatrixXd& image, double sigma);

/// Sigma for the spacing: refuses points found less than six times `sigma` apart, as detection then loses or
/// misplaces markers, and a detection that found fewer than half the bright peaks of `image`, where those lie less than
/// six times `sigma` apart.
void require_sigma_for_spacing(const Detection& detection, const Eigen::MatrixXd& image, double sigma);

/// Before detection, in this order: clipped background, dark dots, bright patch, interlaced fields.
void judge_picture(const Eigen::MatrixXd& image, double sigma, Refusals& refusals);

/// After detection: sigma for the spacing.
void judge_detection(const Detection& detection, const Eigen::MatrixXd& image, double sigma, Refusals& refusals);

}  // namespace florvane
