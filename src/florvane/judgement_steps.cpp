#include "florvane/judgement_steps.hpp"

#include "florvane/scene/scene_judgement.hpp"

namespace florvane {

void judge_lattice(const State& state, std::string_view markers) {
  state.require_measurable_markers(markers);
  state.require_places_within_errors();
  state.require_sound_lattice();
  state.require_undisplaced_rim();
}

void judge_start_of_analysis(const State& state, std::string_view markers) {
  state.require_measurable_markers(markers);
  state.require_places_within_errors();
  state.require_undisplaced_rim();
}

void judge_scene(const State& scene, const Eigen::MatrixXd& image) {
  require_within(scene, image);
  require_own_markers(scene, image);
}

}  // namespace florvane
