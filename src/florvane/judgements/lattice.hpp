#pragma once

// The judgements that refuse a relaxed lattice that a gel could not have, or whose forces would come out wrong. Each
// throws std::runtime_error naming the place and what it found there, and changes nothing. Positions are in pixels.
// Each bound and the measurements that set it stand in docs/validation.md under the check's name.

#include <Eigen/Core>
#include <string_view>
#include <vector>

#include "florvane/Mesh.hpp"
#include "florvane/detection/unexplained_light.hpp"

namespace florvane {

/// What the checks of a sound lattice share, worked out once for a lattice with triangles.
struct LatticeMoves {
  /// `measurable` are the markers that relaxation moves, ascending, as `State::measurable_markers` gives them.
  LatticeMoves(const Mesh& mesh, std::vector<int> measurable);

  const Mesh& mesh;
  std::vector<int> measurable;
  std::vector<bool> is_free;  ///< Whether each marker is among `measurable`.
  double spacing;             ///< The median edge of the lattice as detected, pixels.
  Eigen::MatrixXd moved_by;   ///< The displacement, NaN where not measured.
  /// How far each measured marker moved beyond the median of its measured neighbours, which is where a smoothly
  /// varying displacement puts it to first order; NaN with fewer than two such neighbours, or for one not measured.
  std::vector<Eigen::RowVector2d> beyond;
};

/// Refuses a lattice of which no marker that relaxation moves is a measurement, as every force would then be 0 by
/// definition. `markers` says how many there are and where, as in "20 markers were found in cell.png".
void require_measurable_markers(const Mesh& mesh, const std::vector<int>& measurable, std::string_view markers);

/// Holes: refuses a marker that lacks six neighbours, other than those of `near_rim` (the outer rings and the ring
/// inside them), as its rest position is unknown.
void require_no_hole(const Mesh& mesh, const Eigen::VectorXi& near_rim);

/// Gaps: refuses a gap of unmeasured sites with more than one site that no measured neighbour reaches where the gel
/// around them is strained, or where too few measured markers lie around them to tell, and one with a site too many
/// edges from a measurement anywhere. Where markers of stretches whose places are off lie in it, it names the light
/// that no marker explains there, by `light` (`unexplained_light_near`), where that check sees it.
void require_no_wide_gap_where_the_gel_moves(const LatticeMoves& lattice, const LightAroundMarkers& light = {});

/// Printed steps: refuses markers that moved beyond their neighbours while those neighbours did not move beyond theirs,
/// as a row of the print shifted along itself does.
void require_no_printed_step(const LatticeMoves& lattice);

/// Printed steps in the outer rings: refuses markers of `outer` (the outer rings, which count as not displaced and so
/// rest where they were found) that lie off the regular lattice of their neighbours, as beside a row of the print
/// shifted along itself all the way to the rings, not alone as one that dirt drags. Markers whose offsets come with
/// opposite ones beside them, as on either side of a seam, are left to the seam's check, and markers off at more than
/// the row's two ends to the check of a scan that vibrates.
void require_no_printed_step_in_rings(const Mesh& mesh, const Eigen::VectorXi& outer);

/// Rest lengths: refuses an edge at a marker that relaxation moves which at rest is more than half a spacing off the
/// spacing, as a link that skips a missing marker, or a row that holds a site more or fewer than those beside it.
void require_regular_rest(const LatticeMoves& lattice);

/// Tears: refuses a measured marker that moved more than half a spacing beyond the median of its measured neighbours,
/// as one on the wrong site of the lattice does.
void require_no_tear(const LatticeMoves& lattice);

/// Doubled markers: refuses a lattice where too large a share of the markers inside the outer rings were judged specks,
/// as where markers are printed doubled or dirt lies beside many of them.
void require_single_markers(const LatticeMoves& lattice);

}  // namespace florvane
