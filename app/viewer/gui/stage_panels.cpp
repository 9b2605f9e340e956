// The left panel: the file window, and the window of the current stage.

#include <algorithm>
#include <array>

#include "florvane/utils/files.hpp"

#include "viewer/gui/UIState.hpp"
#include "viewer/gui/icons.hpp"
#include "viewer/gui/widgets.hpp"

namespace florvane {
namespace {

using namespace widgets;

/// Under the names that the settings file and the guide give them.
constexpr std::array<const char*, 2> material_models{"LinearElasticity", "NeoHookean"};

/// What each entry of the results' component box shows, in its order.
constexpr Attribute result_components[] = {Attribute::norm, Attribute::x, Attribute::y, Attribute::z};

/// A formulation that only a settings file can choose is shown as well.
void material_combo(std::string& formulation) {
  // The text is left alone until an entry is picked, so a name outside the list survives being
  // shown. EndCombo belongs only to a box that is open.
  if (!ImGui::BeginCombo("Material Model", formulation.c_str())) return;
  for (const char* model : material_models)
    if (ImGui::Selectable(model, formulation == model)) formulation = model;
  ImGui::EndCombo();
}

bool scaling_input(Settings& settings) {
  return number_input("Scaling", settings.scaling, 0.01f, 0.001f, "%.3f",
                      "The size of an image pixel on the gel, in µm per pixel [µm/px]");
}

/// Returns whether any of them changed.
bool mesh_option_inputs(Settings& settings) {
  const ItemWidth width(0.42f);
  bool changed = number_input("Padding [µm]", settings.padding_size, 1, 0, "%.0f");
  // With |= each input is drawn even after one has changed; || would skip the rest for that frame.
  changed |= number_input("Thickness [µm]", settings.thickness, 1, 0, "%.0f");
  changed |= ImGui::Checkbox("Relative Threshold", &settings.relative_threshold);
  tooltip("Set the threshold relative to the maximum displacement of the detected points.");
  constexpr const char* threshold_explanation =
      "Threshold on the displacement to identify regions that will be meshed more finely.";
  if (settings.relative_threshold) {
    // Entered in percent of the largest displacement, and kept as a fraction of it.
    float percent = 100 * settings.displacement_threshold;
    // The threshold is written only on an edit, so that the trip through percent, 0.15 to 15 and
    // back, can't shift it by rounding in each frame.
    if (number_input("Displ. Thres. [%]", percent, 0, 0, "%.1f", threshold_explanation)) {
      settings.displacement_threshold = percent / 100;
      changed = true;
    }
  } else {
    changed |= number_input("Displ. Thres. [µm]", settings.displacement_threshold, 0, 0, "%.3f", threshold_explanation);
  }
  changed |= number_input("Edge Length", settings.mesh_size, 0, 0, "%.3f",
                          "Target edge length for the mesh generated for the physical simulation.\n"
                          "If adaptive meshing is used, this value specifies the minimum edge length.\n"
                          "The length is expressed in terms of the median edge-length of the\n"
                          "reconstructed Delaunay mesh.");
  double& gradation = settings.mmg_options.hgrad;
  changed |= ImGui::InputDouble("Gradation", &gradation, 0, 0, "%.3f");
  tooltip(
      "Use this parameter to control the ratio between the length of\n"
      "adjacent edges of the mesh generated for the physical simulation.");
  gradation = std::max(1.0, gradation);
  return changed;
}

}  // namespace

// Stacks two windows: the second starts where the first ends, so its place follows the file window
// as that folds or grows. ImGui wants End() for each window begun, even a folded one, which is why
// it stands outside the condition.
void UIState::draw_left_panel(float top, float width) {
  const bool expanded = begin_panel("Input File", nullptr, 0, top, width);
  if (ImGui::IsItemHovered() && !save_folder.empty()) ImGui::SetTooltip("%s", save_folder.c_str());
  if (expanded) draw_file_menu();
  top += ImGui::GetWindowHeight();
  ImGui::End();

  struct Stage {
    const char* title;
    void (UIState::*draw)();
  };
  static constexpr std::array<Stage, 4> stages{{{"Stage 1 - Detection", &UIState::draw_points_menu},
                                                {"Stage 2 - Meshing", &UIState::draw_mesh_menu},
                                                {"Stage 3 - Analysis", &UIState::draw_analysis_menu},
                                                {"Results", &UIState::draw_results_menu}}};
  // Phases count from 1 and the table from 0, so phase 2 takes entry 1. Any phase outside the
  // table, such as 0, leaves only the file window.
  if (state.phase_enumeration < 1 || state.phase_enumeration > std::ssize(stages)) return;
  const Stage& stage = stages[state.phase_enumeration - 1];
  // No close box: nothing would bring the panel back. It folds away with the arrow of its title bar.
  if (begin_panel(stage.title, nullptr, 0, top, width)) {
    (this->*stage.draw)();
    draw_pointed_advice();
  }
  ImGui::End();
}

void UIState::draw_pointed_advice() {
  const std::string advice = pointed_advice();
  if (advice.empty()) return;
  divider();
  // In the colour of the ring.
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0.6f, 0.53f, 1));
  text_wrapped(advice);
  ImGui::PopStyleColor();
}

