// The scene file: how the state, its point mesh and its volume result go to json and back.

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "florvane/judgement_steps.hpp"
#include "florvane/utils/files.hpp"
#include "florvane/utils/json_matrix.hpp"

namespace florvane {
namespace {

using nlohmann::json;

json scene_of(const State& state, const Settings& detection) {
  json scene{
      {"phase", state.phase_json()}, {"settings", detection.detection_settings_json()}, {"analysis", json::object()}};
  state.mesh.save(scene["mesh"]);
  write_json_mat(state.hull_vertices, scene["hull"]["vertices"]);
  write_json_mat(state.hull_faces, scene["hull"]["triangles"]);
  if (!state.analysis.empty()) state.analysis.save_mesh(scene["analysis"]);
  // Before the analysis they are the user's entries, kept for it.
  scene["analysis_settings"] = state.analysis_settings_json();
  if (state.analysis.analysed()) {
    state.analysis.save_traction(scene["analysis"]);
    scene["analysis_settings"]["simulation_output"] = state.analysis.simulation_output;
  }
  scene["warnings"] = json::array();
  for (const Warning& warning : state.warnings)
    scene["warnings"].push_back({{"step", warning.step}, {"message", warning.message}});
  return scene;
}

/// The refusals that a run set aside as warnings; a scene written before there were any holds none.
std::vector<Warning> read_warnings(const json& list) {
  require(list.is_array(), "warnings", "must be a list");
  std::vector<Warning> warnings;
  for (const json& warning : list) {
    const bool is_warning = warning.is_object() && warning.contains("step") && warning["step"].is_string() &&
                            std::ranges::count(judging_steps, warning["step"].get<std::string>()) == 1 &&
                            warning.contains("message") && warning["message"].is_string();
    require(is_warning, "warnings",
            fmt::format("must hold objects of a \"step\" ({}) and a \"message\", but holds {}",
                        fmt::join(judging_steps, ", "), warning.dump().substr(0, 80)));
    warnings.push_back({warning["step"].get<std::string>(), warning["message"].get<std::string>()});
  }
  return warnings;
}

/// The forces on pillars have a row per measured marker, in their order, which is how a reader finds each one's.
/// Markers judged anew, as those of an earlier version are, may not be those that it measured.
void require_pillar_per_measured_marker(const State& state) {
  if (!state.image_from_pillars || !state.analysis.analysed() || state.judged_on_load) return;
  const std::size_t measured = state.mesh.measured_vertices().size();
  require(state.analysis.V.rows() == static_cast<Eigen::Index>(measured), "analysis",
          fmt::format("must have a row per measured marker for pillars, but has {} for {}", state.analysis.V.rows(),
                      measured));
}

State state_of(const json& scene, const Settings& current) {
  State state;
  state.load_settings(scene, current);
  require(state.phase_enumeration >= 0 && state.phase_enumeration <= 4, "phase_enumeration",
          fmt::format("must be from 0 to 4, but is {}", state.phase_enumeration));
  read_member(scene, "mesh", [&](const json& mesh) { state.mesh.load(mesh); });
  // A scene without verdicts has its markers judged when loaded, once the image is known.
  state.judged_on_load = !scene["mesh"].contains("verdicts") && state.mesh.detected.rows() > 0;
  if (scene.contains("analysis"))
    read_member(scene, "analysis", [&](const json& analysis) { state.analysis.load(analysis); });
  require_pillar_per_measured_marker(state);
  if (scene.contains("warnings")) state.warnings = read_warnings(scene["warnings"]);
  if (const json::json_pointer report("/analysis_settings/simulation_output"); scene.contains(report))
    state.analysis.simulation_output = scene[report];
  state.compute_hull();
  // The scene keeps no regions: they follow from its lattice, as the run that untangled it found them.
  if (state.phase_enumeration >= 2 && state.mesh.triangles.size() > 0) state.detect_bad_regions();
  return state;
}

/// Gives the markers of a scene that holds no verdicts those that a run of its image gives them: detection's, made-up
/// points staying made up, and once the lattice is known, the judgement of specks. What followed from other verdicts
/// is made again, the rest positions, or set aside, the analysis. Returns what the user should know of it.
std::string judge_as_a_run_would(State& state, const Eigen::MatrixXd& image, const std::string& path) {
  Mesh& mesh = state.mesh;
  std::vector<std::string> done{"its markers were judged as a run of its image judges them"};
  if (image.size() > 0 && mesh.params.size() == mesh.detected.rows()) {
    // Detection judged the spots that it found, and no point made up or added by hand, which have no fit.
    std::vector<int> found;
    for (int vertex = 0; vertex < mesh.params.size(); ++vertex)
      if (mesh.is_measured(vertex) && std::isfinite(mesh.params.A(vertex)) && mesh.params.A(vertex) != 0)
        found.push_back(vertex);
    const std::vector<Verdict> flaws = detection_flaws(image, state.sigma, mesh.detected(found, Eigen::all),
                                                       mesh.params.A(found), mesh.params.C(found));
    for (std::size_t k = 0; k < found.size(); ++k) mesh.verdicts[found[k]] = flaws[k];
  } else {
    done.back() +=
        fmt::format(", but {}: no marker was judged to lie on a fibre, on defective pixels or where the edge cuts it",
                    image.size() == 0 ? "without its image, which was not open" : "without the fits of its markers");
  }
  if (state.phase_enumeration >= 2) mesh.judge_markers();
  if (state.phase_enumeration >= 3 && mesh.triangles.size() > 0 && !state.is_relaxed()) {
    state.final_relax();
    done.push_back("its lattice was relaxed again under them");
  } else if (state.phase_enumeration >= 3 && mesh.triangles.size() > 0) {
    state.leave_out_places_off();  // as relaxation does
  }
  if (state.analysis.analysed()) {
    state.analysis.clear();
    state.analysis_set_aside = true;
    state.phase_enumeration = 3;
    done.push_back("its analysis, made under verdicts of its own, was set aside: run the analysis again");
  }
  return fmt::format("The scene {} was written by an earlier version, which kept no verdicts on its markers: {}", path,
                     fmt::join(done, "; "));
}

void require_distinct_corners(const Eigen::MatrixXi& triangles) {
  std::vector<Eigen::Index> degenerate;
  for (Eigen::Index row = 0; row < triangles.rows(); ++row) {
    const auto t = triangles.row(row);
    if (t(0) == t(1) || t(1) == t(2) || t(2) == t(0)) degenerate.push_back(row);
  }
  if (degenerate.empty()) return;
  const auto first = triangles.row(degenerate[0]);
  require(false, "triangles",
          fmt::format("names a vertex twice in {} of its rows, which are degenerate triangles, such as row {}: "
                      "({}, {}, {})",
                      degenerate.size(), degenerate[0], first(0), first(1), first(2)));
}

/// A record of one column of ascending vertex numbers below `vertex_count`, or an empty one.
Eigen::VectorXi read_vertex_list(const json& record, Eigen::Index vertex_count) {
  const Eigen::MatrixXi list = read_json_mat<int>(record);
  require(list.cols() <= 1, "cols", "must be 1");
  const Eigen::VectorXi vertices = list.reshaped();
  for (Eigen::Index k = 0; k < vertices.size(); ++k)
    require(vertices(k) >= 0 && vertices(k) < vertex_count && (k == 0 || vertices(k - 1) < vertices(k)), "data",
            "must name existing vertices, each once and in ascending order");
  return vertices;
}

/// The points taken as made up in a scene that lists none: those without a fit. Some may have been added by hand, but
/// counting a made-up point as a measurement would give wrong forces, whereas the other way round only leaves a
/// measurement out.
Eigen::VectorXi unfitted_vertices(const DetectionParams& params) {
  std::vector<int> unfitted;
  for (int vertex = 0; vertex < params.size(); ++vertex)
    if (params.A(vertex) == 0 && params.std_x(vertex) == 0 && params.RSS(vertex) == 0) unfitted.push_back(vertex);
  return Eigen::Map<const Eigen::VectorXi>(unfitted.data(), std::ssize(unfitted));
}

/// One verdict per vertex, each a word of `verdict_name`.
std::vector<Verdict> read_verdicts(const json& names, Eigen::Index vertex_count) {
  require(names.is_array(), "verdicts", "must be a list of one per point");
  require(std::ssize(names) == vertex_count, "verdicts",
          fmt::format("must be a list of one per point, but holds {} for {} points", names.size(), vertex_count));
  std::vector<Verdict> verdicts;
  for (const json& name : names) {
    const std::optional<Verdict> verdict = name.is_string() ? verdict_from_name(name.get<std::string>()) : std::nullopt;
    require(verdict.has_value(), "verdicts",
            fmt::format("holds {}, which is none of \"measured\", \"made up\", \"speck\", \"camera defect\", "
                        "\"fibre\", \"cut by edge\", \"overlay\" and \"dark band\"",
                        name.dump()));
    verdicts.push_back(verdict.value_or(Verdict::measured));
  }
  return verdicts;
}

/// The list of made-up points, kept for readers that know no verdicts, must agree with them.
void require_same_made_up(const Eigen::VectorXi& listed, const Eigen::VectorXi& judged) {
  if (listed.size() == judged.size() && listed == judged) return;
  const auto differs = std::ranges::mismatch(listed, judged);
  const int first = differs.in1 == listed.end()   ? *differs.in2
                    : differs.in2 == judged.end() ? *differs.in1
                                                  : std::min(*differs.in1, *differs.in2);
  require(false, "made_up",
          fmt::format("must name the points whose verdict is \"made up\", but names {} where {} verdicts say so, and "
                      "they differ first at point {}",
                      listed.size(), judged.size(), first));
}

}  // namespace

void Mesh::save(json& json) const {
  write_json_mat(detected, json["detected"]);
  write_json_mat(moved, json["moved"]);
  write_json_mat(points, json["points"]);
  write_json_mat(displacement(), json["displacement"]);
  write_json_mat(triangles, json["triangles"]);
  write_json_mat(boundary, json["boundary"]);
  // For readers that know no verdicts, which take the made-up points from this list.
  write_json_mat(made_up_vertices(), json["made_up"]);
  write_json_mat(deleted_by_untangler, json["dropped"]);
  json["verdicts"] = json::array();
  for (const Verdict verdict : verdicts) json["verdicts"].push_back(verdict_name(verdict));
  params.save(json["params"]);
}

void Mesh::load(const json& json) {
  Mesh mesh;
  mesh.detected = read_member(json, "detected", read_positions);
  mesh.moved = read_member(json, "moved", read_positions);
  mesh.points = read_member(json, "points", read_positions);
  const Eigen::Index count = mesh.detected.rows();
  mesh.triangles = read_member(json, "triangles", [&](const auto& record) { return read_triangles(record, count); });
  read_member(json, "params", [&](const auto& columns) { mesh.params.load(columns); });

  require_distinct_corners(mesh.triangles);
  require(mesh.moved.rows() == count, "moved", "must have a row per detected point");
  require(mesh.points.rows() == count, "points", "must have a row per detected point");
  require(mesh.params.size() == count || mesh.params.size() == 0, "params", "must have an entry per detected point");

  const bool lists_made_up = json.contains("made_up");
  const Eigen::VectorXi made_up =
      lists_made_up ? read_member(json, "made_up", [&](const auto& record) { return read_vertex_list(record, count); })
                    : unfitted_vertices(mesh.params);
  if (json.contains("verdicts")) {
    mesh.verdicts = read_verdicts(json["verdicts"], count);
    if (lists_made_up) require_same_made_up(made_up, mesh.made_up_vertices());
  } else {
    mesh.verdicts.assign(count, Verdict::measured);
    for (const int vertex : made_up) mesh.verdicts[vertex] = Verdict::made_up;
  }
  // Scenes of earlier versions do not list the points that untangling dropped.
  if (json.contains("dropped")) mesh.deleted_by_untangler = read_member(json, "dropped", read_positions);
  mesh.solved_vertex.assign(count, false);
  mesh.user_mark.setZero(count);
  mesh.rebuild_connectivity();
  *this = std::move(mesh);
}

void Mesh3d::save_mesh(json& json) const {
  write_json_mat(V, json["V"]);
  write_json_mat(F, json["F"]);
  write_json_mat(displacement, json["displacement"]);
  if (!notice.empty()) json["notice"] = notice;
}

void Mesh3d::save_traction(json& json) const { write_json_mat(traction_forces, json["traction_forces"]); }

void Mesh3d::load(const json& json) {
  if (!json.is_object() && !json.empty()) throw std::runtime_error("expected an object");
  const auto read_if_present = [&](const char* key, auto& matrix, auto&& read) {
    if (json.contains(key)) matrix = read_member(json, key, read);
  };
  Mesh3d result;
  read_if_present("V", result.V, read_positions);
  read_if_present("F", result.F, [&](const auto& record) { return read_triangles(record, result.V.rows()); });
  read_if_present("displacement", result.displacement, read_vectors);
  read_if_present("traction_forces", result.traction_forces, read_vectors);
  // A scene written before the slab kept its notice holds none.
  if (json.contains("notice")) {
    require(json["notice"].is_string(), "notice", "must be a text");
    result.notice = json["notice"].get<std::string>();
  }

  const Eigen::Index force_count = result.F.size() > 0 ? result.F.rows() : result.V.rows();
  require(result.displacement.size() == 0 || result.displacement.rows() == result.V.rows(), "displacement",
          "must have a row per vertex");
  require(!result.analysed() || result.traction_forces.rows() == force_count, "traction_forces",
          "must have a row per triangle, or per pillar");
  *this = std::move(result);
}

bool State::save(const std::string& path, bool as_file) {
  try {
    write_file(as_file ? path + ".json" : scene_path(path), scene_text());
    return true;
  } catch (const std::exception& error) {
    last_error = error.what();
    return false;
  }
}

std::string State::scene_text() const { return scene_text(*this); }

std::string State::scene_text(const Settings& detection) const { return scene_of(*this, detection).dump(4) + '\n'; }

bool State::load(const std::string& path) {
  try {
    State loaded = state_of(read_json_file(path), *this);
    judge_scene(loaded, image);
    if (loaded.judged_on_load) loaded.load_notice = judge_as_a_run_would(loaded, image, path);
    loaded.image = std::move(image);
    *this = std::move(loaded);
    return true;
  } catch (const std::exception& error) {
    last_error = "Cannot load the scene " + path + ": " + error.what();
    return false;
  }
}

bool State::is_data_available(const std::string& folder) { return std::ifstream(scene_path(folder)).is_open(); }

}  // namespace florvane
