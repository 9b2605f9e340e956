#pragma once

#include <Eigen/Core>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "florvane/State.hpp"
#include "viewer/gui/BackgroundStep.hpp"
#include "viewer/gui/DisplayOptions.hpp"
#include "viewer/gui/ResultPicture.hpp"
#include "viewer/render/Menu.hpp"
#include "viewer/render/Viewer.hpp"

namespace florvane {

/// What a file that a save would replace holds.
struct ReplacedFile {
  bool exists = false;
  bool is_scene = false;  ///< A json object with the markers of a scene, which every scene holds.
  int phase = -1;         ///< The scene's, or -1 if it names none.
  std::string what;       ///< What a file that is not a scene is, for the message that refuses to replace it.
};

/// What the next click on the image does. The first that is set applies.
struct ClickModes {
  bool select_region_mode = false;
  bool add_mode = false;
  bool delete_mode = false;
  bool move_mode = false;
  bool mark_good_mode = false;
  bool mark_bad_mode = false;

  void toggle_add() {
    add_mode = !add_mode;
    delete_mode = false;
  }
  void toggle_delete() {
    delete_mode = !delete_mode;
    add_mode = false;
  }
};

/// A choice that the window waits for, in a popup. Each answer is a label and what it does. Return picks the default
/// answer, which is the one that loses nothing, and Escape the last, which is to cancel. Keys answer only the popup
/// that has been on screen, on top, since an earlier frame.
struct Question {
  std::string message;
  std::string title = "Question";  ///< The popup's; a notice that asks nothing has its own, and "OK" alone.
  std::vector<std::pair<std::string, std::function<void()>>> answers;
  std::size_t default_answer = 0;
  bool closes_window = false;  ///< Whether it asks on behalf of a request to close the window.
};

/// The program's window. It runs the pipeline's steps on request and, in every frame, redraws its layers from the
/// pipeline's state. Its operations do not throw: a failure is printed and shown in `error_message`.
///
/// The layers lie in the frame of the point mesh, with y down the picture as its file stores it, and the picture
/// appears the way up its file holds it.
class UIState : public render::Menu {
 public:
  enum LayerId {
    hull_id,
    points_id,
    image_id,
    bad_region_id,
    matching_id,
    selected_region_id,
    results_id,
    place_id,
    layer_count
  };

  /// The window on the program's one pipeline state.
  static UIState* ui_state();

  explicit UIState(State& pipeline) : state(pipeline) {}

  State& state;
  render::Viewer viewer;
  DisplayOptions display;
  ClickModes modes;
  /// The long step that runs, if any. Nothing else touches `state` while it does. Its end wakes the window.
  BackgroundStep step{[this] { viewer.wake_from_any_thread(); }};

  std::string image_path;
  std::string save_folder;  ///< The image's own, which holds the scene that a save writes unless another was opened.
  bool data_available = false;  ///< Whether `save_folder` holds a scene.
  std::string error_message;    ///< Shown in a popup until the user dismisses it.
  /// Asked one at a time, the first on screen until the user answers it.
  std::deque<Question> questions;
  std::string status_message;  ///< Shown in the menu bar for a few seconds.

  int dragged_vertex = -1;
  int selected_region = -1;
  std::string region_status_text;
  int split_count = -1;  ///< How many ends of a cut through a region have been clicked; -1 when not cutting.

  double color_min = 0;  ///< With `color_max`, the ends of the results' colour scale.
  double color_max = 0;
  Eigen::VectorXf histogram;                             ///< Of the image: 64 equal bins, and one for pure white.
  std::shared_ptr<const render::Texture> image_texture;  ///< The image within the contrast window.

  bool show_right_panel = true;

  // UIState.cpp