std::string UIState::save_explanation() const {
  const std::string target = save_target();
  if (target.empty()) return "Save the scene (Ctrl+S); without an image, with File > Save As..";
  return "Save the scene to " + target + " (Ctrl+S), and with an image open its report beside it";
}

void UIState::draw_file_menu() {
  const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
  // A negative width ends the button that far from the right edge: with a scaled tool size of 30
  // and a gap of 4 it is -68, room for two tool buttons and their gaps.
  if (ImGui::Button("Load Image", {-2 * (scaled(tool_size) + gap), scaled(tool_size)})) choose_image("./");
  ImGui::SameLine(0, gap);
  // The guard lives to the end of the if statement, so it covers this button and its action but
  // not the next one.
  if (const Disabled guard(!data_available); icon_button(icons::open, tool_size, "Load saved data for current image"))
    choose_scene();
  ImGui::SameLine(0, gap);
  // The temporary string outlives the call that takes its c_str(), as it lasts until the whole
  // condition is evaluated.
  if (const Disabled guard(!has_points()); icon_button(icons::save, tool_size, save_explanation().c_str())) save();
}

// Editing Sigma or Otsu starts nothing by itself, as the results of their inputs are ignored here;
// Detect starts the new detection.
void UIState::draw_points_menu() {
  const ItemWidth width(0.5f);
  number_input("Sigma", state.sigma, 0.1f, 0, "%.2f", "Sigma for fitting Gaussians");
  number_input("Otsu", state.otsu_multiplier, 0.1f, 0, "%.2f", "Multiplier to Otsu level for thresholding");
  if (const Disabled guard(state.image.size() == 0); wide_button("Detect")) detect_again();
  divider();
  draw_histogram_menu();
  // Open while one of its tools is on, which may have been picked in stage 2.
  if (modes.add_mode || modes.delete_mode || modes.move_mode) ImGui::SetNextItemOpen(true);
  if (ImGui::TreeNode("Advanced vertex options")) {
    draw_point_tools();
    ImGui::TreePop();
  }
  // With no image and no points there is nothing to close.
  draw_steps(&UIState::close_image, &UIState::untangling, has_points(), state.image.size() > 0 || has_points());
}

void UIState::draw_point_tools() {
  if (icon_button(icons::trash, tool_size, "Delete points (d)", modes.delete_mode)) modes.toggle_delete();
  ImGui::SameLine();
  if (icon_button(icons::plus, tool_size, "Add missing points (a)", modes.add_mode)) modes.toggle_add();
  ImGui::SameLine();
  if (icon_button(icons::arrows, tool_size, "Move points to their correct position by clicking and dragging",
                  modes.move_mode))
    modes.move_mode = !modes.move_mode;
}

void UIState::draw_mesh_menu() {
  if (wide_button("Move vertex", modes.move_mode)) modes.move_mode = !modes.move_mode;
  // Adding or deleting a point drops the lattice and returns to detection, from where > meshes again.
  if (wide_button("Add point (a)", modes.add_mode)) modes.toggle_add();
  tooltip("Add a marker that detection missed where you click, and go back to stage 1; mesh again with >");
  if (wide_button("Delete point (d)", modes.delete_mode)) modes.toggle_delete();
  tooltip("Delete the point nearest to where you click, and go back to stage 1; mesh again with >");
  draw_steps(&UIState::discard_lattice, &UIState::relaxation, true);
}

// The pillar box picks the form, and with it what the next step needs: pillars can be analysed at
// once, a substrate only after its volumetric mesh is built.
void UIState::draw_analysis_menu() {
  const ItemWidth width(0.55f);
  ImGui::SliderFloat("Displacement", &display.displacement_blend, 0, 1);
  ImGui::Checkbox("Pillars", &state.image_from_pillars);
  divider();
  if (state.image_from_pillars) {
    draw_pillar_form();
  } else {
    draw_substrate_form();
  }
}

