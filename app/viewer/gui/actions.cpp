// What the window's buttons do to the pipeline, and to the display afterwards.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "florvane/judgement_steps.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/report/PNGOutput.hpp"
#include "florvane/utils/files.hpp"
#include "florvane/utils/timed.hpp"
#include "viewer/gui/FileDialog.hpp"
#include "viewer/gui/UIState.hpp"
#include "viewer/gui/icons.hpp"

namespace florvane {
namespace {

/// The spacing of the lattices of our images as a rule, in image pixels, taken for that of a picture until it has a
/// lattice to measure.
constexpr double usual_spacing = 10;
constexpr auto status_time = std::chrono::seconds(6);

void throw_unless(bool succeeded, const State& state) {
  if (!succeeded) throw std::runtime_error(state.last_error);
}

ReplacedFile held_by(const std::string& file) {
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) return {};
  if (!std::filesystem::is_regular_file(file, ignored))
    return {.exists = true, .what = "not a file but a folder or a device"};
  const auto size = std::filesystem::file_size(file, ignored);
  const std::string bytes = fmt::format("{} byte{}", size, size == 1 ? "" : "s");
  nlohmann::json json;
  try {
    json = read_json_file(file);
  } catch (const std::exception&) {
    return {.exists = true, .what = fmt::format("a file of {} that holds no json", bytes)};
  }
  if (!json.is_object() || !json.contains("mesh")) {
    const bool settings = json.is_object() && (json.contains("settings") || json.contains("analysis_settings"));
    return {
        .exists = true,
        .what = fmt::format("{} of {}, which holds no markers", settings ? "a settings file" : "a json file", bytes)};
  }
  const nlohmann::json::json_pointer phase("/phase/phase_enumeration");
  return {.exists = true,
          .is_scene = true,
          .phase = json.contains(phase) && json[phase].is_number_integer() ? json[phase].get<int>() : -1,
          .what = {}};
}

std::string phase_name(int phase) {
  static constexpr std::array<const char*, 5> names{"nothing", "detected points", "a lattice", "a relaxed lattice",
                                                    "an analysis"};
  return phase >= 0 && phase < std::ssize(names) ? fmt::format("{} (phase {})", names[phase], phase)
                                                 : fmt::format("phase {}", phase);
}

/// The drawing of a scene's markers and lattice, beside it under its name: all.svg beside all.json.
std::string report_beside(const std::string& scene) {
  return std::filesystem::path(scene).replace_extension(".svg").string();
}

/// A save replaces a scene, and nothing else that the user may need: it refuses to write over any other file.
void require_scene_or_nothing(const std::string& file, const ReplacedFile& held) {
  if (held.exists && !held.is_scene)
    throw std::runtime_error(fmt::format(
        "Nothing was saved: {} is not a scene but {}, and saving a scene there would lose it. Save under another name",
        file, held.what));
}

/// Why writing `phase` to `file` wants the user's word first, or nothing if it does not: the file holds a later phase,
/// or it exists and the file dialog did not ask about it, or `report`, if any, would replace a file beside no scene.
std::string doubt_about_replacing(const std::string& file, const ReplacedFile& held, int phase, bool ask_if_it_exists,
                                  const std::string& report) {
  if (held.is_scene && held.phase > phase)
    return fmt::format("{} holds {}. Saving now writes {} in its place.", file, phase_name(held.phase),
                       phase_name(phase));
  if (ask_if_it_exists && held.exists) return fmt::format("{} exists already.", file);
  std::error_code ignored;
  // Beside a scene it is the drawing of that scene, which a save draws again; beside none it is another file.
  if (!report.empty() && !held.exists && std::filesystem::exists(report, ignored))
    return fmt::format("{} exists already, and saving the scene {} draws its report there.", report, file);
  return {};
}

}  // namespace

void UIState::quit() {
  // A second request while the first is being asked about is the same request, which the answer settles.
  if (std::ranges::any_of(questions, &Question::closes_window)) return;
  // The step's thread works on a copy of the state, which a close would have to abandon half made; and the popup on
  // screen has its answer first, since it may be about to write a file.
  if (popup_open()) {
    close_waiting_ = true;
    return;
  }
  unless_work_lost([this] { viewer.request_close(); }, true);
}

bool UIState::close_requested() {
  quit();
  return false;
}

