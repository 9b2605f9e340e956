// The scene file: how the state, its point mesh and its volume result go to json and back.

#include <fstream>
#include <nlohmann/json.hpp>

#include "florvane/State.hpp"
#include "florvane/utils/files.hpp"
#include "florvane/utils/json_matrix.hpp"

namespace florvane {
namespace {

using nlohmann::json;

json scene_of(const State& state) {
  json scene{
      {"phase", state.phase_json()}, {"settings", state.detection_settings_json()}, {"analysis", json::object()}};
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
  return scene;
}

State state_of(const json& scene, const Settings& current) {
  State state;
  state.load_settings(scene, current);
  read_member(scene, "mesh", [&](const json& mesh) { state.mesh.load(mesh); });
  if (scene.contains("analysis"))
    read_member(scene, "analysis", [&](const json& analysis) { state.analysis.load(analysis); });
  if (const json::json_pointer report("/analysis_settings/simulation_output"); scene.contains(report))
    state.analysis.simulation_output = scene[report];
  state.compute_hull();
  return state;
}

}  // namespace

void Mesh::save(json& json) const {
  write_json_mat(detected, json["detected"]);
  write_json_mat(moved, json["moved"]);
  write_json_mat(points, json["points"]);
  write_json_mat(displacement(), json["displacement"]);
  write_json_mat(triangles, json["triangles"]);
  write_json_mat(boundary, json["boundary"]);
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

  require(mesh.moved.rows() == count, "moved", "must have a row per detected point");
  require(mesh.points.rows() == count, "points", "must have a row per detected point");
  require(mesh.params.size() == count || mesh.params.size() == 0, "params", "must have an entry per detected point");

  mesh.solved_vertex.assign(count, false);
  mesh.user_mark.setZero(count);
  mesh.rebuild_connectivity();
  *this = std::move(mesh);
}

void Mesh3d::save_mesh(json& json) const {
  write_json_mat(V, json["V"]);
  write_json_mat(F, json["F"]);
  write_json_mat(displacement, json["displacement"]);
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

std::string State::scene_text() const { return scene_of(*this).dump(4) + '\n'; }

bool State::load(const std::string& path) {
  try {
    State loaded = state_of(read_json_file(path), *this);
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