  /// Sets up the viewer and its layers. Due once, before anything else.
  void initialize();
  /// Returns when the window is closed. Throws `render::NoWindow` if none can be opened.
  void launch() { viewer.launch(); }
  void init(render::Viewer* owner) override;
  /// Draws now and then while a step runs, for its clock, at once when it has ended, and wakes up to take a status
  /// message away.
  double wait_allowed() const override;
  /// Quits, as the File menu does, or once the step that runs has ended.
  bool close_requested() override;
  /// Keeps the points in proportion to the picture, and a view that the user has not moved fitted to the window.
  void post_resize(int width, int height) override;
  render::Layer& mesh_by_id(LayerId id) { return viewer.layers[id]; }

  /// Shows the hull, the points and the image, and selects nothing.
  void reset_viewer();

  // Each enters a phase and sets the display to suit it.
  void phase_0() { enter_phase(0); }
  void phase_1() { enter_phase(1); }
  void phase_2() { enter_phase(2); }
  void phase_3() { enter_phase(3); }
  void phase_4() { enter_phase(4); }

  // actions.cpp

  /// Ends the program, after asking what becomes of unsaved work. While a step runs or a popup waits for its answer, it
  /// does so once they are done.
  void quit();
  /// Asks what becomes of unsaved work, then for a scene file to load, starting at the saved scene of the image, and
  /// loads it.
  void choose_scene();
  /// Loads an image now. If it cannot be read, what is on screen stays; with nothing on screen, the folder that a save
  /// would write into becomes the image's, whose saved scene may still be loaded.
  void load_image(const std::string& path);
  /// Loads the scene file `path` now.
  bool load(const std::string& path);
  /// Writes the scene to `save_target`, unless there are no points, and its report beside it if an image is open.
  /// Returns whether it wrote now: before replacing a scene of a later phase it asks, and writes once the user agrees.
  /// It replaces no file that is not a scene, and a save that fails changes no file.
  bool save();
  /// The same to `path`, with ".json" appended unless it ends so in any case; it asks before it replaces a file that
  /// the dialog did not ask about. Later saves write there.
  bool save_as(const std::string& path);
  /// The scene that a save writes: the one last opened or saved as, or else that of the image's folder; or nothing.
  std::string save_target() const;
  /// Whether the points and results on screen differ from what was last saved or loaded.
  bool has_unsaved_work() const;
  /// Whether a popup waits for the user, who must answer it first, or a step runs.
  bool popup_open() const { return !error_message.empty() || !questions.empty() || step.running(); }
  /// The question on screen, or null.
  const Question* question() const { return questions.empty() ? nullptr : &questions.front(); }
  /// Puts a question after those that wait already, unless the same one waits.
  void ask(Question question);
  /// Shows the whole image, or the points if there is no image, at the first zoom, in the room beside the panel.
  void fit_view();
  /// The place that the last refusal named, in the frame of the points, which is marked until the next step or new
  /// points. Edits keep it, since the refusal may ask for several.
  const std::optional<Eigen::Vector2d>& pointed_place() const { return pointed_place_; }
  /// What the stage panel says after a refusal, until the next step: the refusal, the place that it marks if any, and
  /// what to do from the stage on screen.
  std::string pointed_advice() const;
  /// Where the pointer is on the image, in the frame of the points and of the messages: x is the column + 1 and y the
  /// row + 1, counted from the top of the file.
  std::optional<Eigen::Vector2d> pointer_on_image() const;
  /// Why the point under the pointer is left out of the measurements, or nothing if it is measured or there is none.
  /// A measured point of a bad region, which is drawn apart, is said to be one.
  std::string left_out_under_pointer() const;
  /// The diameter of the points over the spacing of the lattice on screen.
  float point_share() const { return point_share_; }
  void set_point_share(float share);

  // The long steps, each run now. The buttons run them in the background.
  void detect_vertices() { run_step_now(detection()); }
  void untangle() { run_step_now(untangling()); }
  void relax() { run_step_now(relaxation()); }
  void build_volume_mesh() { run_step_now(volume_meshing()); }
  void analyze() { run_step_now(analysis()); }

  Step detection();
  Step untangling();
  Step relaxation();
  Step volume_meshing();
  Step analysis();
  /// Starts a step in the background, after putting the tools away.
  void start_step(Step step);
  void run_step_now(const Step& step);