double UIState::wait_allowed() const {
  // Often enough for the step's clock, and to see soon that it has ended; events draw in between.
  constexpr double step_clock = 0.25;
  if (step.ended()) return 0;
  double wait = step.running() ? step_clock : Menu::wait_allowed();
  if (!status_message.empty()) {
    const std::chrono::duration<double> left = status_until_ - std::chrono::steady_clock::now();
    wait = std::min(wait, std::max(left.count(), 0.0) + 0.01);
  }
  return wait;
}

void UIState::choose_scene() {
  unless_work_lost([this] {
    const std::string saved = scene_path(save_folder);
    std::error_code ignored;
    const std::string start = save_folder.empty()                                ? std::string("./")
                              : std::filesystem::is_regular_file(saved, ignored) ? saved
                                                                                 : save_folder + "/";
    std::string path;
    attempt([&] { path = FileDialog::openFileName(start, {"*.json"}); });
    if (!path.empty()) load(path);
  });
}

void UIState::ask(Question question) {
  if (std::ranges::none_of(questions, [&](const Question& q) { return q.message == question.message; }))
    questions.push_back(std::move(question));
}

void UIState::load_image(const std::string& path) {
  attempt([&] {
    // An image that cannot be read leaves what is on screen as it was: the earlier image, its scene and its results.
    if (!state.load_image(path)) {
      // With nothing on screen, the folder of a missing image may still hold its scene.
      if (state.image.size() == 0 && !has_points()) {
        save_folder = output_folder(path);
        data_available = State::is_data_available(save_folder);
      }
      throw std::runtime_error(state.last_error);
    }
    end_editing();
    forget_pointed_place();
    save_folder = output_folder(path);
    scene_file_.clear();
    data_available = State::is_data_available(save_folder);
    deselect_region();
    display.color_code = display.view_3d = display.show_mesh_fill = false;
    display.show_image = true;
    frame_image();
    image_path = path;
    phase_1();
    note_detection_settings();
    edited_by_hand_ = false;
  });
}

void UIState::frame_image() {
  set_contrast(0, 1);
  compute_histogram();
  mesh_by_id(points_id).line_color << render::rgb(52, 152, 219).cast<float>().transpose(), 1;
  fit_view();
}

void UIState::fit_view() {
  Eigen::MatrixXd corners;
  if (state.image.size() > 0) {
    const auto width = static_cast<double>(state.image.rows()), height = static_cast<double>(state.image.cols());
    corners = Eigen::MatrixXd{{0, 0, 0}, {width, height, 0}};
  } else if (has_points()) {
    corners.resize(2, 3);
    corners << state.mesh.moved.colwise().minCoeff(), state.mesh.moved.colwise().maxCoeff();
  }
  frame_box(corners);
  view_fitted_ = true;
}

void UIState::frame_box(const Eigen::MatrixXd& corners) {
  if (corners.rows() == 2 && (corners.row(1) - corners.row(0)).maxCoeff() > 0) {
    // The room right of the panel and below the menu bar, or the whole window if it is too narrow for that.
    const Eigen::Vector2d window = viewer.camera.viewport.cast<double>();
    const double scale = viewer.hidpi_scaling(), left = panel_width * scale, top = menu_bar_height * scale;
    const bool room_beside = window.x() > 2 * left && window.y() > 2 * top;
    viewer.camera.align_camera_center(
        corners, room_beside ? Eigen::AlignedBox2d(Eigen::Vector2d(left, 0), window - Eigen::Vector2d(0, top))
                             : Eigen::AlignedBox2d(Eigen::Vector2d::Zero(), window));
    viewer.camera.reset_rotation();
  }
  zoom_steps_ = 0;
  viewer.camera.set_zoom(1);
  refit_point_size();
}

void UIState::post_resize(int /*width*/, int /*height*/) {
  if (view_fitted_) {
    fit_view();
  } else {
    refit_point_size();
  }
}

void UIState::refit_point_size() {
  fitted_spacing_ = fitted_spacing();
  resize_points();
}

void UIState::resize_points() {
  constexpr double smallest = 2;
  set_point_size(static_cast<float>(std::max(smallest, point_share_ * fitted_spacing_ * viewer.camera.zoom())));
}

void UIState::set_point_share(float share) {
  point_share_ = share;
  resize_points();
}

void UIState::zoom(int steps) {
  view_fitted_ = false;
  zoom_steps_ = std::max(zoom_steps_ + steps, min_zoom_steps);
  viewer.camera.set_zoom(std::pow(zoom_step, zoom_steps_));
  resize_points();
}

