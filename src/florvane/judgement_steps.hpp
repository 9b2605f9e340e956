#pragma once

// The judgements that may refuse a lattice or a scene, by the step of the pipeline that runs them, each in the order
// that it runs them; the window and the batch run call these alone. The picture's own, before detection and of its
// outcome, are `judge_picture` and `judge_detection` (judgements/picture.hpp), which `State::detect_vertices` runs; the
// sound lattice's and the places' are `State::judge_sound_lattice` and `State::judge_places`, and
// `State::analyze_3d_mesh` runs those of `judge_start_of_analysis`, then the sound lattice. Each throws
// std::runtime_error, naming what it found and where, and changes nothing. The rooms that judge, in
// florvane/judgements unless named:
//   picture.hpp   the picture: clipped background, dark dots, bright patch, interlaced fields, sigma for the spacing
//   places.hpp    the markers' places: off by more than their fits' errors, whatever drags them
//   light.hpp     the light about the markers: light of the cell, which names what drags them
//   optics.hpp    the print and the optics: seams, a scan that vibrates, lens distortion, focus
//   lattice.hpp   the lattice: measurable markers, holes, gaps, printed steps, rest lengths, tears, doubled markers
//   rim.hpp       the outer rings
//   scene/scene_judgement.hpp   a scene against its image
//   specks.cpp    which markers a speck disturbs, left out rather than refused (`Mesh::judge_markers`, on untangling)
//
// Where the settings take refusals as warnings (`Settings::refusals_as_warnings`), each judgement's refusal is kept in
// a `Refusals` (judgements/refusals.hpp) instead, and the judgements after it run too; the step keeps them in
// `State::warnings`. That a lattice has a measurable marker at all, and that a scene belongs to its image, are no
// judgements of the image: they refuse always, as every displacement would be 0 by definition, or the scene is not of
// that image.

#include <Eigen/Core>
#include <string_view>

#include "florvane/State.hpp"
#include "florvane/judgements/refusals.hpp"

namespace florvane {

/// After relaxation: measurable markers, the places (with focus), the sound lattice, the outer rings. Whatever drags
/// the markers' fits also steps the lattice or strains the rim: it is judged first, by what it does to the places.
/// `markers` says how many there are and where, as in "20 markers were found in cell.png".
void judge_lattice(const State& state, std::string_view markers, Refusals& refusals);

/// Before a batch run that analyses a scene, ahead of any phase: measurable markers, the places (with focus), the
/// outer rings.
void judge_start_of_analysis(const State& state, std::string_view markers, Refusals& refusals);

/// A scene as it is loaded with `image` (none when empty): that its markers lie within it, and on its light. Refuses
/// whatever the settings.
void judge_scene(const State& scene, const Eigen::MatrixXd& image);

}  // namespace florvane
