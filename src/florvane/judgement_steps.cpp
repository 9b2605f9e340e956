#include "florvane/judgement_steps.hpp"

#include "florvane/detection/unexplained_light.hpp"
#include "florvane/judgements/lattice.hpp"
#include "florvane/judgements/optics.hpp"
#include "florvane/judgements/picture.hpp"
#include "florvane/judgements/places.hpp"
#include "florvane/scene/scene_judgement.hpp"

namespace florvane {

void judge_picture(const Eigen::MatrixXd& image, double sigma) {
  require_unclipped_background(image);
  require_bright_markers(image);
  require_no_bright_patch(image, sigma);
  require_aligned_fields(image, sigma);
}

void judge_detection(const Detection& detection, const Eigen::MatrixXd& image, double sigma) {
  require_sigma_for_spacing(detection, image, sigma);
}

void judge_sound_lattice(const State& state) {
  const Mesh& mesh = state.mesh;
  if (mesh.triangles.size() == 0 || mesh.measured_vertices().empty()) return;
  require_no_seam(mesh);
  require_no_lens_distortion(mesh, state.image.rows(), state.image.cols());
  require_no_hole(mesh, state.increase_boundary(state.outer_rings()));
  const LatticeMoves lattice(mesh, state.measurable_markers());
  require_no_wide_gap_where_the_gel_moves(lattice);
  require_no_printed_step(lattice);
  require_regular_rest(lattice);
  require_no_tear(lattice);
  require_single_markers(lattice);
}

void judge_places(const State& state) {
  const Mesh& mesh = state.mesh;
  if (state.image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  const LightAroundMarkers light =
      unexplained_light(state.image, mesh.detected, mesh.params.A, mesh.params.C, state.sigma);
  std::vector<int> judged = state.measurable_markers();
  std::erase_if(judged, [&](int vertex) { return !mesh.is_measured(vertex); });
  require_places_within_errors(mesh, light, judged);
  require_markers_in_focus(mesh, light.widths);
}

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

void judge_before_analysis(const State& state, std::string_view markers) {
  judge_start_of_analysis(state, markers);
  state.require_sound_lattice();
}

void judge_scene(const State& scene, const Eigen::MatrixXd& image) {
  require_within(scene, image);
  require_own_markers(scene, image);
}

}  // namespace florvane