  void compute_hull();
  void compute_triangulation() { display.show_points = true; }
  void clean_hull() { state.clean_hull(); }

  // layers.cpp

  /// Redraws all layers, and sets the camera for the flat or the spatial view.
  void viewer_control();
  void viewer_control_2d();
  void viewer_control_3d();
  void display_image();
  /// Shows the bare lattice at its rest positions, until the next redraw.
  void draw_mesh();
  /// Makes a layer matt, and so bright that a face seen head-on has its true colour.
  static void fix_color(render::Layer& layer);

  // editing.cpp

  bool mouse_down(render::MouseButton button, int modifiers) override;
  bool mouse_up(render::MouseButton button, int modifiers) override;
  bool mouse_move(double x, double y) override;
  bool mouse_scroll(float delta) override;
  bool key_pressed(unsigned int character, int modifiers) override;
  bool key_down(int key, int modifiers) override;
  bool key_up(int key, int modifiers) override;
  void deselect_all_buttons() { modes = {}; }
  /// Whether the point tools are on screen, and their keys may pick them: in detection, and in meshing, where a refusal
  /// of the lattice sends the user to add markers.
  bool point_tools_shown() const {
    return (state.phase_enumeration == 1 || state.phase_enumeration == 2) && !display.view_3d;
  }
  /// Whether a click can edit the points: not while the slab or the results are shown.
  bool editing_allowed() const { return !display.view_3d && state.phase_enumeration < 4; }
  /// Keeps the left button from moving the camera in the flat view. Returns whether it did.
  bool block_mouse_behavior(render::MouseButton button);

  // histogram.cpp

  void compute_histogram();
  /// Makes the texture show grey values up to `low` as black and from `high` as white.
  void set_contrast(double low, double high);

  // viewer_panel.cpp

  /// The "Viewer" panel with its legend, layer switches and region tools. The standard frame leaves it out.
  void draw_right_panel(float top, float width);
  /// Writes the selected region's vertices and edges under `save_folder`.
  void export_region();

 protected:
  void draw_viewer_window() override;

 private:
  // UIState.cpp
  void enter_phase(int phase);
  /// Puts every tool away, for a new stage or new data.
  void end_editing();
  void deselect_region();
  bool has_selected_region() const { return selected_region >= 0 && selected_region < std::ssize(state.regions); }
  bool has_points() const { return state.mesh.points.size() > 0; }
  void set_point_size(float size);
  /// The median edge of the lattice in the frame of the points, or 0 without a lattice.
  double lattice_spacing() const;
  /// The spacing of the lattice in the frame of the points, or without a lattice the spacing that lattices have as a
  /// rule.
  double spacing() const;
  /// That on screen at the first zoom, in pixels.
  double fitted_spacing() const;
  /// Sizes the points for the lattice, the view and the window, in the proportion that the user has chosen.
  void refit_point_size();
  /// The same for the lattice and the window as last fitted.
  void resize_points();
  /// Frames the box of the two rows of `corners` beside the panel at the first zoom.
  void frame_box(const Eigen::MatrixXd& corners);
  /// Keeps the refusal that `error_message` holds from `from` on, for the stage panel until the next step. If it names
  /// a place, as in "near (217, 167)", marks it, shows the lattice around it in the flat view, and says in the error
  /// what to do there in the window.
  void keep_refusal(std::size_t from);
  /// Shows the refusals that the step just run set aside as warnings, beyond `earlier`, as a refusal is shown.
  void show_new_warnings(const std::vector<Warning>& earlier);
  /// Shows the slab's notice where the step just run has given it one other than `earlier`. The step stands.
  void show_new_notice(const std::string& earlier);
  void forget_pointed_place();
  /// How to add a marker from the stage on screen, for a refusal that asks for markers; or nothing.
  std::string how_to_add_markers() const;
  /// Zooms in by wheel steps, or out for negative ones. Steps in and out cancel.
  void zoom(int steps);
  /// The scene file that a save would write: the detection settings are those of the points.
  std::string scene_text() const;
  /// Tells what a save has written, and which settings it holds as they were before being typed. `report` is empty
  /// when none was drawn.
  void announce_saved(const std::string& file, const std::string& report);
  void show_status(std::string message);
  /// Runs something that may change the pipeline's state or throw, and redraws. Returns whether it succeeded.
  bool attempt(const std::function<void()>& operation);