void UIState::draw_pillar_form() {
  // The input has to stand first: after the other test, && would leave it undrawn while there is
  // no analysis. A new scale drops the volume, whereas the other three values leave it.
  if (scaling_input(state) && !state.analysis.empty()) discard_volume();
  number_input("E [MPa]", state.eps, 0.1f, 0.01f, "%.3f", "Young's modulus of pillars [MPa]");
  number_input("I", state.I, 0.1f, 0.01f, "%.3f", "Area moment of inertia [µm^4]");
  number_input("L", state.L, 0.1f, 0.01f, "%.3f", "Length of pillars [µm]");
  draw_steps(&UIState::back_to_meshing, &UIState::analysis, true);
}

// The material, E and nu are left out of slab_changed, so editing them keeps the volume, while a
// new scaling or mesh option drops it.
void UIState::draw_substrate_form() {
  material_combo(state.formulation);
  bool slab_changed = scaling_input(state);
  number_input("E [kPa]", state.E, 0.1f, 0.01f, "%.3f", "Young's modulus [kPa]");
  number_input("nu", state.nu, 0.1f, 0.01f, "%.3f", "Poisson's ratio");
  if (ImGui::TreeNode("Advanced mesh options")) {
    slab_changed |= mesh_option_inputs(state);
    ImGui::TreePop();
  }
  if (slab_changed && !state.analysis.empty()) discard_volume();
  if (wide_button("Build volumetric mesh")) start_step(volume_meshing());
  draw_steps(&UIState::back_to_meshing, &UIState::analysis, !state.analysis.empty());
}

// The view box sets what is coloured, the component box which part of it, and the colour bar shows
// the range that the 3D view stored in color_min and color_max when it last drew results. Both
// component boxes share one index, so Ty becomes Uy when the view changes.
void UIState::draw_results_menu() {
  const ItemWidth width(0.4f);
  // ImGui reads entries up to an empty one, so the list ends in a null character plus the
  // literal's own terminator.
  if (ImGui::Combo("View", &view_current_, "U\0T\0")) show_displacements(view_current_ == 0);
  tooltip("What colours the gel's surface: U its displacements [µm], T the traction forces on it");
  const bool chosen = display.show_traction ? ImGui::Combo("Component##T", &sub_view_current_, "Mag\0Tx\0Ty\0Tz\0")
                                            : ImGui::Combo("Component##U", &sub_view_current_, "Mag\0Ux\0Uy\0Uz\0");
  tooltip(display.show_traction ? "The traction's magnitude, or its component along x, y or z"
                                : "The displacement's magnitude, or its component along x, y or z");
  // In the traction view the box rules in every frame. For displacements only a choice writes the
  // attribute, so one set elsewhere stays until then.
  if (chosen || display.show_traction) display.displayed_attribute = result_components[sub_view_current_];
  if (display.show_traction && !state.image_from_pillars) ImGui::Checkbox("Smooth results", &display.smooth_results);
  color_bar(display.color_map, color_min, color_max, result_unit());

  divider();
  // The analysis goes with the slab, and a minute's work with it.
  if (button_left()) unless_work_lost([this] { discard_volume(); });
  ImGui::SameLine();
  if (icon_button(icons::save, step_size, save_explanation().c_str())) save();
}

// Keeps the index of the View box, the traction flag and the attribute in step, so switch views
// through here rather than by setting one of them.
void UIState::show_displacements(bool displacements) {
  view_current_ = displacements ? 0 : 1;
  display.show_traction = !displacements;
  display.displayed_attribute = result_components[sub_view_current_];
}

const char* UIState::result_unit() const {
  if (!display.show_traction) return "µm";
  return state.image_from_pillars ? "µN" : "kPa";
}

// Going back calls its function directly, whereas going on calls one that returns a Step, which is
// handed to start_step(). Neither function runs before its button is pressed, and a disabled
// button is drawn but can't be pressed.
void UIState::draw_steps(void (UIState::*back)(), Step (UIState::*next)(), bool step_enabled, bool back_enabled) {
  divider();
  if (const Disabled guard(!back_enabled); button_left()) (this->*back)();
  ImGui::SameLine();
  if (const Disabled guard(!step_enabled); button_right()) start_step((this->*next)());
}

}  // namespace florvane
