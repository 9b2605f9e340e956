#pragma once

// The judgement of the markers' places. Anything in the image besides markers on a smooth background drags the fits of
// the markers there, whatever it is: their places scatter about the gel's smooth displacement beyond their fits'
// errors, or move when their light is fitted otherwise. Positions are in pixels; each bound and the measurements that
// set it stand in docs/validation.md, "Places".

#include <Eigen/Core>
#include <vector>

#include "florvane/Mesh.hpp"
#include "florvane/detection/unexplained_light.hpp"

namespace florvane {

/// How far each judged marker's place is off, in errors of its fit as the camera's noise alone gives them: light that
/// is no marker's spreads a fit's residuals, and so its error, without being noise. Each error is at least the finest
/// detail that detection tells (`Mesh::finest_detail`), below which no place is off. NaN where not judged.
struct PlaceErrors {
  /// How far its centre moves when its light is fitted with a free width and a tilted background
  /// (`LightAroundMarkers::moves`) beyond the median move of its judged neighbours: a move that they share shifts the
  /// displacement smoothly. NaN where fewer than 3 neighbours have a move.
  Eigen::VectorXd moved;
  /// How far its displacement lies off the smooth displacement that the judged markers within two rings give it, over
  /// the error of the two; NaN where fewer than 10 lie there, or where that displacement curves too much over them for
  /// its own error to be told from a pull's curvature, as near an adhesion.
  Eigen::VectorXd scattered;
};

/// The place errors of the `judged` markers of `mesh` (those measured that relaxation moves, ascending), whose light
/// `light` judged.
PlaceErrors place_errors(const Mesh& mesh, const LightAroundMarkers& light, const std::vector<int>& judged);

/// The `judged` markers (ascending) that lie in stretches whose places are off, as `require_places_within_errors`
/// judges them, found round by round as those beside a stretch are judged again without it: these are no measurement,
/// and the gaps that they leave are judged as any gap is. None where the fault is the whole lattice's, which the
/// places' judgement refuses: where the stretches would hold more than a quarter of the judged markers, or where either
/// measure's median over all of them lies beyond what sound images show.
std::vector<int> markers_with_places_off(const Mesh& mesh, const LightAroundMarkers& light,
                                         const std::vector<int>& judged);

/// Refuses a lattice where the places of the judged markers within two spacings of a place move, or scatter, by more at
/// their median than those of sound images ever do. Names the place, how far beyond, how much of the lattice is so off,
/// and what else the image shows there: light that no marker explains (`light.ratios`), or markers that detection left
/// out for a defect of the image. Throws std::runtime_error; without fit statistics or triangles it checks nothing.
void require_places_within_errors(const Mesh& mesh, const LightAroundMarkers& light, const std::vector<int>& judged);

}  // namespace florvane
