// What the window's buttons do to the pipeline, and to the display afterwards.

#include <stdexcept>
#include <string_view>

#include "florvane/utils/files.hpp"
#include "viewer/gui/FileDialog.hpp"
#include "viewer/gui/UIState.hpp"

namespace florvane {
namespace {

constexpr float initial_point_size = 10;

void throw_unless(bool succeeded, const State& state) {
  if (!succeeded) throw std::runtime_error(state.last_error);
}

}  // namespace

void UIState::load_image(const std::string& path) {
  attempt([&] {
    end_editing();
    const bool loaded = state.load_image(path);
    // If the previous image stays, so does its folder: its results must not replace those of another file.
    if (loaded || state.image.size() == 0) save_folder = output_folder(path);
    data_available = State::is_data_available(save_folder);
    deselect_region();
    display.color_code = display.view_3d = display.show_mesh_fill = false;
    display.show_image = true;
    frame_image();
    throw_unless(loaded, state);
    image_path = path;
    phase_1();
  });
}

void UIState::frame_image() {
  set_contrast(0, 1);
  compute_histogram();
  mesh_by_id(points_id).line_color << render::rgb(52, 152, 219).cast<float>().transpose(), 1;
  if (state.image.size() == 0) return;
  const auto width = static_cast<double>(state.image.rows()), height = static_cast<double>(state.image.cols());
  viewer.camera.align_camera_center(Eigen::MatrixXd{{0, 0, 0}, {width, height, 0}});
  set_point_size(initial_point_size);
}

void UIState::choose_image(const std::string& folder) {
  std::string path;
  attempt([&] { path = FileDialog::openFileName(folder, {"*.png", "*.tif", "*.tiff"}); });
  if (!path.empty()) load_image(path);
}

void UIState::choose_scene_file() {
  std::string path;
  attempt([&] { path = FileDialog::saveFileName("./", {"*.json"}); });
  if (!path.empty()) save_as(path);
}

bool UIState::load() {
  return attempt([&] {
    throw_unless(state.load(scene_path(save_folder)), state);
    end_editing();
    reset_viewer();
    const int phase = state.phase_enumeration;
    if (phase >= 0 && phase <= 4) enter_phase(phase);
    if (phase == 4 && state.analysis.analysed()) show_results();
  });
}

bool UIState::save() {
  return attempt([&] {
    if (!has_points()) throw std::runtime_error("Nothing to save: no points have been detected");
    ensure_folder(save_folder);
    throw_unless(state.save(save_folder, false), state);
    data_available = State::is_data_available(save_folder);
  });
}

bool UIState::save_as(const std::string& path) {
  // The dialog has asked before it let the user overwrite the name as typed.
  constexpr std::string_view extension = ".json";
  const std::string stem = path.ends_with(extension) ? path.substr(0, path.size() - extension.size()) : path;
  return attempt([&] { throw_unless(state.save(stem, true), state); });
}

void UIState::detect_vertices() {
  attempt([&] {
    if (state.image.size() == 0) throw std::runtime_error("There is no image to detect markers in: load one first");
    state.detect_vertices();
    if (!has_points()) return;
    compute_hull();
    display.show_points = true;
    deselect_region();
  });
}

void UIState::compute_hull() {
  state.compute_hull();
  display.show_hull = true;
}

void UIState::untangle() {
  attempt([&] {
    end_editing();
    state.untangle();
    phase_2();
  });
}

void UIState::relax() {
  attempt([&] {
    end_editing();
    state.final_relax();
    phase_3();
  });
}

void UIState::build_volume_mesh() {
  attempt([&] {
    try {
      state.mesh_3d_volume();
      state.remesh_3d_adaptive();
    } catch (const std::exception&) {
      discard_volume();  // A half-made slab must not be analysed.
      throw;
    }
    show_volume();
    display.displayed_attribute = Attribute::none;
  });
}

void UIState::analyze() {
  attempt([&] {
    state.analyze_3d_mesh();
    show_results();
  });
}

void UIState::show_volume() {
  end_editing();
  display.view_3d = true;
  display.show_mesh = display.show_mesh_fill = display.show_image = false;
}

void UIState::show_results() {
  phase_4();
  show_volume();
  display.show_points = display.show_hull = false;
  display.displayed_attribute = Attribute::norm;
  sub_view_current_ = 0;
}

void UIState::unload_image() {
  end_editing();
  state.image.resize(0, 0);
  // The points found in the image go with it. A saved scene keeps them on disk.
  state.mesh.clear();
  state.reset_state();
  image_path.clear();
  data_available = false;
  compute_histogram();
}

void UIState::discard_lattice() {
  end_editing();
  phase_1();
  state.regions.clear();
  state.mesh.triangles.resize(0, 3);
  state.mesh.rebuild_connectivity();
  state.mesh.added_by_untangler.resize(0);
  state.mesh.deleted_by_untangler.resize(0, 3);
}

void UIState::back_to_meshing() {
  end_editing();
  phase_2();
}

void UIState::discard_volume() {
  end_editing();
  state.analysis.clear();
  phase_3();
}

}  // namespace florvane