double UIState::lattice_spacing() const {
  const Mesh& mesh = state.mesh;
  if (mesh.triangles.rows() == 0 || mesh.moved.rows() != mesh.points.rows()) return 0;
  // The median edge of the triangulation is the lattice spacing.
  return median_edge_length(mesh.moved, mesh.triangles);
}

double UIState::spacing() const {
  const double measured = lattice_spacing();
  return measured > 0 ? measured : usual_spacing;
}

double UIState::fitted_spacing() const {
  const render::Camera& camera = viewer.camera;
  const double on_screen = (camera.project({spacing(), 0, 0}) - camera.project({0, 0, 0})).norm() / camera.zoom();
  return std::isfinite(on_screen) ? on_screen : 0;
}

void UIState::choose_image(const std::string& folder) {
  unless_work_lost([this, folder] {
    std::string path;
    attempt([&] { path = FileDialog::openFileName(image_folder_or(folder), {"*.png", "*.tif", "*.tiff"}); });
    if (!path.empty()) load_image(path);
  });
}

std::string UIState::image_folder_or(const std::string& otherwise) const {
  if (image_path.empty()) return otherwise;
  const std::filesystem::path folder = std::filesystem::path(image_path).parent_path();
  return folder.empty() ? "./" : folder.string() + "/";
}

void UIState::choose_scene_file() {
  std::string path;
  attempt([&] {
    require_something_to_save();
    path = FileDialog::saveFileName(image_folder_or("./"), {"*.json"});
  });
  if (!path.empty()) save_as(path);
}

void UIState::unless_work_lost(const std::function<void()>& then, bool closes_window) {
  if (!has_unsaved_work()) return then();
  ask(Question{.message = "The work on screen differs from what was last saved or loaded. Save it first?",
               .answers = {{"Save", [this, then] { save_then(then); }}, {"Discard", then}, {"Cancel", [] {}}},
               .closes_window = closes_window});
}

void UIState::detect_again() {
  // Detection without corrections by hand only makes again what the image and the settings give.
  const auto detect = [this] { start_step(detection()); };
  if (edited_by_hand_) {
    unless_work_lost(detect);
  } else {
    detect();
  }
}

void UIState::require_something_to_save() const {
  if (!has_points()) throw std::runtime_error("Nothing to save: no points have been detected");
}

bool UIState::has_unsaved_work() const {
  return has_points() && std::hash<std::string>{}(scene_text()) != saved_scene_;
}

bool UIState::load(const std::string& path) {
  const std::size_t earlier = error_message.size();
  const bool loaded = attempt([&] {
    throw_unless(state.load(path), state);
    scene_file_ = path;
    lattice_judged_ = false;
    end_editing();
    forget_pointed_place();
    reset_viewer();
    const int phase = state.phase_enumeration;
    if (phase >= 0 && phase <= 4) enter_phase(phase);
    if (state.image.size() > 0 && phase <= 2) state.prepare_marker_picture();
    if (phase == 4 && state.analysis.analysed()) show_results();
    note_detection_settings();
    saved_scene_ = std::hash<std::string>{}(scene_text());
    edited_by_hand_ = false;
    deleted_by_hand_.clear();
    if (!state.load_notice.empty())
      ask(Question{.message = state.load_notice, .title = "Scene of an earlier version", .answers = {{"OK", [] {}}}});
    // Without its image the scene would be off screen.
    if (state.image.size() == 0) {
      fit_view();
    } else {
      refit_point_size();
    }
  });
  if (!loaded) {
    forget_pointed_place();
    keep_refusal(earlier);
  }
  return loaded;
}

bool UIState::save() {
  return save_then([] {});
}

std::string UIState::save_target() const {
  if (!scene_file_.empty()) return scene_file_;
  return save_folder.empty() ? std::string() : scene_path(save_folder);
}

bool UIState::save_then(const std::function<void()>& then) {
  // Save As is dimmed while there is nothing to save, and so is named only when there is something.
  if (!attempt([&] {
        require_something_to_save();
        if (save_target().empty())
          throw std::runtime_error("There is no image, and so no folder of its own to save into: use Save As");
      }))
    return false;
  return save_to(save_target(), false, then);
}

bool UIState::save_as(const std::string& path) {
  // The dialog has asked before it let the user overwrite the name as typed, but not the name with ".json" added.
  const bool complete = has_extension(path, ".json");
  return save_to(complete ? path : path + ".json", !complete, [] {});
}

