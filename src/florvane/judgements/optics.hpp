#pragma once

// The judgements that refuse a lattice for a fault of the optics or of the picture's making rather than of the gel:
// seams, a scan that vibrates, lens distortion, a tilted sample, focus. Each throws std::runtime_error naming what it
// found and where, and changes nothing. Positions are in pixels. Each bound and the measurements that set it stand in
// docs/validation.md under its name.

#include <vector>

#include "florvane/Mesh.hpp"

namespace florvane {

/// Seams: refuses a lattice whose displacement jumps by one vector across a row or a column of the picture, all along
/// it, as where two tiles were stitched out of register; no pull of the gel moves markers so. Not where the rows of the
/// picture shift as a scan that vibrates shifts them, by the markers that relaxation moves (`measurable`), whose
/// displacement along the rows changes sign from band to band of rows: that is `require_steady_scan`'s.
void require_no_seam(const Mesh& mesh, const std::vector<int>& measurable);

/// A scan that vibrates: refuses a lattice whose displacement along the picture's rows, as the markers that relaxation
/// moves (`measurable`) show it, varies with the row alone, alike in the left, middle and right parts of the lattice,
/// as where each row of a scanned picture was read shifted along itself; no pull of the gel moves markers so.
void require_steady_scan(const Mesh& mesh, const std::vector<int>& measurable);

/// How far a lens's radial distortion about the picture's centre moves the lattice's farthest marker, in pixels,
/// outward (positive, pincushion) or inward (barrel), from how the lattice's edges grow or shrink with the distance to
/// that centre. The picture is `width` by `height` pixels.
double lens_distortion(const Mesh& mesh, Eigen::Index width, Eigen::Index height);

/// Lens distortion: refuses a lattice that a lens's barrel distortion moves by more than the forces bear, as the
/// distortion reads as a strain of the gel. A picture of no size is not judged.
void require_no_lens_distortion(const Mesh& mesh, Eigen::Index width, Eigen::Index height);

/// How a picture's scale grows evenly across the field, as where the sample lies tilted.
struct SampleTilt {
  Eigen::RowVector2d tilt = Eigen::RowVector2d::Zero();  ///< t: a point o from the centre shows at o / (1 - t.o).
  double move = 0;   ///< How far that moves the measured marker that it moves most, pixels.
  double noise = 0;  ///< What the edges' noise leaves in that move.
  Eigen::RowVector2d place = Eigen::RowVector2d::Zero();  ///< That marker.
};

/// The tilt fitted to the strains of the lattice's edges between measured markers, weighing out those, as a cell's,
/// that stand out of an even strain. The picture is `width` by `height` pixels; none without edges enough.
SampleTilt sample_tilt(const Mesh& mesh, Eigen::Index width, Eigen::Index height);

/// Tilted sample: refuses a lattice that a picture's scale growing evenly across the field moves by more than the
/// forces bear, as the outer rings hold that move as no displacement. A picture of no size is not judged.
void require_flat_sample(const Mesh& mesh, Eigen::Index width, Eigen::Index height);

/// Markers out of focus: refuses a lattice whose markers are somewhere wider than their spacing lets their fits be
/// right, by `widths`, the sigma that each marker's light shows (NaN where not fitted), one per marker.
void require_markers_in_focus(const Mesh& mesh, const Eigen::VectorXd& widths);

}  // namespace florvane
