#pragma once

#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/ScratchFolder.hpp"
#include "support/pictures.hpp"
#include "viewer/gui/UIState.hpp"
#include "viewer/gui/icons.hpp"

namespace florvane {

/// The whole interface without a display, worked through mouse and keyboard events, on a picture of a 14 x 14 lattice
/// whose middle is pulled to the right.
class Window : public testing::Test {
 protected:
  static constexpr auto left = render::MouseButton::left;
  static constexpr int marker_count = 14 * 14;
  /// Longer than any step of the window's picture takes on a busy machine.
  static constexpr std::chrono::seconds step_time_limit{120};

  Window() {
    Eigen::MatrixXd markers = test::hexagonal_sites(14, 14, 12, 20.3);
    for (auto marker : markers.rowwise())
      marker[0] += 1.5 * std::exp(-(marker - Eigen::RowVector3d(100, 88, 0)).squaredNorm() / 500);
    test::write_png(image, test::spot_picture(203, 176, markers, 2));
    // File dialogs take what they offer.
    setenv("PATH", folder.path().c_str(), 1);
    std::filesystem::permissions(
        folder.write("zenity",
                     "#!/bin/sh\nfor a; do case \"$a\" in --filename=*) echo \"${a#--filename=}\";; esac; done\n"),
        std::filesystem::perms::owner_all);
    state.mesh_size = 0.8f;
    state.padding_size = state.thickness = 6;
    ui.initialize();
    ui.load_image(image);
    ui.init(&ui.viewer);
    frames(3);
  }
  ~Window() override {
    ui.shutdown();
    setenv("PATH", path_.c_str(), 1);
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      ui.pre_draw();
      if (with_right_panel) ui.draw_right_panel(0, 250);
      ui.post_draw();
    }
  }

  void point_at(double x, double y) {
    ui.viewer.mouse_move(x, y);
    frames(1);
  }

  /// Moves the mouse over a point of the image.
  void point_at(const Eigen::Vector3d& point) {
    const Eigen::Vector2d pixel = ui.viewer.camera.project(point);
    const double ratio = ui.viewer.pixel_ratio();
    point_at(pixel.x() / ratio, (ui.viewer.camera.viewport.y() - pixel.y()) / ratio);
  }

  /// Sweeps the mouse over the open windows until it is on the widget whose id is `id_in(window)`.
  bool point_at_widget(const std::function<ImGuiID(const ImGuiWindow&)>& id_in) {
    frames(2);
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    for (int w = context.Windows.Size - 1; w >= 0; --w) {
      const ImGuiWindow& window = *context.Windows[w];
      const ImRect area = window.Rect();
      for (float y = area.Min.y + 8; window.Active && y < area.Max.y; y += 12) {
        for (float x = area.Min.x + 14; x < std::min(area.Max.x, area.Min.x + 300); x += 18) {
          point_at(x, y);
          if (context.HoveredId == id_in(window)) return true;
        }
      }
    }
    return false;
  }

  /// `scopes` are the tree nodes and inputs around the widget, from the outside in.
  bool point_at(const char* label, std::initializer_list<const char*> scopes = {}) {
    return point_at_widget([&](const ImGuiWindow& window) {
      ImGuiID seed = window.ID;
      for (const char* scope : scopes) seed = ImHashStr(scope, 0, seed);
      return ImHashStr(label, 0, seed);
    });
  }

  /// Ends with the frame in which a button sees the click.
  void click() {
    ui.viewer.mouse_down(left);
    frames(1);
    ui.viewer.mouse_up(left);
    frames(1);
  }

  void click(const Eigen::Vector3d& point) {
    point_at(point);
    click();
  }

  /// Clicks a widget, and waits for what that starts.
  void press(const char* label, std::initializer_list<const char*> scopes = {}) {
    ASSERT_TRUE(point_at(label, scopes)) << label;
    click();
    frames(10);
    finish_step();
  }

  /// Draws frames until the step that runs, if any, has ended and its outcome is on screen, or fails the test after
  /// `step_time_limit`.
  void finish_step() {
    const auto deadline = std::chrono::steady_clock::now() + step_time_limit;
    while (ui.step.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames(1);
    }
    EXPECT_FALSE(ui.step.running()) << "a step still runs after " << step_time_limit.count() << " s";
    frames(2);
  }

  /// Presses and lets go of a key, and waits for what it starts.
  void tap(int key, int modifiers = 0) {
    ui.key_down(key, modifiers);
    ui.key_up(key, modifiers);
    frames(3);
  }

  void choose(const char* combo, int index, const char* entry) {
    press(combo);
    ASSERT_TRUE(point_at_widget(
        [&](const ImGuiWindow& list) { return ImHashStr(entry, 0, ImHashData(&index, sizeof index, list.ID)); }));
    click();
    frames(2);
  }

  void drag(const Eigen::Vector3d& from, const Eigen::Vector3d& to) {
    point_at(from);
    ui.viewer.mouse_down(left);
    point_at(to);
    ui.viewer.mouse_up(left);
    frames(1);
  }

  /// Goes from a fresh image to phase 1 with points, or on to phase 2 or 3, or by the buttons on to the results.
  void advance_to(int phase) {
    ui.detect_vertices();
    if (phase >= 2) ui.untangle();
    if (phase >= 3) ui.relax();
    ASSERT_EQ(ui.error_message, "");
    if (phase < 4) return;
    for (const char* button : {"Build volumetric mesh", icons::next}) press(button);
    ASSERT_EQ(state.phase_enumeration, 4) << ui.error_message;
  }

  void expect_and_dismiss_error(const std::string& text) {
    EXPECT_THAT(ui.error_message, testing::HasSubstr(text));
    press("OK");
    EXPECT_EQ(ui.error_message, "");
  }

  /// Deletes the marker nearest `place` as though detection had missed it, which is no edit by hand: the window adds a
  /// point only where a marker shows that no point holds, and then at that marker.
  void miss_marker_near(const Eigen::Vector3d& place) { state.delete_vertex(nearest_marker(place)); }
  int nearest_marker(const Eigen::Vector3d& place) const {
    Eigen::Index nearest = 0;
    (state.mesh.moved.rowwise() - place.transpose()).rowwise().squaredNorm().minCoeff(&nearest);
    return static_cast<int>(nearest);
  }

  render::Layer& layer(UIState::LayerId id) { return ui.mesh_by_id(id); }
  Eigen::Vector3d marker(int index) const { return state.mesh.moved.row(index); }

  test::ScratchFolder folder;
  const std::string image = folder / "well.png";
  const std::string scene = folder / "well/all.json";
  State state;
  UIState ui{state};
  bool with_right_panel = false;

 private:
  std::string path_ = std::getenv("PATH");
};

}  // namespace florvane