  // actions.cpp
  /// Runs `then` at once, or after the user has saved or discarded the unsaved work; not if the user cancels.
  /// `closes_window` tells whether `then` closes the window.
  void unless_work_lost(const std::function<void()>& then, bool closes_window = false);
  /// Detects the markers anew, after asking what becomes of the corrections made by hand since the last detection, if
  /// they are not saved.
  void detect_again();
  /// Throws unless there are points to save.
  void require_something_to_save() const;
  /// Saves into `save_folder`, and then runs `then`.
  bool save_then(const std::function<void()>& then);
  /// Writes the scene to `file`, or asks first if it holds a later phase or if `ask_if_it_exists`. Then runs `then`.
  bool save_to(const std::string& file, bool ask_if_it_exists, const std::function<void()>& then);
  /// `held` is what `file` held when the save began.
  void write_scene(const std::string& file, const ReplacedFile& held, const std::string& text);
  /// Writes both whole, then renames them, the scene last.
  void write_scene_and_report(const std::string& file, const std::string& text, const std::string& report);
  /// The detection settings that the points were found with, from now on.
  void note_detection_settings();
  void frame_image();
  /// Asks what becomes of unsaved work, and then for the image to open, starting in the folder of the image on screen,
  /// or in `folder` without one.
  void choose_image(const std::string& folder);
  /// The folder of the image on screen, ending in a slash, where the file dialogs start; `otherwise` without one.
  std::string image_folder_or(const std::string& otherwise) const;
  void choose_scene_file();
  void show_volume();
  void show_results();
  /// Stage 1's way back, which drops the image and its points after asking what becomes of unsaved work.
  void close_image();
  void unload_image();
  void discard_lattice();
  void back_to_meshing();
  void discard_volume();

  // layers.cpp
  Eigen::MatrixXd shown_positions() const;
  void draw_lattice(const Eigen::MatrixXd& positions);
  void draw_points(const Eigen::MatrixXd& positions);
  void draw_regions(const Eigen::MatrixXd& positions);
  void draw_pointed_place();
  void draw_pointed_line();

  // editing.cpp
  std::optional<Eigen::Vector3d> cursor_on_image() const;
  bool click_on_region();
  bool click_on_image();
  void edit_points(const std::function<void()>& edit);
  void mark_vertex(int vertex);
  void pick_split_end(int vertex);

  // frame.cpp
  float draw_menu_bar();
  void draw_file_entries();
  void draw_view_entries();
  void draw_crosshair() const;
  /// The pointer's position on the image, in the menu bar.
  void draw_pointer_readout() const;
  /// Says why the point under the pointer is left out.
  void draw_left_out_tooltip() const;
  void draw_error_popup();
  void draw_question_popup();
  /// The notice of the step that runs, with its time.
  void draw_step_popup();
  /// Shows the outcome of a step that has ended.
  void collect_step();
  /// Whether the popup `title` may take the keys in this frame.
  bool answers_keys(const char* title) const;
  /// Closes the menus and the colour picker.
  void close_menus();
  /// Runs the shortcuts that came while a field had the keyboard, in their order, once it has let go. One that meets a
  /// popup waits until the popup is answered.
  void run_waiting_shortcuts();

  // stage_panels.cpp
  void draw_left_panel(float top, float width);
  void draw_pointed_advice();
  void draw_file_menu();
  /// What the save buttons write, and where.
  std::string save_explanation() const;
  void draw_points_menu();
  void draw_point_tools();
  void draw_mesh_menu();
  void draw_analysis_menu();
  void draw_pillar_form();
  void draw_substrate_form();
  void draw_results_menu();
  /// Colours the results by displacements, or by tractions.
  void show_displacements(bool displacements);
  /// That of the values that colour the results.
  const char* result_unit() const;
  /// Draws the back and the next button. The second starts `next`.
  void draw_steps(void (UIState::*back)(), Step (UIState::*next)(), bool step_enabled, bool back_enabled = true);