bool UIState::save_to(const std::string& file, bool ask_if_it_exists, const std::function<void()>& then) {
  std::string text;
  ReplacedFile held;
  if (!attempt([&] {
        require_something_to_save();
        held = held_by(file);
        require_scene_or_nothing(file, held);
        text = scene_text();
      }))
    return false;
  const auto write = [this, file, held, text = std::move(text), then] {
    const bool written = attempt([&] { write_scene(file, held, text); });
    if (written) then();
    return written;
  };
  // The image's own folder holds the report of its scene, which a run writes there too.
  const bool own = file == scene_path(save_folder);
  const std::string report = state.image.size() > 0 && !own ? report_beside(file) : std::string();
  const std::string doubt = doubt_about_replacing(file, held, state.phase_enumeration, ask_if_it_exists, report);
  if (doubt.empty()) return write();
  ask(Question{
      .message = doubt + " Replace it?", .answers = {{"Replace", write}, {"Cancel", [] {}}}, .default_answer = 1});
  return false;
}

void UIState::write_scene(const std::string& file, const ReplacedFile& held, const std::string& text) {
  std::error_code ignored;
  // The image's own folder is made by its first save, and goes again if that save fails.
  const bool makes_folder = file == scene_path(save_folder) && !std::filesystem::exists(save_folder, ignored);
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (!makes_folder && !parent.empty() && !std::filesystem::is_directory(parent, ignored))
    throw std::runtime_error(fmt::format("Cannot save {}: there is no folder {}", file, parent.string()));
  if (makes_folder) ensure_folder(save_folder);
  const std::string report = report_beside(file);
  try {
    if (state.image.size() > 0) {
      write_scene_and_report(file, text, report);
    } else {
      // Without the picture a report would show nothing of the scene. One beside the scene replaced drew that scene,
      // and goes with it.
      write_file(file, text);
      if (held.is_scene && std::filesystem::is_regular_file(report, ignored)) std::filesystem::remove(report, ignored);
    }
  } catch (...) {
    if (makes_folder) std::filesystem::remove(save_folder, ignored);  // Only if it is empty.
    throw;
  }
  saved_scene_ = std::hash<std::string>{}(text);
  edited_by_hand_ = false;
  scene_file_ = file;
  data_available = State::is_data_available(save_folder);
  announce_saved(file, state.image.size() > 0 ? report : std::string());
}

void UIState::write_scene_and_report(const std::string& file, const std::string& text, const std::string& report) {
  // Both are written whole before either replaces its earlier version, as a run writes them, and drawn as a run of the
  // image draws them. The scene goes last: should its rename alone fail, the earlier scene is whole.
  PNGOutput drawing(PNGOutput::report_scale, state);
  draw_whole_report(drawing, report, state);
  drawing.finish();
  FileWriter scene(file);
  scene.write(text);
  scene.finish();
  std::error_code ignored;
  const bool had_scene = std::filesystem::is_regular_file(file, ignored);
  drawing.commit();
  try {
    scene.commit();
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(fmt::format("{}: the report {} is new, but {}", error.what(), report,
                                         had_scene ? "the earlier scene was kept" : "no scene was written"));
  }
}

std::string UIState::scene_text() const {
  // Only settings that the points were found with are written; those typed since are not yet applied.
  Settings detection = state;
  detection.sigma = detected_sigma_;
  detection.otsu_multiplier = detected_otsu_;
  return state.scene_text(detection);
}

void UIState::note_detection_settings() {
  detected_sigma_ = state.sigma;
  detected_otsu_ = state.otsu_multiplier;
}

void UIState::announce_saved(const std::string& file, const std::string& report) {
  std::vector<std::string> unapplied;
  if (state.sigma != detected_sigma_)
    unapplied.push_back(fmt::format("Sigma {:g} (saved: {:g})", state.sigma, detected_sigma_));
  if (state.otsu_multiplier != detected_otsu_)
    unapplied.push_back(fmt::format("Otsu {:g} (saved: {:g})", state.otsu_multiplier, detected_otsu_));
  std::string message = "Saved " + file;
  message += report.empty() ? " without a report, as no image is open" : " and " + report;
  if (!unapplied.empty())
    message += fmt::format(". Not applied yet, so not saved: {}. Press Detect to use it", fmt::join(unapplied, ", "));
  std::cout << message << std::endl;
  show_status(std::move(message));
}

void UIState::show_status(std::string message) {
  status_message = std::move(message);
  status_until_ = std::chrono::steady_clock::now() + status_time;
}

