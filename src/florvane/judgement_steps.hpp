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
//
// Where the settings take refusals as warnings (`Settings::refusals_as_warnings`), each judgement's refusal is kept in
// a `Refusals` instead, and the judgements after it run too; the step keeps them in `State::warnings`. That a lattice
// has a measurable marker at all, and that a scene belongs to its image, are no judgements of the image: they refuse
// always, as every displacement would be 0 by definition, or the scene is not of that image.

#include <Eigen/Core>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/detection/point_source_detection.hpp"

namespace florvane {

/// Where the refusals of a step's judgements go: thrown, or, `as_warnings`, kept in the order found, each once.
class Refusals {
 public:
  explicit Refusals(bool as_warnings = false) : as_warnings_(as_warnings) {}

  /// Runs one judgement, which throws std::runtime_error to refuse.
  template <class Judgement>
  void judge(Judgement&& judgement) {
    if (!as_warnings_) return judgement();
    try {
      judgement();
    } catch (const std::runtime_error& refusal) {
      keep(refusal.what());
    }
  }

  /// What was refused, as warnings.
  const std::vector<std::string>& set_aside() const { return set_aside_; }

 private:
  void keep(std::string message);

  bool as_warnings_;
  std::vector<std::string> set_aside_;
};

/// Before detection: clipped background, dark dots, bright patch, interlaced fields.
void judge_picture(const Eigen::MatrixXd& image, double sigma, Refusals& refusals);

/// After detection: sigma for the spacing.
void judge_detection(const Detection& detection, const Eigen::MatrixXd& image, double sigma, Refusals& refusals);

/// The lattice as a gel can have it: seams and lens distortion first, as they set off the checks of the print and of
/// the gel; then holes, gaps, printed steps, rest lengths, tears, doubled markers. Nothing without triangles or a
/// measured marker.
void judge_sound_lattice(const State& state, Refusals& refusals);

/// The markers' places, then their focus, by the light around each marker measured once. Nothing without an image, fit
/// statistics or triangles.
void judge_places(const State& state, Refusals& refusals);

/// After relaxation: measurable markers, the places (with focus), the sound lattice, the outer rings. Whatever drags
/// the markers' fits also steps the lattice or strains the rim: it is judged first, by what it does to the places.
/// `markers` says how many there are and where, as in "20 markers were found in cell.png".
void judge_lattice(const State& state, std::string_view markers, Refusals& refusals);

/// Before a batch run that analyses a scene, ahead of any phase: measurable markers, the places (with focus), the
/// outer rings.
void judge_start_of_analysis(const State& state, std::string_view markers, Refusals& refusals);

/// As the analysis starts: `judge_start_of_analysis`, then the sound lattice.
void judge_before_analysis(const State& state, std::string_view markers, Refusals& refusals);

/// The place that a refusal names, as "near (x, y)", in the frame of the points; none where it names none.
std::optional<Eigen::Vector2d> place_named(std::string_view refusal);

/// A scene as it is loaded with `image` (none when empty): that its markers lie within it, and on its light. Refuses
/// whatever the settings.
void judge_scene(const State& scene, const Eigen::MatrixXd& image);

}  // namespace florvane
