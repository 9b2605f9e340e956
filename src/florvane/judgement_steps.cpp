/*
 * Fixes the order in which a lattice or a scene is judged, with one `Refusals` handed through the
 * steps of a lattice so that they share what it keeps.
 */
#include "florvane/judgement_steps.hpp"

#include "florvane/scene/scene_judgement.hpp"

namespace florvane {

void judge_lattice(const State& state, std::string_view markers, Refusals& refusals) {
  // Called outside `refusals`, so its throw ends the judging even where refusals are kept as
  // warnings.
  state.require_measurable_markers(markers);
  state.judge_places(refusals);
  state.judge_sound_lattice(refusals);
  refusals.judge([&] { state.require_undisplaced_rim(); });
}

void judge_start_of_analysis(const State& state, std::string_view markers, Refusals& refusals) {
  state.require_measurable_markers(markers);
  state.judge_places(refusals);
  refusals.judge([&] { state.require_undisplaced_rim(); });
}

void judge_scene(const State& scene, const Eigen::MatrixXd& image) {
  require_within(scene, image);
  require_own_markers(scene, image);
}

}  // namespace florvane