Step UIState::detection() {
  return {.notice = {"wait_detect", "Detecting vertices", icons::search},
          .work =
              [](State& work) {
                if (work.image.size() == 0)
                  throw std::runtime_error("There is no image to detect markers in: load one first");
                work.detect_vertices();
                if (work.mesh.points.size() == 0) return;
                work.compute_hull();
                // Here rather than at the first point added by hand, which would wait a second for it in a large frame.
                work.prepare_marker_picture();
              },
          .finish =
              [this] {
                edited_by_hand_ = false;
                deleted_by_hand_.clear();
                note_detection_settings();
                if (!has_points()) return;
                display.show_points = display.show_hull = true;
                deselect_region();
                refit_point_size();
              }};
}

void UIState::compute_hull() {
  state.compute_hull();
  display.show_hull = true;
}

Step UIState::untangling() {
  return {{"wait_meshing", "Meshing", icons::grid}, [](State& work) { work.recover_lattice(); }, [this] { phase_2(); }};
}

Step UIState::relaxation() {
  return {{"wait_relax", "Relaxing mesh", icons::compress},
          [](State& work) {
            work.final_relax();
            // Judged where a run judges it, before a slab is built for a lattice that cannot be measured.
            const std::string markers = fmt::format("the lattice has {} markers", work.mesh.points.rows());
            Refusals refusals(work.refusals_as_warnings);
            timed("Checking the lattice", [&] { judge_lattice(work, markers, refusals); });
            work.keep_warnings("lattice", refusals.set_aside());
          },
          [this] {
            phase_3();
            lattice_judged_ = true;
          }};
}

Step UIState::volume_meshing() {
  // A slab that fails half made is never collected, and so never analysed.
  // A lattice relaxed here was judged then; one loaded is judged first, as a run that starts from its scene.
  return {{"wait_3d_mesh", "Generating 3D mesh for FE", icons::jet},
          [judged = lattice_judged_](State& work) {
            if (!judged) {
              const std::string markers = fmt::format("the lattice has {} markers", work.mesh.points.rows());
              Refusals refusals(work.refusals_as_warnings);
              timed("Checking the lattice", [&] { judge_start_of_analysis(work, markers, refusals); });
              work.keep_warnings("lattice", refusals.set_aside());
            }
            work.build_slab();
          },
          [this] {
            show_volume();
            display.displayed_attribute = Attribute::none;
          }};
}

Step UIState::analysis() {
  const WaitNotice notice = state.image_from_pillars
                                ? WaitNotice{"wait_analysis_pillars", "Calculating bending forces", icons::gears}
                                : WaitNotice{"wait_analysis", "Running FEA", icons::gears};
  return {notice, [](State& work) { work.analyze_3d_mesh(); }, [this] { show_results(); }};
}

void UIState::start_step(Step next) {
  if (step.running()) return;
  end_editing();
  forget_pointed_place();
  // A thread that cannot be had fails the step as anything else would.
  attempt([&] { step.start(std::move(next), state); });
}

void UIState::run_step_now(const Step& next) {
  end_editing();
  forget_pointed_place();
  const std::vector<Warning> earlier_warnings = state.warnings;
  const std::string earlier_notice = state.analysis.notice;
  const std::size_t earlier = error_message.size();
  if (!attempt([&] { run_now(next, state); })) {
    keep_refusal(earlier);
  } else {
    show_new_warnings(earlier_warnings);
    show_new_notice(earlier_notice);
  }
}

void UIState::collect_step() {
  if (!step.ended()) return;
  const std::vector<Warning> earlier_warnings = state.warnings;
  const std::string earlier_notice = state.analysis.notice;
  const std::size_t earlier = error_message.size();
  if (!attempt([&] { step.collect(state); })) {
    keep_refusal(earlier);
  } else {
    show_new_warnings(earlier_warnings);
    show_new_notice(earlier_notice);
  }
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
  sub_view_current_ = 0;
  show_displacements(view_current_ == 0);
}

void UIState::close_image() {
  unless_work_lost([this] { unload_image(); });
}

void UIState::unload_image() {
  end_editing();
  state.image.resize(0, 0);
  // The points found in the image go with it. A saved scene keeps them on disk.
  state.mesh.clear();
  state.reset_state();
  image_path.clear();
  scene_file_.clear();
  data_available = false;
  compute_histogram();
}

void UIState::discard_lattice() {
  end_editing();
  phase_1();
  state.regions.clear();
  state.mesh.triangles.resize(0, 3);
  state.mesh.rebuild_connectivity();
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
