#include "florvane/judgement_steps.hpp"

#include <algorithm>
#include <regex>
#include <utility>

#include "florvane/detection/unexplained_light.hpp"
#include "florvane/judgements/lattice.hpp"
#include "florvane/judgements/optics.hpp"
#include "florvane/judgements/picture.hpp"
#include "florvane/judgements/places.hpp"
#include "florvane/scene/scene_judgement.hpp"

namespace florvane {

void Refusals::keep(std::string message) {
  if (std::ranges::find(set_aside_, message) == set_aside_.end()) set_aside_.push_back(std::move(message));
}

void judge_picture(const Eigen::MatrixXd& image, double sigma, Refusals& refusals) {
  refusals.judge([&] { require_unclipped_background(image); });
  refusals.judge([&] { require_bright_markers(image); });
  refusals.judge([&] { require_no_bright_patch(image, sigma); });
  refusals.judge([&] { require_aligned_fields(image, sigma); });
}

void judge_detection(const Detection& detection, const Eigen::MatrixXd& image, double sigma, Refusals& refusals) {
  refusals.judge([&] { require_sigma_for_spacing(detection, image, sigma); });
}

void judge_sound_lattice(const State& state, Refusals& refusals) {
  const Mesh& mesh = state.mesh;
  if (mesh.triangles.size() == 0 || mesh.measured_vertices().empty()) return;
  refusals.judge([&] { require_no_seam(mesh); });
  refusals.judge([&] { require_no_lens_distortion(mesh, state.image.rows(), state.image.cols()); });
  refusals.judge([&] { require_no_hole(mesh, state.increase_boundary(state.outer_rings())); });
  const LatticeMoves lattice(mesh, state.measurable_markers());
  refusals.judge([&] { require_no_wide_gap_where_the_gel_moves(lattice); });
  refusals.judge([&] { require_no_printed_step(lattice); });
  refusals.judge([&] { require_regular_rest(lattice); });
  refusals.judge([&] { require_no_tear(lattice); });
  refusals.judge([&] { require_single_markers(lattice); });
}

void judge_places(const State& state, Refusals& refusals) {
  const Mesh& mesh = state.mesh;
  if (state.image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  const LightAroundMarkers light =
      unexplained_light(state.image, mesh.detected, mesh.params.A, mesh.params.C, state.sigma);
  std::vector<int> judged = state.measurable_markers();
  std::erase_if(judged, [&](int vertex) { return !mesh.is_measured(vertex); });
  refusals.judge([&] { require_places_within_errors(mesh, light, judged); });
  refusals.judge([&] { require_markers_in_focus(mesh, light.widths); });
}

namespace {

void judge_rim(const State& state, Refusals& refusals) {
  refusals.judge([&] { state.require_undisplaced_rim(); });
}

}  // namespace

void judge_lattice(const State& state, std::string_view markers, Refusals& refusals) {
  state.require_measurable_markers(markers);
  judge_places(state, refusals);
  judge_sound_lattice(state, refusals);
  judge_rim(state, refusals);
}

void judge_start_of_analysis(const State& state, std::string_view markers, Refusals& refusals) {
  state.require_measurable_markers(markers);
  judge_places(state, refusals);
  judge_rim(state, refusals);
}

void judge_before_analysis(const State& state, std::string_view markers, Refusals& refusals) {
  judge_start_of_analysis(state, markers, refusals);
  judge_sound_lattice(state, refusals);
}

std::optional<Eigen::Vector2d> place_named(std::string_view refusal) {
  static const std::regex near(R"(near \((-?[0-9]+(?:\.[0-9]+)?), (-?[0-9]+(?:\.[0-9]+)?)\))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_search(refusal.begin(), refusal.end(), match, near)) return std::nullopt;
  return Eigen::Vector2d(std::stod(match[1].str()), std::stod(match[2].str()));
}

void judge_scene(const State& scene, const Eigen::MatrixXd& image) {
  require_within(scene, image);
  require_own_markers(scene, image);
}

}  // namespace florvane