  // histogram.cpp
  void draw_histogram_menu();

  // viewer_panel.cpp
  void draw_legend_menu();
  void draw_layer_menu();
  void draw_region_menu();

  /// The image's rectangle as last drawn, which is what the mouse picks on.
  std::shared_ptr<const render::Surface> image_rectangle_;
  /// The lattice as last drawn. Kept while it stays the same, so that the renderer need not upload it again.
  std::shared_ptr<const render::Surface> lattice_;
  std::optional<ResultPicture> result_picture_;
  std::optional<Eigen::Vector2d> pointed_place_;
  /// A line of the picture that the last refusal named, as in "across the column x = 279", marked as the place is.
  struct PointedLine {
    bool along_column;  ///< A column, at x = `at`; otherwise a row, at y = `at`.
    double at;
  };
  std::optional<PointedLine> pointed_line_;
  /// The last refusal of a step or a scene, kept on screen until the next step; it named any `pointed_place_`.
  std::string refusal_;
  Eigen::Vector2i split_vertices_{-1, -1};
  int key_down_with_control_ = 0;
  bool close_waiting_ = false;  ///< A close was requested while a step ran or a popup waited for its answer.
  /// Whether points have been added, deleted or moved by hand since they were detected, loaded or saved.
  bool edited_by_hand_ = false;
  /// Where points were deleted by hand since the markers were detected or loaded: a site that the lattice then makes
  /// up there is one that the user emptied, not one where nothing was found.
  std::vector<Eigen::Vector2d> deleted_by_hand_;
  bool was_deleted_by_hand(int point) const;
  /// That the point lies in a bad region, if it does, and what that is; or nothing.
  std::string in_bad_region(int point) const;
  /// The modal popup on top when the frame began, which alone may take keys in it.
  const void* key_popup_ = nullptr;
  std::vector<int> waiting_shortcuts_;  ///< 'S' or 'O', pressed while a field had the keyboard.
  /// The width of the panel on the left, enough for the longest label beside its input, and about the height of the
  /// menu bar, on a normal screen.
  static constexpr float panel_width = 290, menu_bar_height = 21;
  static constexpr double zoom_step = 1.1;
  static constexpr int min_zoom_steps = -24;  ///< A tenth of the fitted view.
  int zoom_steps_ = 0;                        ///< Wheel steps from the fitted view.
  double fitted_spacing_ = 0;
  bool view_fitted_ = true;  ///< Whether the view is as `fit_view` left it, not zoomed, panned nor turned.
  /// The diameter of a point over the spacing of the lattice, as the user has chosen. Leaves a dark gap between
  /// neighbours.
  float point_share_ = 0.3f;
  std::size_t saved_scene_ = 0;  ///< A hash of the scene as last saved or loaded.
  std::string scene_file_;       ///< The scene last loaded or saved, since the image was opened.
  /// Whether the relaxed lattice on screen was judged as it was relaxed here, and not loaded.
  bool lattice_judged_ = false;
  float detected_sigma_ = 0;  ///< With `detected_otsu_`, the settings that the points were found with.
  float detected_otsu_ = 0;
  std::chrono::steady_clock::time_point status_until_;
  float min_img_ = 0;  ///< With `max_img_`, the contrast window.
  float max_img_ = 1;
  int view_current_ = 0;      ///< The results' "View": 0 displacement, 1 traction. Kept for the next results.
  int sub_view_current_ = 0;  ///< Its component: 0 magnitude, then x, y, z.
  bool show_histogram_ = true;
  bool show_legend_ = true;
  bool show_layers_ = true;
  bool show_region_ = true;
};

}  // namespace florvane
