// Mouse and keyboard.

#include <algorithm>
#include <filesystem>
#include <optional>

#include "viewer/gui/UIState.hpp"
#include "viewer/render/picking.hpp"

namespace florvane {

using render::MouseButton;

bool UIState::mouse_down(MouseButton button, int modifiers) {
  if (Menu::mouse_down(button, modifiers)) return true;
  if (button != MouseButton::left) return false;
  // Over the slab or the results a left drag turns the view, whatever tool was left on.
  if (editing_allowed() && has_points() && !step.running() &&
      (modes.select_region_mode ? click_on_region() : click_on_image()))
    return true;
  return block_mouse_behavior(button);
}

bool UIState::block_mouse_behavior(MouseButton button) {
  if (button != MouseButton::left || display.view_3d) return false;
  viewer.mouse_mode = render::Viewer::MouseMode::none;
  return true;
}

std::optional<Eigen::Vector3d> UIState::cursor_on_image() const {
  if (!image_rectangle_) return std::nullopt;
  const auto hit =
      render::unproject_onto_mesh(viewer.cursor(), viewer.camera, image_rectangle_->V, image_rectangle_->F);
  return hit ? std::optional(hit->position) : std::nullopt;
}

bool UIState::click_on_region() {
  const auto hit = render::unproject_onto_mesh(viewer.cursor(), viewer.camera, shown_positions(), state.mesh.triangles);
  if (!hit) return false;
  modes.select_region_mode = false;
  const auto region = std::ranges::find_if(
      state.regions, [&](const Region& r) { return std::ranges::binary_search(r.region_triangles, hit->triangle); });
  if (region == state.regions.end()) return false;
  selected_region = static_cast<int>(region - state.regions.begin());
  region_status_text = Region::pretty_status(region->status);
  viewer_control();
  return true;
}

bool UIState::click_on_image() {
  const auto click = cursor_on_image();
  if (!click) return false;
  int nearest = 0;
  (shown_positions().rowwise() - click->transpose()).rowwise().squaredNorm().minCoeff(&nearest);

  if (modes.add_mode) {
    // The fit comes first, so that a click where no marker shows changes nothing.
    std::optional<MarkerNear> marker;
    if (attempt([&] { marker = state.marker_near(*click); })) edit_points([&] { state.add_marker(*marker); });
  } else if (modes.delete_mode) {
    const Eigen::Vector2d place = shown_positions().row(nearest).head<2>();
    edit_points([&] {
      state.delete_vertex(nearest);
      deleted_by_hand_.push_back(place);
    });
  } else if (modes.move_mode) {
    dragged_vertex = nearest;
  } else if (modes.mark_good_mode || modes.mark_bad_mode) {
    mark_vertex(nearest);
  } else if (split_count >= 0) {
    pick_split_end(nearest);
  } else {
    return false;
  }
  return true;
}

void UIState::edit_points(const std::function<void()>& edit) {
  attempt([&] {
    phase_1();
    edit();
    edited_by_hand_ = true;
    state.reset_state();
    reset_viewer();
  });
}

void UIState::mark_vertex(int vertex) {
  state.mesh.user_mark[vertex] = modes.mark_good_mode ? 1 : -1;
  modes.mark_good_mode = modes.mark_bad_mode = false;
  attempt([&] {
    state.detect_bad_regions();
    state.check_regions();
  });
}

void UIState::pick_split_end(int vertex) {
  split_vertices_[split_count++] = vertex;
  if (split_count < 2) return;
  split_count = -1;
  attempt([&] { state.split_region(split_vertices_); });
}

bool UIState::mouse_move(double /*x*/, double /*y*/) {
  // The viewer pans or turns the view after this, unless a drag of a point takes the move.
  if (viewer.mouse_mode != render::Viewer::MouseMode::none && dragged_vertex < 0) view_fitted_ = false;
  if (dragged_vertex < 0) return false;
  if (const auto position = cursor_on_image()) state.mesh.moved.row(dragged_vertex) = *position;
  viewer_control();
  return true;
}

bool UIState::mouse_up(MouseButton button, int /*modifiers*/) {
  if (button != MouseButton::left || dragged_vertex < 0) return false;
  edited_by_hand_ = true;
  attempt([&] {
    if (state.phase_enumeration == 2) {
      modes.move_mode = false;
      return;
    }
    // The reset undoes the relaxation, and an analysis would find no displacement.
    if (state.phase_enumeration > 2) phase_1();
    state.reset_state();
  });
  return true;
}

bool UIState::mouse_scroll(float delta) {
  viewer.scroll_position += delta;
  // Over a panel the wheel scrolls the panel.
  if (Menu::mouse_scroll(delta) || delta == 0) return true;
  zoom(delta > 0 ? 1 : -1);
  return true;
}

bool UIState::key_pressed(unsigned int character, int modifiers) {
  const bool add = character == 'a' || character == 'A', remove = character == 'd' || character == 'D';
  // A letter typed into a field is not a command, and a popup that waits for an answer takes the keys.
  if (modifiers != 0 || !(add || remove) || typing() || popup_open()) return Menu::key_pressed(character, modifiers);
  // Elsewhere the tools are not on screen, and one click would drop the lattice and the results.
  if (!point_tools_shown()) return true;
  if (add) {
    modes.toggle_add();
  } else {
    modes.toggle_delete();
  }
  return true;
}

bool UIState::key_down(int key, int modifiers) {
  key_down_with_control_ = modifiers == render::control ? key : 0;
  // Where no window manager takes Alt+F4 for itself, the window does what its File menu says.
  if (key == render::keys::f4 && modifiers == render::alt) quit();
  return Menu::key_down(key, modifiers);
}

bool UIState::key_up(int key, int modifiers) {
  // Quick fingers let go of Control first, and would otherwise believe their work saved.
  const bool with_control = modifiers == render::control || key == key_down_with_control_;
  // The menu saw the key go down, and would take it as held for ever.
  const bool menu_wants_it = Menu::key_up(key, modifiers);
  if (!with_control || (key != 'S' && key != 'O') || popup_open()) return menu_wants_it;
  // A field being typed into has not yet handed its value over, so the shortcut waits until it has.
  waiting_shortcuts_.push_back(key);
  run_waiting_shortcuts();
  return true;
}

void UIState::run_waiting_shortcuts() {
  while (!waiting_shortcuts_.empty() && !typing() && !popup_open()) {
    const int key = waiting_shortcuts_.front();
    waiting_shortcuts_.erase(waiting_shortcuts_.begin());
    if (key == 'S') {
      save();
    } else if (key == 'O') {
      std::error_code ignored;
      choose_image(std::filesystem::is_directory("data", ignored) ? "data/" : "./");
    }
  }
}

}  // namespace florvane
