#pragma once

// The judgements that may refuse an image, a lattice or a scene, by the step of the pipeline that runs them, each in
// the order that it runs them; the window and the batch run call these alone. Each throws std::runtime_error, naming
// what it found and where, and changes nothing. The rooms that judge, in florvane/judgements unless named:
//   picture.hpp   the picture: clipped background, dark dots, bright patch, interlaced fields, sigma for the spacing
//   places.hpp    the markers' places: off by more than their fits' errors, whatever drags them
//   light.hpp     the light about the markers: light of the cell, which names what drags them
//   optics.hpp    the print and the optics: seams, lens distortion, focus
//   lattice.hpp   the lattice: measurable markers, holes, gaps, printed steps, rest lengths, tears, doubled markers
//   rim.hpp       the outer rings
//   scene/scene_judgement.hpp   a scene against its image
//   specks.cpp    which markers a speck disturbs, left out rather than refused (`Mesh::judge_markers`, on untangling)

#include <Eigen/Core>
#include <string_view>

#include "florvane/State.hpp"
#include "florvane/detection/point_source_detection.hpp"

namespace florvane {

/// Before detection: clipped background, dark dots, bright patch, interlaced fields.
void judge_picture(const Eigen::MatrixXd& image, double sigma);

/// After detection: sigma for the spacing.
void judge_detection(const Detection& detection, const Eigen::MatrixXd& image, double sigma);

/// The lattice as a gel can have it: seams and lens distortion first, as they set off the checks of the print and of
/// the gel; then holes, gaps, printed steps, rest lengths, tears, doubled markers. Nothing without triangles or a
/// measured marker.
void judge_sound_lattice(const State& state);

/// The markers' places, then their focus, by the light around each marker measured once. Nothing without an image, fit
/// statistics or triangles.
void judge_places(const State& state);

/// After relaxation: measurable markers, the places (with focus), the sound lattice, the outer rings. Whatever drags
/// the markers' fits also steps the lattice or strains the rim: it is judged first, by what it does to the places.
/// `markers` says how many there are and where, as in "20 markers were found in cell.png".
void judge_lattice(const State& state, std::string_view markers);

/// Before a batch run that analyses a scene, ahead of any phase: measurable markers, the places (with focus), the
/// outer rings.
void judge_start_of_analysis(const State& state, std::string_view markers);

/// As the analysis starts: `judge_start_of_analysis`, then the sound lattice.
void judge_before_analysis(const State& state, std::string_view markers);

/// A scene as it is loaded with `image` (none when empty): that its markers lie within it, and on its light.
void judge_scene(const State& scene, const Eigen::MatrixXd& image);

}  // namespace florvane
