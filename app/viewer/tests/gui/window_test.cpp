/*
 * Drives the interface as a user does, by mouse, keys and file dialogs, and then checks the
 * pipeline's state, the layers drawn, the popups and the files written. Tests reach their stage
 * either by direct calls, which return with the work done, or by buttons, which start a step on a
 * thread of its own. Such a step works on a separate state, and its outcome reaches the window in
 * a later frame. Widgets notice input while a frame is drawn, so the order of events and frames
 * matters throughout. The tests on dialogs put a shell script in the place of the dialog program,
 * and the path it prints is the user's choice.
 */
#include "Window.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "florvane/detection/Verdict.hpp"
#include "viewer/batch_run.hpp"
#include "viewer/gui/widgets.hpp"
#include "viewer/window_run.hpp"

namespace florvane {
namespace {

using Coloring = render::Surface::Coloring;
using Eigen::Vector3d;
using testing::HasSubstr;

// The centre of the bump in the fixture's picture, where the markers are pushed to the right by up
// to 1.5 pixels.
const Vector3d middle(100, 88, 0);

TEST_F(Window, EveryStepRunsBesideTheWindowAndShowsItsOutcomeOnceDone) {
  // The inner lambda copies the phase, because the outer one's parameter is gone by the time the
  // check runs.
  const auto in_phase = [&](int phase) { return [this, phase] { return state.phase_enumeration == phase; }; };
  struct Step {
    std::function<void()> prepare;
    const char* button;
    const char* notice;
    std::function<bool()> done;
  };
  // The rows build on each other: each starts from the state that the one before left, so their
  // order is the order of the pipeline. A row's last entry must be false while its step runs and
  // true once the outcome is taken over.
  const Step steps[] = {
      {[] {}, "Detect", "wait_detect", [&] { return std::ssize(layer(UIState::points_id).points) == marker_count; }},
      {[] {}, icons::next, "wait_meshing", in_phase(2)},
      {[] {}, icons::next, "wait_relax", in_phase(3)},
      {[] {}, "Build volumetric mesh", "wait_3d_mesh", [&] { return !state.analysis.empty(); }},
      {[] {}, icons::next, "wait_analysis", in_phase(4)},
      {[&] {
         // The pillar analysis also ends in phase 4, so the results have to be left first, or its
         // check would hold before the step had run. The results are unsaved, which raises the
         // question that Discard answers.
         press(icons::back);
         press("Discard");
         state.image_from_pillars = true;
       },
       icons::next, "wait_analysis_pillars", in_phase(4)},
  };
  for (const Step& step : steps) {
    step.prepare();
    // Points and clicks by hand, since `press` would wait for the step's end and the notice could
    // no longer be seen.
    ASSERT_TRUE(point_at(step.button)) << step.notice;
    click();
    ASSERT_TRUE(ui.step.running()) << step.notice;
    ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr) << step.notice;
    // ImGui shows a title up to the ## and takes the whole name for the window's identity, so this
    // tells which step's notice is up although all read the same.
    EXPECT_EQ(ImGui::GetTopMostPopupModal()->Name, "Please wait##" + std::string(step.notice));
    // No frame is drawn between the click and this check, so even a step whose thread is done
    // already has not handed its outcome over.
    EXPECT_FALSE(step.done()) << step.notice << ": the window's state waits for the step's end";
    finish_step();
    EXPECT_TRUE(step.done()) << step.notice << ui.error_message;
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr) << step.notice;
  }
}

/// A step that takes as long as the test wants, and at most until the end of the test's scope, so that a failed
/// assertion ends the test rather than leave the window waiting for ever for the step.
struct HeldStep {
  HeldStep() = default;
  // A copy would share the flag, and its destructor would release the step while the original
  // still means to hold it.
  HeldStep(const HeldStep&) = delete;
  HeldStep& operator=(const HeldStep&) = delete;
  ~HeldStep() { release(); }

  // Shared with the step's function, which keeps its own pointer: the thread may still read the
  // flag after this object has gone.
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);

  // The step waits on the flag in naps of 2 ms, and then runs `then` on the state it works on. The
  // lambda captures the pointer and the function by value and not `this`, because the step may
  // outlive the object that made it.
  florvane::Step make(std::function<void(State&)> then) const {
    return {{"wait_held", "Holding", icons::gears},
            [released = released, then](State& work) {
              while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
              then(work);
            },
            {}};
  }
  // Const, since it changes the flag and not the pointer, so a test can hold a const object and
  // still let the step go.
  void release() const { *released = true; }
};

// Holds a step that would move all points by 1, and tries the rest of the interface against it.
// The comparison with `before` shows two things: nothing else changed the points meanwhile, and
// the step's own change arrived exactly once.
TEST_F(Window, WhileAStepRunsTheWindowDrawsLaysOutAndWaitsWithEverythingElse) {
  advance_to(1);
  const Eigen::MatrixXd before = state.mesh.moved;
  const HeldStep held;
  ui.start_step(held.make([](State& work) { work.mesh.moved.array() += 1; }));
  frames(3);
  ASSERT_TRUE(ui.step.running());

  // The window goes on drawing from what it holds, and lays a new size out.
  const Eigen::Index drawn = std::ssize(layer(UIState::points_id).points);
  ui.viewer.resize(800, 600);
  frames(2);
  const render::Camera& camera = ui.viewer.camera;
  // The room for the picture starts at x = 290, beside the panel, and is 600 - 21 = 579 pixels
  // high. Pixels count from the bottom, so the strip left out is the one at the top.
  EXPECT_TRUE(Eigen::AlignedBox2d(Eigen::Vector2d(290, 0), Eigen::Vector2d(800, 579))
                  .contains(Eigen::AlignedBox2d(camera.project({0, 0, 0}), camera.project({203, 176, 0}))));
  EXPECT_EQ(std::ssize(layer(UIState::points_id).points), drawn);

  // Nothing else touches the pipeline meanwhile: no tool, no shortcut, no button, and no close.
  ui.key_pressed('a', 0);
  click(middle + Vector3d(3, 3, 0));
  ui.key_up('S', render::control);
  // Either the button cannot be reached under the notice, or a click on it starts nothing. The
  // comma expression clicks first and then looks whether the step on show is still the held one.
  EXPECT_FALSE(point_at("Detect") && (click(), ui.step.notice().key != std::string("wait_held")));
  // False tells the caller not to close yet. The request is remembered, and so is the one by
  // Alt+F4 below, which must not add a second question.
  EXPECT_FALSE(ui.close_requested());
  tap(render::keys::f4, render::alt);
  frames(3);
  EXPECT_EQ(state.mesh.moved, before);
  EXPECT_EQ(state.mesh.points.rows(), marker_count);
  EXPECT_FALSE(std::filesystem::exists(scene) || ui.modes.add_mode || ui.question() || ui.viewer.closing());

  // Once it ends, its outcome is shown, and then the close that was asked for is asked about once.
  held.release();
  finish_step();
  EXPECT_EQ(state.mesh.moved, (before.array() + 1).matrix());
  ASSERT_TRUE(ui.question());
  EXPECT_EQ(ui.questions.size(), 1u);
  press("Discard");
  EXPECT_TRUE(ui.viewer.closing());
}

// Plays the part of a loop that sleeps whenever it may, to find out whether anything still due on
// screen would be slept through. Two things have to show up without any input after the step's
// end: its outcome, and the question of a close that was asked for meanwhile.
TEST_F(Window, TheEndOfAStepWakesTheWindowUntilItsOutcomeAndTheQuestionThatWaitedAreOnScreen) {
  advance_to(1);
  // A point added by hand is unsaved work, which a detection alone is not, so the close request
  // has something to ask. The marker is taken out first because a click adds a point only where
  // none holds the marker; the count is then 195 + 1 = 196 again.
  miss_marker_near(middle + Vector3d(3, 3, 0));
  ui.key_pressed('a', 0);
  click(middle + Vector3d(3, 3, 0));
  ASSERT_EQ(state.mesh.points.rows(), marker_count) << ui.error_message;
  const Eigen::MatrixXd before = state.mesh.moved;
  const HeldStep held;
  ui.start_step(held.make([](State& work) { work.mesh.moved.array() += 1; }));
  EXPECT_FALSE(ui.close_requested());
  frames(1);
  // Draws for as long as the window wants a frame at once or its last frame still differed from
  // the one before, and returns the number of frames. The limit of 100 ends the loop for a window
  // that never comes to rest, which the callers then see as a failure.
  const auto draw_while_wanted = [&] {
    int drawn = 0;
    for (; drawn < 100 && (ui.wait_allowed() <= 0 || !ui.settled()); ++drawn) frames(1);
    return drawn;
  };
  EXPECT_LT(draw_while_wanted(), 100) << "the notice settles";
  ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr);
  // ImGui keeps a new popup hidden while it measures its size, so being open is not enough: it
  // must have been active in the last frame and no longer hidden.
  EXPECT_TRUE(ImGui::GetTopMostPopupModal()->WasActive && !ImGui::GetTopMostPopupModal()->Hidden) << "on screen";
  EXPECT_GT(ui.wait_allowed(), 0) << "and the window may sleep";

  held.release();
  // The step's thread wakes the window once the outcome is ready, so the wake is what is waited for.
  const auto deadline = std::chrono::steady_clock::now() + step_time_limit;
  // Polls without drawing. A frame drawn here could take the outcome over, and the test would no
  // longer show that the thread itself wakes the window.
  while (!ui.viewer.woken_from_another_thread() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(ui.viewer.woken_from_another_thread()) << "the step's end wakes the window";
  EXPECT_TRUE(ui.step.ended()) << "once its outcome is ready";
  EXPECT_EQ(ui.wait_allowed(), 0) << "which draws at once";
  EXPECT_LT(draw_while_wanted(), 100);
  EXPECT_FALSE(ui.step.running());
  EXPECT_EQ(state.mesh.moved, (before.array() + 1).matrix());
  // The point added by hand is the last row and the last dot drawn. The layer holds floats, hence
  // the tolerance.
  EXPECT_TRUE(layer(UIState::points_id).points.back().from.cast<double>().isApprox(marker(marker_count - 1), 1e-6))
      << "the layers show the outcome";
  // The window sleeps only once the question is drawn, and the notice gone.
  const ImGuiWindow* top = ImGui::GetTopMostPopupModal();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(std::string_view(top->Name), "Question###Question");
  EXPECT_TRUE(top->WasActive && !top->Hidden);
  // ImGui fades in the dimming behind a modal window over several frames. A ratio of 1 means that
  // the fade is complete, so the window did not fall asleep halfway through it.
  EXPECT_EQ(ImGui::GetCurrentContext()->DimBgRatio, 1);
}

// The step spoils the points, the phase and the analysis of the state it was given before it
// throws. None of that may show, as the outcome of a failed step is dropped whole and only its
// message is kept. The scene's text compares all that a save would write.
TEST_F(Window, AStepThatFailsLeavesTheStateAsItWas) {
  advance_to(3);
  const std::string before = state.scene_text();
  ui.start_step({{"wait_held", "Holding", icons::gears},
                 [](State& work) {
                   work.mesh.moved.array() += 1;
                   work.phase_enumeration = 1;
                   work.analysis.clear();
                   throw std::runtime_error("The step failed");
                 },
                 {}});
  finish_step();
  expect_and_dismiss_error("The step failed");
  EXPECT_EQ(state.scene_text(), before);
  EXPECT_EQ(state.phase_enumeration, 3);
}

TEST_F(Window, AnImpatientClickDuringAStepPressesNothingAfterIt) {
  advance_to(1);
  ASSERT_TRUE(point_at("Detect"));
  click();
  // Pressed and let go with no frame between, while the mouse is still over Detect but the notice
  // covers it. `finish_step` draws two more frames after the end, in which a click that had been
  // kept would start the detection again.
  ui.viewer.mouse_down(left);
  ui.viewer.mouse_up(left);
  finish_step();
  EXPECT_FALSE(ui.step.running());
}

// All seven keys come before the next frame. Handling just the latest state of each key would lose
// the repeated backspaces, and handling characters apart from keys would mix up their order.
TEST_F(Window, KeysTypedBetweenTwoFramesAllArriveInOrder) {
  constexpr int backspace = 259, end = 269;
  // ImGui looks its editing keys up in this map, so the test has to enter the two codes it sends.
  ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = backspace;
  ImGui::GetIO().KeyMap[ImGuiKey_End] = end;
  press("Sigma");
  // The field shows 1.50. Two backspaces leave "1.", the 7 is typed and taken away again, and 2
  // and 5 make 1.25. A key lost or handled out of turn would end in another number.
  for (const int key : {end, backspace, backspace, int{'7'}, backspace, int{'2'}, int{'5'}}) {
    ui.key_down(key, 0);
    // Digits also arrive as characters, as they do from a real keyboard. The two editing keys have
    // codes above '9' and send none.
    if (key <= '9') ui.key_pressed(key, 0);
    ui.key_up(key, 0);
  }
  // Twelve frames for seven keys are enough even if one key is passed on in each frame.
  frames(12);
  EXPECT_EQ(state.sigma, 1.25f);
}

// Goes forward by buttons alone and then all the way back. On the way it compares pointers to
// surfaces, not their content: the same pointer shows that a frame reused the surface, and a new
// one that it was built again.
TEST_F(Window, WalksThroughTheStagesAndBack) {
  // The third press of next, in phase 3, must do nothing, as there is no slab to analyse yet.
  for (const char* button : {"Detect", icons::next, icons::next, icons::next}) press(button);
  ASSERT_EQ(state.phase_enumeration, 3) << "the analysis must wait for a slab";
  EXPECT_EQ(std::ssize(layer(UIState::matching_id).edges), marker_count);
  const auto lattice = layer(UIState::points_id).surface;
  ui.viewer.mouse_scroll(1);
  frames(2);
  EXPECT_EQ(layer(UIState::points_id).surface, lattice) << "an unchanged lattice must not be rebuilt";
  // The blend changes the shape drawn, so this time the surface has to be a new one.
  ui.display.displacement_blend = 0.5;
  frames(1);
  EXPECT_NE(layer(UIState::points_id).surface, lattice);

  press("Build volumetric mesh");
  EXPECT_EQ(layer(UIState::results_id).surface->coloring, Coloring::uniform);
  press(icons::next);
  ASSERT_EQ(state.phase_enumeration, 4) << ui.error_message;
  // The colours first show the length of the displacements, so the top of the scale is the largest
  // length.
  EXPECT_DOUBLE_EQ(ui.color_max, state.analysis.displacement.rowwise().norm().maxCoeff());

  const auto surface = layer(UIState::results_id).surface;
  drag(middle, middle + Vector3d(0, 40, 0));
  // The vector part of a quaternion is zero when nothing is turned, so its length tells that the
  // left drag rotated the view.
  EXPECT_GT(ui.viewer.camera.rotation.vec().norm(), 0.01);
  EXPECT_EQ(layer(UIState::results_id).surface, surface) << "an unchanged result must not be rebuilt";

  choose("View", 1, "T");
  // The text after ## is not shown, but it is part of the widget's identity, and so has to be
  // given here to find the combo box.
  choose("Component##T", 1, "Tx");
  EXPECT_EQ(ui.color_max, state.analysis.traction_forces.col(0).maxCoeff());
  press("Smooth results");
  EXPECT_EQ(layer(UIState::results_id).surface->coloring, Coloring::per_vertex);

  for (const int phase : {3, 2, 1}) {
    press(icons::back);
    // The first step back drops an analysis that was not saved, which is asked about. The later
    // ones ask nothing.
    if (phase == 3) press("Discard");
    EXPECT_EQ(state.phase_enumeration, phase);
  }
  EXPECT_TRUE(state.analysis.empty() && ui.viewer.camera.orthographic);
  EXPECT_EQ(state.mesh.triangles.size(), 0);
  EXPECT_EQ(state.mesh.points.rows(), marker_count);
}

// A setting that shapes the slab makes the present one stale, and a setting that enters just the
// analysis does not. The test changes one of each kind and looks whether the slab is still there.
TEST_F(Window, TheAnalysisFormFollowsTheSettingsAndDropsAStaleSlab) {
  advance_to(3);
  press("Material Model");
  press("NeoHookean");
  EXPECT_EQ(state.formulation, "NeoHookean");
  press("Build volumetric mesh");
  press(icons::next);
  ASSERT_EQ(state.phase_enumeration, 4) << ui.error_message;
  EXPECT_EQ(state.analysis.simulation_output["formulation"], "NeoHookean");
  EXPECT_TRUE(state.analysis.traction_forces.allFinite());
  press(icons::back);
  press("Discard");

  ui.build_volume_mesh();
  // The stiffness does not change the slab's shape, so the slab is kept. The scaling below does,
  // and the window goes back to the flat image.
  press("+", {"E [kPa]"});
  EXPECT_FALSE(state.analysis.empty());
  press("+", {"Scaling"});
  EXPECT_TRUE(state.analysis.empty() && ui.display.show_image);

  ui.build_volume_mesh();
  state.mmg_options.hgrad = 0.5;
  // Opening the options draws the field, which raises the 0.5 set behind its back to its lowest
  // value, 1.
  press("Advanced mesh options");
  EXPECT_EQ(state.mmg_options.hgrad, 1);
  press("-", {"Advanced mesh options", "Thickness [µm]"});
  EXPECT_TRUE(state.analysis.empty());

  state.thickness = 0;
  press("Build volumetric mesh");
  expect_and_dismiss_error("thickness");
  EXPECT_EQ(state.phase_enumeration, 3);
  // Mended before the next setting is spoilt, so that the refusal can come from the edge length
  // alone.
  state.thickness = 6;
  state.mesh_size = 0;
  press("Build volumetric mesh");
  expect_and_dismiss_error(R"("mesh_size" (Edge Length) must be positive)");

  // The threshold relative to the largest displacement is entered in percent.
  ui.display.view_3d = false;
  constexpr int backspace = 259, end = 269;
  ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = backspace;
  ImGui::GetIO().KeyMap[ImGuiKey_End] = end;
  press("Displ. Thres. [%]", {"Advanced mesh options"});
  // Four backspaces take the old number away and 25 is typed, which is stored as the fraction 25 /
  // 100 = 0.25.
  for (const int key : {end, backspace, backspace, backspace, backspace, int{'2'}, int{'5'}}) {
    ui.key_down(key, 0);
    if (key <= '9') ui.key_pressed(key, 0);
    ui.key_up(key, 0);
  }
  frames(20);
  EXPECT_FLOAT_EQ(state.displacement_threshold, 0.25f);
}

TEST_F(Window, PillarResultsSurviveSavingAndASecondImage) {
  advance_to(3);
  ui.display.smooth_results = true;
  // The pillar analysis needs no slab, so next follows at once. Smoothing was switched on
  // beforehand although pillars are drawn as points, one for each marker, and has to do no harm
  // there.
  for (const char* button : {"Pillars", icons::next}) press(button);
  choose("View", 1, "T");
  const double largest_force = state.analysis.traction_forces.rowwise().norm().maxCoeff();
  EXPECT_EQ(ui.color_max, largest_force);
  press(icons::save);

  // A picture of another size, without a scene of its own, takes the place of the first, so that
  // nothing of the results can be left over when they are opened again.
  test::write_png(folder / "other.png", Eigen::MatrixXd::Identity(5, 7));
  ui.load_image(folder / "other.png");
  EXPECT_FALSE(ui.data_available || ui.display.view_3d);
  ui.load_image(image);
  // The fixture's dialog answers with the file it is offered, which is the scene saved for the
  // image.
  press(icons::open);
  EXPECT_EQ(ui.color_max, largest_force);
  EXPECT_EQ(std::ssize(layer(UIState::results_id).points), marker_count);
}

// Runs into one failure after another and compares the scene file with the text saved at the
// start. No failed save, load or meshing may have touched it.
TEST_F(Window, FailuresAreShownAndCostNoSavedScene) {
  advance_to(1);
  ui.key_up('S', render::control | render::shift);
  EXPECT_FALSE(ui.data_available);
  ui.key_up('S', render::control);
  const std::string saved = test::read_text(scene);
  ASSERT_THAT(saved, HasSubstr("detected"));
  // The folder does not exist, so the write fails. The message names the full file name, with the
  // extension that was added.
  EXPECT_FALSE(ui.save_as(folder / "missing/scene"));
  expect_and_dismiss_error("missing/scene.json");

  press(icons::back);
  ui.key_up('S', render::control);
  expect_and_dismiss_error("Nothing to save");
  // As in a window started without an image, which has no folder of its own to save into.
  ui.save_folder.clear();
  ui.key_up('S', render::control);
  expect_and_dismiss_error("Nothing to save");

  for (const char* button : {"Detect", icons::next, icons::save, icons::open, "min"}) press(button);
  ui.key_pressed('a', 0);
  click(middle);
  ui.phase_3();
  press("Build volumetric mesh");
  expect_and_dismiss_error("lattice");
  EXPECT_TRUE(test::read_text(scene) == saved);

  // Cuts the file within its JSON, so that it cannot be parsed.
  folder.write("well/all.json", saved.substr(0, 100));
  EXPECT_FALSE(ui.load(scene));
  expect_and_dismiss_error("all.json");
}

// Tries each way out on the same points edited by hand. Cancel must leave the points, the image
// and the window as they were, which is also what lets the next way start from the same state.
TEST_F(Window, LeavingAsksWhatBecomesOfUnsavedWork) {
  advance_to(1);
  miss_marker_near(middle + Vector3d(3, 3, 0));
  ui.key_pressed('a', 0);
  click(middle + Vector3d(3, 3, 0));
  const Eigen::MatrixXd edited = state.mesh.points;
  ASSERT_EQ(edited.rows(), marker_count);
  // Some entries press widgets and some call the window directly, as the platform would for its
  // close button. In both cases the question is there when the function returns.
  const std::pair<const char*, std::function<void()>> ways_out[] = {
      {"File > Quit",
       [&] {
         press("File", {"##menubar"});
         press("Quit");
       }},
      {"the window's close button", [&] { EXPECT_FALSE(ui.close_requested()); }},
      {"the close button twice, the second time while the question shows",
       [&] {
         EXPECT_FALSE(ui.close_requested());
         // Draws the question, so that the second request meets one that is already on screen. It
         // must neither answer it nor add another.
         frames(2);
         EXPECT_FALSE(ui.close_requested());
       }},
      {"Alt+F4", [&] { tap(render::keys::f4, render::alt); }},
      {"stage 1's back", [&] { press(icons::back); }},
      {"Detect", [&] { press("Detect"); }},
  };
  for (const auto& [way, leave] : ways_out) {
    SCOPED_TRACE(way);
    leave();
    ASSERT_TRUE(ui.question());
    press("Cancel");
    frames(2);
    EXPECT_FALSE(ui.question() || ui.viewer.closing());
    EXPECT_EQ(state.mesh.points, edited);
    EXPECT_EQ(ui.image_path, image);
  }
  press("Detect");
  press("Discard");
  EXPECT_EQ(state.mesh.points.rows(), marker_count);
  // Both have 196 points, but the one added by hand stands in the last row and detection has its
  // own order, so the matrices differ.
  EXPECT_NE(state.mesh.points, edited) << "a new detection replaces the points edited";
  press("Detect");
  EXPECT_FALSE(ui.question()) << "a detection alone is no correction by hand";

  press(icons::back);
  // Detecting again asked nothing, as it gives the same points, but going back from stage 1 closes
  // the image and loses them, which is asked about.
  press("Discard");
  EXPECT_EQ(state.image.size(), 0);
  EXPECT_FALSE(ui.viewer.closing());
  EXPECT_FALSE(std::filesystem::exists(scene));

  ui.load_image(image);
  advance_to(1);
  EXPECT_FALSE(ui.close_requested());
  // Save has to write the scene first and close the window after that.
  press("Save");
  EXPECT_THAT(test::read_text(scene), HasSubstr("detected"));
  EXPECT_TRUE(ui.viewer.closing());
}

TEST_F(Window, ReturnAndEscapeAnswerPopupsAndEscapeClosesMenus) {
  advance_to(1);
  for (const int key : {render::keys::enter, render::keys::keypad_enter, render::keys::escape}) {
    // A save into a missing folder is a handy way to raise an error popup. All three keys have to
    // dismiss it.
    EXPECT_FALSE(ui.save_as(folder / "missing/scene"));
    frames(2);
    ASSERT_NE(ui.error_message, "");
    tap(key);
    EXPECT_EQ(ui.error_message, "") << key;
  }

  // Return picks the answer that loses nothing, and Escape cancels.
  const std::string earlier = folder.write("earlier.json", R"({"mesh": {}})");
  EXPECT_FALSE(ui.save_as(folder / "earlier"));
  ASSERT_TRUE(ui.question());
  frames(2);
  tap(render::keys::enter);
  EXPECT_FALSE(ui.question());
  EXPECT_EQ(test::read_text(earlier), R"({"mesh": {}})") << "Return does not replace a file";
  ui.quit();
  frames(2);
  tap(render::keys::escape);
  EXPECT_FALSE(ui.question() || ui.viewer.closing());

  // Counts the levels of open menus and popups. The colour picker opens on top of the View menu,
  // which makes 2, and a single Escape has to close both.
  const auto open_popups = [] { return ImGui::GetCurrentContext()->OpenPopupStack.Size; };
  press("View", {"##menubar"});
  ASSERT_EQ(open_popups(), 1);
  tap(render::keys::escape);
  EXPECT_EQ(open_popups(), 0);
  press("View", {"##menubar"});
  press("##ColorButton", {"Color##Points"});
  ASSERT_EQ(open_popups(), 2);
  tap(render::keys::escape);
  EXPECT_EQ(open_popups(), 0);

  ui.quit();
  frames(2);
  // For unsaved work, the answer that loses nothing is Save: Return writes the scene and then lets
  // the window close.
  tap(render::keys::enter);
  EXPECT_THAT(test::read_text(scene), HasSubstr("detected"));
  EXPECT_TRUE(ui.viewer.closing());
}

// Works through three meetings of a popup with a close request: behind an error, behind a question
// about a file with work unsaved, and behind the same question with nothing unsaved. Each time,
// one key or button may settle just what is on screen.
TEST_F(Window, OneKeyAnswersOnlyThePopupOnScreenAndQuestionsWaitTheirTurn) {
  advance_to(1);
  miss_marker_near(middle + Vector3d(3, 3, 0));
  ui.key_pressed('a', 0);
  click(middle + Vector3d(3, 3, 0));
  ASSERT_TRUE(ui.has_unsaved_work());

  // Return dismisses the error, and not also the question about unsaved work that a close request asks behind it.
  EXPECT_FALSE(ui.save_as(folder / "missing/scene"));
  frames(2);
  EXPECT_FALSE(ui.close_requested());
  EXPECT_FALSE(ui.close_requested());
  // Had the key reached both popups, Return would have answered the question with Save, and the
  // scene would exist.
  tap(render::keys::enter);
  EXPECT_EQ(ui.error_message, "");
  ASSERT_TRUE(ui.question());
  EXPECT_EQ(ui.questions.size(), 1u) << "a close asked twice asks once";
  EXPECT_FALSE(std::filesystem::exists(scene) || ui.viewer.closing());
  press("Cancel");

  // A close request waits until the question whether to replace a file has its answer, and then asks its own.
  const std::string earlier = folder.write("earlier.json", R"({"mesh": {}})");
  EXPECT_FALSE(ui.save_as(folder / "earlier"));
  frames(2);
  tap(render::keys::f4, render::alt);
  // The close request is remembered but not yet put in the queue, so the question about the file
  // is still the only one.
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_THAT(ui.question()->message, HasSubstr("exists already"));
  tap(render::keys::enter);
  EXPECT_EQ(test::read_text(earlier), R"({"mesh": {}})");
  ASSERT_TRUE(ui.question());
  EXPECT_THAT(ui.question()->message, HasSubstr("Save it first?"));
  EXPECT_FALSE(ui.viewer.closing());
  tap(render::keys::escape);
  EXPECT_FALSE(ui.question() || ui.viewer.closing());

  // With nothing unsaved, the window closes once the question on screen has its answer, and not before.
  ASSERT_TRUE(ui.save());
  EXPECT_FALSE(ui.save_as(folder / "earlier"));
  frames(2);
  EXPECT_FALSE(ui.close_requested());
  frames(2);
  EXPECT_FALSE(ui.viewer.closing());
  // The answer is carried out first, and the close that was waiting follows without a question,
  // since the scene was saved above.
  press("Replace");
  EXPECT_THAT(test::read_text(earlier), HasSubstr("detected"));
  EXPECT_TRUE(ui.viewer.closing());
}

TEST_F(Window, LeavingTheResultsAsksWhatBecomesOfAnUnsavedAnalysis) {
  advance_to(4);
  ASSERT_TRUE(ui.save());
  press(icons::back);
  EXPECT_FALSE(ui.question()) << "the analysis is saved";
  EXPECT_EQ(state.phase_enumeration, 3);

  // Gives an analysis that differs from the saved one, so there is something to lose again.
  state.E *= 2;
  for (const char* button : {"Build volumetric mesh", icons::next}) press(button);
  ASSERT_EQ(state.phase_enumeration, 4);
  press(icons::back);
  ASSERT_TRUE(ui.question());
  press("Cancel");
  EXPECT_EQ(state.phase_enumeration, 4);
  EXPECT_TRUE(state.analysis.analysed());
  press(icons::back);
  // Save answers the question and then still does what was asked for, which is going back to phase
  // 3.
  press("Save");
  EXPECT_EQ(state.phase_enumeration, 3);
  EXPECT_THAT(test::read_text(scene), HasSubstr("traction_forces"));
}

// Resizes the window in two situations. While the view is as fitted, a new size fits it again.
// Once the user has zoomed, the new size scales the view and keeps what the user chose.
TEST_F(Window, TheViewIsFittedBesideThePanelAndFollowsTheWindow) {
  const auto picture = [&] {
    const render::Camera& camera = ui.viewer.camera;
    return Eigen::AlignedBox2d(camera.project({0, 0, 0}), camera.project({203, 176, 0}));
  };
  // The markers stand 12 pixels apart in the picture, so this is their distance on screen, against
  // which the size of the dots is measured.
  const auto spacing = [&] {
    const render::Camera& camera = ui.viewer.camera;
    return (camera.project({12, 0, 0}) - camera.project({0, 0, 0})).norm();
  };
  advance_to(1);
  for (const auto& [width, height] : {std::pair(800, 600), {700, 540}, {1400, 1280}}) {
    ui.viewer.resize(width, height);
    frames(1);
    const Eigen::AlignedBox2d room(Eigen::Vector2d(290, 0), Eigen::Vector2d(width, height - 21));
    EXPECT_TRUE(room.contains(picture())) << width << " x " << height << ": " << picture().min().transpose();
    // A window 800 wide leaves 800 - 290 = 510 pixels beside the panel, of which the picture must
    // take more than 408.
    EXPECT_GT(picture().sizes().maxCoeff(), 0.8 * (width - 290)) << "the picture fills the room";
  }
  // Too small for the panel, the points shrink with the picture.
  ui.viewer.resize(300, 256);
  EXPECT_LT(layer(UIState::points_id).point_size, 0.5 * spacing());
  EXPECT_GT(layer(UIState::points_id).point_size, 0.2 * spacing());

  // A view that the user has zoomed or panned stays as it is, and grows with the window.
  ui.viewer.resize(1400, 1280);
  // Puts the mouse on the picture first, so that the wheel zooms the view and does not scroll the
  // panel.
  point_at(middle);
  ui.viewer.mouse_scroll(-1);
  ASSERT_LT(ui.viewer.camera.zoom(), 1);
  const Eigen::AlignedBox2d zoomed = picture();
  ui.viewer.resize(700, 640);
  // Going from 1400 x 1280 to 700 x 640 halves both sides, so the corners of the picture must come
  // to lie at half their coordinates.
  EXPECT_TRUE(picture().isApprox(Eigen::AlignedBox2d(zoomed.min() / 2, zoomed.max() / 2)));
  EXPECT_LT(layer(UIState::points_id).point_size, 0.5 * spacing());
  press("View", {"##menubar"});
  press("Fit to window");
  EXPECT_TRUE(Eigen::AlignedBox2d(Eigen::Vector2d(290, 0), Eigen::Vector2d(700, 619)).contains(picture()));
}

// The wait allowed is the time in seconds for which the window may sleep without any input. Each
// reason to draw earlier sets its own bound, from none at all when idle to half a second for a
// blinking cursor.
TEST_F(Window, AnIdleWindowWantsNoFrames) {
  advance_to(1);
  frames(2);
  EXPECT_EQ(ui.wait_allowed(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(ui.settled()) << "the frame drew what the one before did";
  ASSERT_TRUE(point_at("Detect"));
  click();
  EXPECT_GT(ui.wait_allowed(), 0) << "a step's thread needs no frames";
  EXPECT_LE(ui.wait_allowed(), 0.25) << "but its clock does";
  finish_step();
  ASSERT_TRUE(ui.save());
  // The status message goes about six seconds after the save, and the window has to wake for that.
  // More than 5 must be left just after saving.
  EXPECT_GT(ui.wait_allowed(), 5);
  EXPECT_LE(ui.wait_allowed(), 6.1) << "until the status message goes";
  press("Sigma");
  EXPECT_LE(ui.wait_allowed(), 0.5) << "for the cursor of the field";
}

TEST_F(Window, ASceneThatClaimsARelaxedLatticeWithoutOneIsNotAnalysed) {
  advance_to(1);
  ui.key_up('S', render::control);
  // Only the phase is changed. The points are still as detection left them, the moved places equal
  // to the places at rest, so the file claims a relaxation that it does not hold.
  nlohmann::json claimed = nlohmann::json::parse(test::read_text(scene));
  claimed["phase"]["phase_enumeration"] = 3;
  ASSERT_TRUE(ui.load(folder.write("claimed.json", claimed.dump())));
  ASSERT_EQ(state.phase_enumeration, 3);
  // Every displacement is 0, so the slab cautions that none stands above the noise, and the analysis is refused.
  press("Build volumetric mesh");
  expect_and_dismiss_error("Caution: The markers' displacements stand little above the noise");
  press(icons::next);
  expect_and_dismiss_error("no relaxed lattice");  // every displacement, and so every force, would be 0
  EXPECT_NE(state.phase_enumeration, 4);
  EXPECT_FALSE(state.analysis.analysed());
}

TEST_F(Window, APictureShowsAsItsFileDoesWithItsFirstRowAtTheTop) {
  advance_to(1);
  // Pixels are counted from the lower left of the window, rows of the file from the top.
  const Eigen::Vector2d first_row = ui.viewer.camera.project({50, 1, 0}),
                        last_row = ui.viewer.camera.project({50, 176, 0});
  // Row 1 of the file must appear higher up than row 176, so the picture is not upside down. The
  // same x on screen for both shows that it is not tilted either.
  EXPECT_GT(first_row.y(), last_row.y() + 100);
  EXPECT_NEAR(first_row.x(), last_row.x(), 1e-6);
}

// The pixel ratio of 2, a zoom and a pan all enter the way from the mouse to the picture. An error
// in any one of them would put the clicks below beside their markers.
TEST_F(Window, AClickAddsAPointWhereItAppearsAfterZoomAndPanOnAnyScreen) {
  advance_to(1);
  // 2800 x 2560 pixels at a ratio of 2 are 1400 x 1280 units of the mouse.
  ui.viewer.resize(2800, 2560, 2);
  point_at(middle);
  const float size = layer(UIState::points_id).point_size;
  ui.viewer.mouse_scroll(1);
  EXPECT_DOUBLE_EQ(ui.viewer.camera.zoom(), 1.1);
  EXPECT_FLOAT_EQ(layer(UIState::results_id).point_size, 1.1f * size);

  const Eigen::Vector2d before = ui.viewer.camera.project(middle);
  ui.viewer.mouse_down(render::MouseButton::right);
  // The mouse position is kept in pixels and is halved to get mouse units. A move of 70 to the
  // right and 30 down is then 140 and 60 pixels, and the latter counts as -60 because projected
  // pixels count upwards.
  point_at(ui.viewer.mouse_position().x() / 2 + 70, ui.viewer.mouse_position().y() / 2 + 30);
  ui.viewer.mouse_up(render::MouseButton::right);
  EXPECT_LT((ui.viewer.camera.project(middle) - before - Eigen::Vector2d(140, -60)).norm(), 1e-6);

  // Below the lowest row of markers, at the picture's lower left, which no panel covers. No marker shows there, and
  // the refusal names the place clicked.
  ui.key_pressed('A', 0);
  // The negative x lies outside the picture, where a click is ignored without a message. The next
  // click is on the picture but far from any marker, and is refused with one.
  click({-3, 168.5, 0});
  EXPECT_EQ(ui.error_message, "") << "off the picture";
  const Eigen::MatrixXd detected = state.mesh.points;
  click({12.5, 168.5, 0});
  EXPECT_EQ(state.mesh.points, detected);
  expect_and_dismiss_error("No marker shows within 12.0 px of (12.5, 168.5)");
  // A marker of that row that detection missed is added at its fit.
  const Vector3d missed = marker(nearest_marker({12.5, 168.5, 0}));
  miss_marker_near(missed);
  // The click is 2.5 pixels off, sqrt(2² + 1.5²), and the point still lands within 0.01 of the
  // marker: its place comes from a fit to the picture, not from the mouse.
  click(missed + Vector3d(2, 1.5, 0));
  ASSERT_EQ(state.mesh.points.rows(), marker_count) << ui.error_message;
  EXPECT_LT((marker(marker_count - 1) - missed).norm(), 0.01);
  EXPECT_EQ(state.phase_enumeration, 1);

  ui.key_pressed('d', 0);
  // Deleting takes the point nearest to the click, though the click is well beside it. That is the
  // one just added, so no point remains within a pixel of its place.
  click({2, 174, 0});
  EXPECT_EQ(state.mesh.points.rows(), marker_count - 1);
  EXPECT_GT((state.mesh.points.rowwise() - missed.transpose()).rowwise().norm().minCoeff(), 1);
}

TEST_F(Window, ADragResetsThePipelineExceptWhileMeshing) {
  // Turns the tool on for each drag, as it is put away after one. The dragged marker has to end
  // exactly where the mouse let go.
  const auto drag_marker = [&] {
    const Vector3d target = marker(90) + Vector3d(1, 2, 0);
    ui.modes.move_mode = true;
    drag(marker(90), target);
    EXPECT_LT((marker(90) - target).norm(), 1e-6);
  };
  advance_to(2);
  drag_marker();
  // While meshing, the move counts as a correction: the phase stays, and the places at rest differ
  // from the moved ones.
  EXPECT_TRUE(state.phase_enumeration == 2 && !ui.modes.move_mode && state.mesh.points != state.mesh.moved);
  ui.relax();
  drag_marker();
  // A relaxed lattice would no longer fit the moved marker, so the pipeline goes back to phase 1,
  // where places at rest and moved places are the same.
  EXPECT_TRUE(state.phase_enumeration == 1 && state.mesh.points == state.mesh.moved);
}

TEST_F(Window, PointsMadeUpForGapsStayMadeUpBackInDetectionAndInASavedScene) {
  press("Detect");
  // Taken out of the state directly, as if detection had missed it, so that untangling finds a gap
  // to fill.
  state.delete_vertex(90);
  press(icons::next);
  ASSERT_EQ(state.mesh.made_up_vertices().size(), 1);
  const int made_up = state.mesh.made_up_vertices()(0);

  press(icons::back);
  ASSERT_EQ(state.phase_enumeration, 1);
  EXPECT_THAT(state.mesh.made_up_vertices(), testing::ElementsAre(made_up));
  press(icons::save);
  // The scene lists the points made up by their index, which is how the mark survives a save.
  EXPECT_EQ(nlohmann::json::parse(test::read_text(scene))["mesh"]["made_up"]["data"], nlohmann::json({made_up}));
  press(icons::next);
  // Meshing again must find the lattice complete. The same single index shows that the point was
  // neither taken for a measured one nor made up a second time.
  EXPECT_THAT(state.mesh.made_up_vertices(), testing::ElementsAre(made_up));
}

// A tool that stays on while the stage changes could turn a drag meant to rotate the results into
// an edit of the points, which would drop the analysis. Tools are therefore tried in two ways:
// left on before an image or a scene is opened, and taken up during phase 4.
TEST_F(Window, NoToolLeftOnTouchesASavedAnalysis) {
  advance_to(4);
  press(icons::save);
  const std::string saved = test::read_text(scene);
  const Eigen::MatrixXd tractions = state.analysis.traction_forces;

  // Move a point in stage 1, open another image and this one again, and reopen the analysis.
  ui.load_image(image);
  advance_to(1);
  press("Advanced vertex options");
  press(icons::arrows, {"Advanced vertex options"});
  ASSERT_TRUE(ui.modes.move_mode);
  const Vector3d target = marker(90) + Vector3d(1, 2, 0);
  drag(marker(90), target);
  ASSERT_LT((marker(90) - target).norm(), 1e-6);
  test::write_png(folder / "other.png", Eigen::MatrixXd::Identity(5, 7));
  ui.load_image(folder / "other.png");
  ui.load_image(image);
  EXPECT_FALSE(ui.modes.move_mode);
  // Set directly, so that opening the scene is what has to put it away.
  ui.modes.add_mode = true;
  press(icons::open);
  ASSERT_EQ(state.phase_enumeration, 4);
  EXPECT_FALSE(ui.modes.add_mode);

  const std::pair<const char*, std::function<void()>> stray_tools[] = {
      {"move mode", [&] { ui.modes.move_mode = true; }},
      {"delete mode", [&] { ui.modes.delete_mode = true; }},
      {"key a", [&] { ui.key_pressed('a', 0); }},
      {"key d", [&] { ui.key_pressed('d', 0); }},
  };
  for (const auto& [tool, take_up] : stray_tools) {
    SCOPED_TRACE(tool);
    take_up();
    const Eigen::Quaterniond before = ui.viewer.camera.rotation;
    // With a tool on, this drag and click would move, add or delete a point. In the results the
    // drag has to rotate the view, and the click has to do nothing.
    drag(middle, middle + Vector3d(0, 40, 0));
    click(middle);
    EXPECT_FALSE(ui.viewer.camera.rotation.isApprox(before)) << "a left drag turns the slab";
    EXPECT_EQ(state.phase_enumeration, 4);
    // Eigen can only compare matrices of the same size, so the number of rows is asserted before
    // the values.
    ASSERT_EQ(state.analysis.traction_forces.rows(), tractions.rows());
    EXPECT_EQ(state.analysis.traction_forces, tractions);
    // Puts the tool away, so that the next one is tried by itself.
    ui.deselect_all_buttons();
  }
  EXPECT_EQ(test::read_text(scene), saved);
}

// Turns on three tools and a split before each button, whether or not the stage offers them, and
// expects none of them after it.
TEST_F(Window, EveryStepPutsTheToolsAway) {
  advance_to(1);
  struct Step {
    const char* button;
    int phase;
    const char* answer = nullptr;
  };
  // The steps go 1, 2, 3, stay at 3 while the slab is built, go on to 4, and then back to 1. The
  // last one closes the image, which leaves the phase at 1 but asks about the points. The two
  // answers are for the questions on the way.
  const Step steps[] = {
      {icons::next, 2}, {icons::next, 3}, {"Build volumetric mesh", 3}, {icons::next, 4}, {icons::back, 3, "Discard"},
      {icons::back, 2}, {icons::back, 1}, {icons::back, 1, "Discard"}};
  for (const auto& [button, phase, answer] : steps) {
    ui.modes = {.add_mode = true, .move_mode = true, .mark_bad_mode = true};
    // 0 stands for a split that waits for its first point, and -1 for none under way.
    ui.split_count = 0;
    press(button);
    if (answer) press(answer);
    SCOPED_TRACE(testing::Message() << "on to phase " << phase << ", " << ui.error_message);
    ASSERT_EQ(state.phase_enumeration, phase);
    EXPECT_FALSE(ui.modes.add_mode || ui.modes.move_mode || ui.modes.mark_bad_mode);
    EXPECT_EQ(ui.split_count, -1);
  }
}

TEST_F(Window, LettersTypedIntoAFieldAreNoCommands) {
  advance_to(1);
  press("Sigma");
  // The letters go to the field for as long as it has the keyboard. The shortcut is not lost,
  // though: it is held back, and runs once a click elsewhere has taken the keyboard from the
  // field.
  for (const char letter : {'a', 'd', 'A'}) ui.key_pressed(static_cast<unsigned char>(letter), 0);
  ui.key_down('S', render::control);
  ui.key_up('S', render::control);
  frames(3);
  EXPECT_FALSE(ui.modes.add_mode || ui.modes.delete_mode);
  EXPECT_FALSE(std::filesystem::exists(scene)) << "no shortcut while a field has the keyboard";
  click(middle);
  frames(1);
  EXPECT_TRUE(std::filesystem::exists(scene)) << "the save waits until the field has let go of the keyboard";
  ui.key_pressed('a', 0);
  EXPECT_TRUE(ui.modes.add_mode) << "once the field has let go of the keyboard";
}

TEST_F(Window, PointKeysActOnlyWhereTheirToolsAreShown) {
  advance_to(3);
  for (const char key : {'a', 'd'}) {
    ui.key_pressed(static_cast<unsigned char>(key), 0);
    // Beside a marker but close to it, where either tool would find something to work on if its
    // key had been taken in phase 3.
    click(marker(90) + Vector3d(4, 3, 0));
  }
  EXPECT_EQ(state.phase_enumeration, 3);
  EXPECT_EQ(state.mesh.points.rows(), marker_count);
  EXPECT_FALSE(ui.modes.add_mode || ui.modes.delete_mode);
}

TEST_F(Window, ARefusalSetAsideAsAWarningIsShownAtItsPlaceAndTheStepStands) {
  advance_to(3);
  const Vector3d place = marker(90);
  // Rounded to whole pixels, as such messages are. The window reads the place back from the text,
  // so below it can match only the rounded coordinates.
  const std::string refusal = fmt::format("The outer rings are strained near ({:.0f}, {:.0f})", place.x(), place.y());
  ui.start_step({{"wait_held", "Holding", icons::gears},
                 [&](State& work) {
                   // With this set, the state keeps the refusal as a warning and does not throw,
                   // so the step ends well and its outcome stands.
                   work.refusals_as_warnings = true;
                   work.keep_warnings("analysis", {refusal});
                 },
                 {}});
  finish_step();
  ASSERT_EQ(state.warnings.size(), 1);
  EXPECT_EQ(state.phase_enumeration, 3);
  ASSERT_TRUE(ui.pointed_place());
  EXPECT_TRUE(ui.pointed_place()->isApprox(place.head<2>().array().round().matrix()));
  EXPECT_THAT(ui.error_message, testing::AllOf(HasSubstr("so the step went on"), HasSubstr(refusal)));
  press("OK");

  // A step that warns of nothing new shows nothing.
  ui.start_step({{"wait_held", "Holding", icons::gears}, [](State&) {}, {}});
  finish_step();
  EXPECT_TRUE(ui.error_message.empty());
}

TEST_F(Window, TheSlabsNoticeIsShownOnceAndTheStepStands) {
  advance_to(3);
  const std::string notice = "The markers' displacements stand little above the noise of their places";
  // The step does nothing but set the notice, so whether a message appears depends only on whether
  // the state held the same notice before.
  const auto run_noticing_step = [&] {
    ui.start_step({{"wait_held", "Holding", icons::gears}, [&](State& work) { work.analysis.notice = notice; }, {}});
    finish_step();
  };
  run_noticing_step();
  EXPECT_EQ(state.analysis.notice, notice);
  EXPECT_EQ(state.phase_enumeration, 3);
  EXPECT_THAT(ui.error_message, HasSubstr("Caution: " + notice));
  press("OK");

  // The same notice again, as an analysis on the slab that gave it keeps it, is not shown again.
  run_noticing_step();
  EXPECT_TRUE(ui.error_message.empty());
}

// Follows one refusal from its message to its mend: the place is read from the text and marked,
// the advice changes with the stage, and the mark stays until a step has run on the corrected
// lattice.
TEST_F(Window, ARefusalThatNamesAPlaceIsShownThereWithTheToolToMendIt) {
  // Where detection missed a marker, untangling puts a made-up point.
  advance_to(1);
  const Vector3d place = marker(90);
  miss_marker_near(place);
  ui.untangle();
  ui.relax();
  ASSERT_EQ(state.phase_enumeration, 3) << ui.error_message;
  ASSERT_EQ(state.mesh.made_up_vertices().size(), 1);
  ui.build_volume_mesh();
  // The slab switches to the 3D view, so that the refusal has to bring the flat view back to show
  // its place.
  ASSERT_TRUE(ui.display.view_3d);
  const std::string refusal = fmt::format(
      "The lattice is wrong near ({:.0f}, {:.0f}): the marker there has 5 neighbours instead of six. Check the lattice "
      "there in stage 2 and add the markers that you can make out",
      place.x(), place.y());
  ui.start_step({{"wait_held", "Holding", icons::gears}, [&](State&) { throw std::runtime_error(refusal); }, {}});
  finish_step();

  // The flat view is centred on the place, which a ring marks, and the message says what to do in the window.
  ASSERT_TRUE(ui.pointed_place());
  EXPECT_TRUE(ui.pointed_place()->isApprox(place.head<2>().array().round().matrix()));
  EXPECT_FALSE(ui.display.view_3d);
  const render::Camera& camera = ui.viewer.camera;
  // The middle of the room that the panel, 290 wide, and the bar, 21 high, leave to the picture.
  const Eigen::Vector2d room_middle((290 + camera.viewport.x()) / 2.0, (camera.viewport.y() - 21) / 2.0);
  EXPECT_LT((camera.project({place.x(), place.y(), 0}) - room_middle).norm(), 20);
  const Eigen::AlignedBox2d room(Eigen::Vector2d(290, 0),
                                 Eigen::Vector2d(camera.viewport.x(), camera.viewport.y() - 21));
  // Seven spacings of 12 pixels are 84. Points 84 away on all four sides must be in view and
  // points 168 away must not, which bounds the zoom from both sides.
  for (const Vector3d& step : {Vector3d(84, 0, 0), Vector3d(0, 84, 0)}) {
    EXPECT_TRUE(room.contains(camera.project(place + step)) && room.contains(camera.project(place - step)))
        << "seven spacings around the place are in view";
    EXPECT_FALSE(room.contains(camera.project(place + 2 * step))) << "and the markers are seen apart";
  }
  // The ring is drawn with 48 strokes.
  EXPECT_EQ(layer(UIState::place_id).edges.size(), 48u);
  // The refusal ends without a full stop. The window adds one before it goes on with its own
  // advice.
  EXPECT_THAT(ui.error_message, HasSubstr("make out.\n\nThe view is centred on"));
  EXPECT_THAT(ui.error_message, HasSubstr("go back to stage 2 with <, press Add point (key a)"));
  press("OK");
  // The stage panel keeps the refusal and its advice while the user follows it.
  EXPECT_THAT(ui.pointed_advice(), HasSubstr(refusal + "."));
  EXPECT_THAT(ui.pointed_advice(), HasSubstr("go back to stage 2 with <"));
  point_at(place + Vector3d(0.4, -0.3, 0));
  ASSERT_TRUE(ui.pointer_on_image());
  EXPECT_TRUE(ui.pointer_on_image()->isApprox(Eigen::Vector2d(place.x() + 0.4, place.y() - 0.3), 1e-3))
      << "the readout is in the frame of the message";
  point_at(100, 60);
  EXPECT_FALSE(ui.pointer_on_image()) << "over the panel";

  // Where the message sends the user, the tool is.
  press(icons::back);
  ASSERT_EQ(state.phase_enumeration, 2);
  EXPECT_TRUE(ui.pointed_place()) << "the mark stays until the next step";
  EXPECT_THAT(ui.pointed_advice(), HasSubstr("press Add point (key a) in the Stage 2 panel"));
  press("Add point (a)");
  ASSERT_TRUE(ui.modes.add_mode);
  // On a marker that a point holds, a click adds nothing, and leaves the stage and what it shows as they were.
  const Eigen::MatrixXi lattice = state.mesh.triangles;
  const std::size_t shown = layer(UIState::points_id).points.size();
  // Half a pixel off marker 100 the click finds that marker, and its point, so it is refused.
  // Lattice, stage, tool and mark must all outlast the refusal.
  click(marker(100) + Vector3d(0.5, 0.5, 0));
  EXPECT_EQ(state.phase_enumeration, 2);
  EXPECT_EQ(state.mesh.triangles, lattice);
  EXPECT_EQ(layer(UIState::points_id).points.size(), shown);
  expect_and_dismiss_error(fmt::format("already has its point, at ({:.1f}, {:.1f})", marker(100).x(), marker(100).y()));
  EXPECT_TRUE(ui.modes.add_mode && ui.pointed_place());
  // Beside the marker that detection missed, where the message pointed.
  click(place + Vector3d(1.5, -2, 0));
  // The meshed lattice already counted 196 points with the made-up one. The new point replaces
  // that one, so the count stays and the number of made-up points falls to 0.
  EXPECT_EQ(state.mesh.points.rows(), marker_count) << ui.error_message;
  EXPECT_EQ(state.mesh.made_up_vertices().size(), 0) << "the point takes the made-up one's site";
  EXPECT_LT((marker(marker_count - 1) - place).norm(), 0.05);
  EXPECT_EQ(state.phase_enumeration, 1);
  EXPECT_TRUE(ui.modes.add_mode) << "more markers may be added in stage 1";
  EXPECT_TRUE(ui.pointed_place()) << "and the refusal may want more";
  // In stage 1 the tool sits elsewhere than in stage 2, so the advice names another button.
  EXPECT_THAT(ui.pointed_advice(), HasSubstr("press a, or + under Advanced vertex options"));
  press(icons::next);
  EXPECT_EQ(state.phase_enumeration, 2);
  EXPECT_EQ(state.mesh.points.rows(), marker_count) << "the meshing keeps the point added";
  EXPECT_EQ(state.mesh.made_up_vertices().size(), 0);
  EXPECT_FALSE(ui.pointed_place());
  EXPECT_EQ(ui.pointed_advice(), "");
}

TEST_F(Window, ALatticeIsJudgedAsItIsRelaxedAndItsRefusalStaysInThePanel) {
  advance_to(2);
  // A lattice without a measured marker inside its outer rings, which a batch run refuses before its slab.
  state.mesh.verdicts.assign(state.mesh.points.rows(), Verdict::speck);
  const Eigen::MatrixXd rest = state.mesh.points;
  press(icons::next);
  EXPECT_EQ(state.phase_enumeration, 2);
  // The relaxation ran before it was judged, so this shows that its outcome was dropped together
  // with the step.
  EXPECT_EQ(state.mesh.points, rest) << "the relaxation is not kept";
  const std::string refusal = "Nothing can be measured: the lattice has 196 markers";
  EXPECT_THAT(ui.error_message, HasSubstr(refusal));
  EXPECT_THAT(ui.error_message, HasSubstr("The stage panel keeps this message until the next step."));
  press("OK");
  EXPECT_FALSE(ui.pointed_place()) << "it names no place";
  EXPECT_THAT(ui.pointed_advice(), testing::StartsWith(refusal));
  // Edits keep it on screen, and the next step takes it away.
  state.mesh.verdicts.assign(state.mesh.points.rows(), Verdict::measured);
  press(icons::next);
  EXPECT_EQ(state.phase_enumeration, 3) << ui.error_message;
  EXPECT_EQ(ui.pointed_advice(), "");

  // A line of the picture that a refusal names is marked from edge to edge.
  const std::string seam =
      "The lattice jumps by (1.99, 0.04) pixels across the column x = 101, all along it, 91 times the noise there";
  ui.start_step({{"wait_held", "Holding", icons::gears}, [&](State&) { throw std::runtime_error(seam); }, {}});
  finish_step();
  press("OK");
  EXPECT_THAT(ui.pointed_advice(), HasSubstr(seam + ". A red line marks the column x = 101."));
  // A place gets a ring of many strokes, while a column gets a single line along x = 101 that
  // spans the picture's 176 rows.
  ASSERT_EQ(layer(UIState::place_id).edges.size(), 1u);
  const render::Stroke& line = layer(UIState::place_id).edges.front();
  EXPECT_FLOAT_EQ(line.from.x(), 101);
  EXPECT_FLOAT_EQ(line.to.x(), 101);
  EXPECT_FLOAT_EQ(std::abs(line.to.y() - line.from.y()), 176) << "the picture's height";

  // A relaxed lattice that a scene brings is judged before its slab is built, as a run that starts from it.
  state.mesh.verdicts.assign(state.mesh.points.rows(), Verdict::speck);
  ASSERT_TRUE(ui.save());
  ASSERT_TRUE(ui.load(scene));
  ASSERT_EQ(state.phase_enumeration, 3);
  press("Build volumetric mesh");
  EXPECT_THAT(ui.error_message, HasSubstr(refusal));
  EXPECT_TRUE(state.analysis.empty());
}

// Tries many widths on a message with numbers, quotes and an empty line. It needs the window only
// for ImGui's font, by which the text is measured.
TEST_F(Window, LongMessagesBreakOnlyBetweenWords) {
  const std::string message =
      "Detection found 6 points, but the picture holds 579 bright peaks 9.87 pixels apart: set \"sigma\" to at most "
      "1.64.\n\nThe stage panel keeps this message.";
  for (float width = 40; width <= 600; width += 7) {
    SCOPED_TRACE(width);
    const std::string wrapped = widgets::wrap_at_spaces(message, width);
    std::string joined = wrapped;
    // Turning all breaks into spaces in both texts must make them equal. A word that was split, or
    // a space that was dropped or doubled, would show as a difference.
    std::ranges::replace(joined, '\n', ' ');
    std::string spaced = message;
    std::ranges::replace(spaced, '\n', ' ');
    EXPECT_EQ(joined, spaced) << "only spaces become line breaks, and breaks stay";
    EXPECT_THAT(wrapped, HasSubstr("1.64.\n\nThe"));
    std::istringstream lines(wrapped);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(' ') == std::string::npos) continue;  // A word alone may be wider.
      EXPECT_LE(ImGui::CalcTextSize(line.c_str()).x, width) << line;
    }
  }
}

TEST_F(Window, HoveringASiteEmptiedByHandSaysSo) {
  press("Detect");
  // Deleted with the tool, where the test below removes the point from the state directly. The
  // window tells the two apart: this site was emptied by the user, the other one was missed.
  ui.modes.delete_mode = true;
  click(marker(90));
  ui.modes.delete_mode = false;
  ASSERT_EQ(state.mesh.points.rows(), marker_count - 1);
  press(icons::next);
  ASSERT_EQ(state.mesh.made_up_vertices().size(), 1);
  point_at(marker(state.mesh.made_up_vertices()(0)) + Vector3d(0.5, 0, 0));
  EXPECT_THAT(ui.left_out_under_pointer(), HasSubstr("deleted by hand"));
}

TEST_F(Window, HoveringALeftOutMarkerSaysWhy) {
  press("Detect");
  state.delete_vertex(90);
  press(icons::next);
  ASSERT_EQ(state.mesh.made_up_vertices().size(), 1);
  const int made_up = state.mesh.made_up_vertices()(0);
  point_at(marker(made_up) + Vector3d(0.5, 0, 0));
  EXPECT_EQ(ui.left_out_under_pointer(), "Left out: " + std::string(verdict_reason(Verdict::made_up)));
  point_at(marker(91));
  EXPECT_EQ(ui.left_out_under_pointer(), "") << "a measured marker";
  // Halfway between two sites no marker is near enough to the pointer to be explained.
  point_at((marker(91) + marker(made_up)) / 2);
  EXPECT_EQ(ui.left_out_under_pointer(), "") << "between two markers";

  // Once the markers carry verdicts, each is drawn and explained by its own.
  state.mesh.verdicts.assign(state.mesh.points.rows(), Verdict::measured);
  state.mesh.verdicts[91] = Verdict::speck;
  point_at(marker(91));
  EXPECT_EQ(ui.left_out_under_pointer(), "Left out: " + std::string(verdict_reason(Verdict::speck)));
  // Looks up the dot drawn at a position, to within 0.001 as the layer holds floats. It returns -1
  // in each channel if there is none, which no real colour has, so the assertion below also shows
  // that the marker is drawn.
  const auto colour_at = [&](const Vector3d& position) -> Eigen::Vector3f {
    for (const render::Stroke& dot : layer(UIState::points_id).points)
      if ((dot.from.cast<double>() - position).norm() < 1e-3) return dot.color;
    return Eigen::Vector3f::Constant(-1);
  };
  const Eigen::Vector3f speck = colour_at(marker(91)), measured = colour_at(marker(92));
  ASSERT_GE(measured.minCoeff(), 0) << "drawn";
  EXPECT_FALSE(speck.isApprox(measured));
  EXPECT_FALSE(speck.isApprox(colour_at(marker(made_up)))) << "apart from the points made up";

  // The measured markers of a bad region are drawn apart, each in its part of it, and say so.
  Region region;
  // Put together by hand, as the window needs only the lists of edge and inner markers and the
  // status to colour and explain them.
  region.region_boundary = {60, 61, 62, 76, 77, 78};
  region.region_interior = {92};
  region.status = Region::no_solution;
  state.regions = {region};
  point_at(marker(92));
  EXPECT_THAT(ui.left_out_under_pointer(), HasSubstr("Measured, inside a bad region (No solution)"));
  point_at(marker(61));
  EXPECT_THAT(ui.left_out_under_pointer(), HasSubstr("Measured, on the edge of a bad region"));
  const Eigen::Vector3f inside = colour_at(marker(92)), edge = colour_at(marker(61)),
                        made_up_colour = colour_at(marker(made_up));
  EXPECT_GT((inside - made_up_colour).norm(), 0.3f) << "far from the green of made-up points";
  EXPECT_GT((inside - edge).norm(), 0.3f);
  EXPECT_GT((inside - measured).norm(), 0.3f);
}

// The scene on file holds an analysis and the one to be saved only a detection, phase 4 against
// phase 1, so writing it would lose work.
TEST_F(Window, ASaveAsksBeforeReplacingALaterPhaseAndSaysWhereItWrote) {
  advance_to(4);
  press(icons::save);
  EXPECT_THAT(ui.status_message, HasSubstr(scene));
  const std::string analysed = test::read_text(scene);

  ui.load_image(image);
  press("Detect");
  // After Cancel the same save has to ask again. The comparison inside the loop shows that the
  // file was left alone both times until an answer came.
  for (const char* answer : {"Cancel", "Replace"}) {
    ui.key_up('S', render::control);
    ASSERT_TRUE(ui.question());
    EXPECT_THAT(ui.question()->message, HasSubstr("an analysis (phase 4)"));
    EXPECT_TRUE(test::read_text(scene) == analysed);
    press(answer);
    EXPECT_FALSE(ui.question());
  }
  EXPECT_THAT(test::read_text(scene), HasSubstr("\"phase_enumeration\": 1"));

  std::filesystem::remove(scene);
  // A folder that stands where the file should go makes the write fail.
  std::filesystem::create_directory(scene);
  ui.key_up('S', render::control);
  expect_and_dismiss_error(scene);
}

TEST_F(Window, ASettingThatTheAnalysisRefusesIsRefusedBeforeTheSlabIsBuilt) {
  advance_to(3);
  // Just above the limit of 0.49. The slab itself does not depend on this setting, but building it
  // would be time lost if the analysis then refused.
  state.nu = 0.495f;
  press("Build volumetric mesh");
  expect_and_dismiss_error(R"(The setting "nu" must be at most 0.49, but is 0.495)");
  EXPECT_TRUE(state.analysis.empty());
  EXPECT_EQ(state.phase_enumeration, 3);
}

TEST_F(Window, ASceneOfAnEarlierVersionIsNoticedAndOneCutShortIsNamed) {
  advance_to(2);
  ASSERT_TRUE(ui.save());
  nlohmann::json earlier = nlohmann::json::parse(test::read_text(scene));
  // The verdicts are what the loader misses in a scene of an earlier version, so taking them out
  // makes one. The scene still loads, with a notice.
  earlier["mesh"].erase("verdicts");
  const std::string older = folder.write("older.json", earlier.dump());
  ASSERT_TRUE(ui.load(older));
  frames(2);
  const ImGuiWindow* top = ImGui::GetTopMostPopupModal();
  ASSERT_NE(top, nullptr);
  // What follows ### is the window's identity for ImGui, so titles can differ while it stays one
  // popup.
  EXPECT_THAT(top->Name, testing::StartsWith("Scene of an earlier version###"));
  ASSERT_TRUE(ui.question());
  EXPECT_THAT(ui.question()->message, HasSubstr(older + " was written by an earlier version"));
  EXPECT_EQ(ui.question()->answers.size(), 1u) << "it asks nothing";
  press("OK");
  EXPECT_FALSE(ui.question());

  const std::string text = test::read_text(scene);
  // Half the text is enough to be known as a scene that was cut short, and the message says at
  // which line it ends.
  const std::string cut = folder.write("cut.json", text.substr(0, text.size() / 2));
  EXPECT_FALSE(ui.load(cut));
  expect_and_dismiss_error("Cannot load the scene " + cut + ": it ends in the middle of its JSON, at line ");
  // The scene that was loaded before is still there after the one that failed.
  EXPECT_EQ(state.phase_enumeration, 2);
}

// Follows where saves go: first to the image's own folder, then to the copy that was opened, then
// to the name given to Save As, and back to the own folder once an image is loaded. The report
// goes beside the scene under the same name each time.
TEST_F(Window, ASaveWritesTheSceneOnScreenWithItsReportBesideIt) {
  advance_to(2);
  ASSERT_TRUE(ui.save());
  const std::string report = folder / "well/all.svg", drawn = test::read_text(report);
  EXPECT_THAT(drawn, HasSubstr("Added vertices: 0")) << "the lattice saved";
  // A scene of the image opened from another folder is the one that the next save writes, as a Save As is.
  std::filesystem::create_directory(folder / "copy");
  std::filesystem::copy_file(scene, folder / "copy/all.json");
  ui.load_image(image);
  ASSERT_TRUE(ui.load(folder / "copy/all.json"));
  ui.relax();
  ASSERT_EQ(state.phase_enumeration, 3) << ui.error_message;
  // Read before the save, so that the file of the image's own folder can be shown to be untouched
  // by it.
  const std::string own = test::read_text(scene);
  ui.key_up('S', render::control);
  // The file to be written is the one that was opened, and it holds an earlier phase, so nothing
  // is lost and nothing asked.
  EXPECT_FALSE(ui.question());
  EXPECT_THAT(test::read_text(folder / "copy/all.json"), HasSubstr("\"phase_enumeration\": 3"));
  EXPECT_EQ(test::read_text(folder / "copy/all.svg"), drawn) << "the relaxation draws nothing of its own";
  EXPECT_EQ(test::read_text(scene), own) << "the image's own scene is not replaced";
  EXPECT_THAT(ui.status_message,
              HasSubstr("Saved " + (folder / "copy/all.json") + " and " + (folder / "copy/all.svg")));
  ASSERT_TRUE(ui.save_as(folder / "copy/mine"));
  EXPECT_EQ(test::read_text(folder / "copy/mine.svg"), drawn);
  EXPECT_EQ(ui.save_target(), folder / "copy/mine.json");
  // A new image saves into its own folder again.
  ui.load_image(image);
  EXPECT_EQ(ui.save_target(), scene);
}

// Takes the scene and its report as a pair. Files that are neither are refused or asked about, and
// a failure in writing either one has to leave the other as it was.
TEST_F(Window, ASaveReplacesNoOtherFileAndOneThatFailsChangesNone) {
  advance_to(2);
  struct Case {
    const char *name, *content, *refusal;
  };
  // The message describes the file that stands in the way. Its sizes are those of the contents
  // here: "[1, 2]" has 6 bytes, and "x,y" with its line break has 4.
  for (const auto& [name, content, refusal] :
       {Case{"well.settings.json", R"({"settings": {"sigma": 2}})", "not a scene but a settings file of 26 bytes"},
        Case{"notes.json", "[1, 2]", "not a scene but a json file of 6 bytes, which holds no markers"},
        Case{"table.json", "x,y\n", "not a scene but a file of 4 bytes that holds no json"}}) {
    SCOPED_TRACE(name);
    const std::string file = folder.write(name, content);
    EXPECT_FALSE(ui.save_as(file));
    EXPECT_FALSE(ui.question()) << "there is nothing to ask";
    expect_and_dismiss_error(std::string("Nothing was saved: ") + file + " is " + refusal);
    EXPECT_EQ(test::read_text(file), content);
    // A refused scene must not leave its report behind either.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).replace_extension(".svg")));
  }
  // A drawing that is no scene's report is not replaced unasked.
  const std::string figure = folder.write("figure.svg", "<svg>a figure</svg>\n");
  EXPECT_FALSE(ui.save_as(folder / "figure.json"));
  ASSERT_TRUE(ui.question());
  EXPECT_THAT(ui.question()->message, HasSubstr(figure + " exists already"));
  press("Cancel");
  EXPECT_EQ(test::read_text(figure), "<svg>a figure</svg>\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "figure.json"));
  // The image's own folder holds a run's report, whose scene may have gone.
  std::filesystem::create_directory(folder / "well");
  // In the image's own folder, a report without a scene is taken for one of the program's own and
  // is replaced without a question.
  folder.write("well/all.svg", "<svg/>\n");
  EXPECT_TRUE(ui.save());
  EXPECT_THAT(test::read_text(folder / "well/all.svg"), HasSubstr("Added vertices: 0"));

  // A report that cannot be written leaves the scene as it was, and the other way round.
  ASSERT_TRUE(ui.save());
  const std::string saved = test::read_text(scene), report = folder / "well/all.svg", drawn = test::read_text(report);
  // Brings the state ahead of the file, so that a scene written in spite of the failure would
  // show.
  ui.relax();
  std::filesystem::remove(report);
  // The folder in the report's place makes the report fail to be written. Below, the same is done
  // to the scene, and the report must not appear.
  std::filesystem::create_directory(report);
  EXPECT_FALSE(ui.save());
  expect_and_dismiss_error(report);
  EXPECT_EQ(test::read_text(scene), saved);
  std::filesystem::remove(report);
  std::filesystem::remove(scene);
  std::filesystem::create_directory(scene);
  EXPECT_FALSE(ui.save());
  expect_and_dismiss_error(scene);
  EXPECT_FALSE(std::filesystem::exists(report));
  // A failed save must not mark the work as saved.
  EXPECT_TRUE(ui.has_unsaved_work());
}

/// The report is drawn from what the scene holds, so that a Save in the window, a batch run of the same image, and a
/// batch run that only writes a finished scene again draw it alike, element for element.
TEST_F(Window, ASaveDrawsTheReportThatARunOfTheImageDraws) {
  // The same lattice as the fixture's picture, kept here because two of its markers are changed
  // before it is drawn.
  Eigen::MatrixXd markers = test::hexagonal_sites(14, 14, 12, 20.3);
  for (auto marker : markers.rowwise())
    marker[0] += 1.5 * std::exp(-(marker - Eigen::RowVector3d(100, 88, 0)).squaredNorm() / 500);
  // A missing marker, which untangling makes up, and one pushed off its site, which strains the lattice about it.
  const auto near = [&](double x, double y) {
    Eigen::Index k = 0;
    (markers.rowwise() - Eigen::RowVector3d(x, y, 0)).rowwise().squaredNorm().minCoeff(&k);
    return k;
  };
  // Pushes the marker 5 pixels off its site, sqrt(4² + 3²), which is much of the spacing of 12.
  markers.row(near(130, 60)) += Eigen::RowVector3d(4, 3, 0);
  const Eigen::Index missing = near(70, 120);
  // Removes a row by writing the last one over it and shortening the matrix. The order of the
  // markers changes, but the picture drawn from them does not depend on it.
  markers.row(missing) = markers.row(markers.rows() - 1);
  markers.conservativeResize(markers.rows() - 1, Eigen::NoChange);
  const Eigen::MatrixXd picture = test::spot_picture(203, 176, markers, 2);
  test::write_png(image, picture);
  // The same picture under another name, so that the batch run writes into a folder of its own and
  // the two reports can be compared.
  const std::string twin = folder / "twin.png";
  test::write_png(twin, picture);
  // The values that the fixture sets in the window's state. With others, the batch run would not
  // do the same analysis.
  const std::string settings =
      folder.write("fine.json", R"({"analysis_settings": {"mesh_size": 0.8, "padding_size": 6, "thickness": 6}})");
  const auto batch_report = [&](CommandLine options) {
    // A new state for each run, so that nothing is carried over from the one before.
    State run;
    EXPECT_EQ(run_batch(options, run), 0);
    return test::read_text(folder / "twin/all.svg");
  };
  const auto window_report = [&] {
    EXPECT_TRUE(ui.save());
    return test::read_text(folder / "well/all.svg");
  };

  ui.load_image(image);
  ASSERT_EQ(ui.error_message, "");
  advance_to(2);
  const std::string lattice = window_report();
  // The < that follows the number in the file ends it, so that "1<" does not match 10 and "0<" is
  // no part of a larger count.
  EXPECT_THAT(lattice, testing::AllOf(HasSubstr("Added vertices: 1<"), testing::Not(HasSubstr("Bad regions: 0<"))));
  EXPECT_EQ(lattice, batch_report({.image_path = twin, .settings_path = settings, .end = 2}));

  ui.relax();
  for (const char* button : {"Build volumetric mesh", icons::next}) press(button);
  ASSERT_EQ(state.phase_enumeration, 4) << ui.error_message;
  const std::string results = window_report();
  EXPECT_EQ(results, batch_report({.image_path = twin, .settings_path = settings}));
  EXPECT_EQ(results, lattice) << "the report draws the detection and the lattice alone";
  // Starts at phase 4 from the scene that the full run has just written, and so can only draw what
  // the file holds.
  EXPECT_EQ(batch_report({.image_path = twin, .scene_path = folder / "twin/all.json", .begin = 4}), results);
}

TEST_F(Window, TheCrossOfAToolIsDrawnOnlyWhereAClickUsesIt) {
  advance_to(1);
  // The cross is drawn into ImGui's foreground list, so any vertices there after a frame mean that
  // it is shown.
  const auto crossed = [] { return ImGui::GetForegroundDrawList()->VtxBuffer.Size > 0; };
  point_at(middle);
  EXPECT_FALSE(crossed());
  ui.key_pressed('d', 0);
  point_at(middle);
  EXPECT_TRUE(crossed());
  // A message set directly raises the popup in the next frames, here while the tool is still on.
  ui.error_message = "A popup over the picture";
  frames(2);
  point_at(middle);
  EXPECT_FALSE(crossed()) << "over a popup";
  expect_and_dismiss_error("A popup");
  point_at(10, 300);
  EXPECT_FALSE(crossed()) << "over the panel";
}

// Sigma belongs to the points that were found with it, so the save keeps the value of the
// detection, 1.5, and tells the user of the 1.6 now typed. Scaling and E have not been used yet,
// so they are saved as typed.
TEST_F(Window, ASavedSceneHoldsTheSettingsThatItsPointsWereFoundWith) {
  advance_to(1);
  press("+", {"Sigma"});
  state.scaling = 0.15f;
  state.E = 5;
  ui.key_up('S', render::control);
  const nlohmann::json saved = nlohmann::json::parse(test::read_text(scene));
  EXPECT_EQ(saved["settings"]["sigma"], 1.5);
  EXPECT_THAT(ui.status_message, HasSubstr("Sigma 1.6"));
  EXPECT_FLOAT_EQ(state.sigma, 1.6f) << "what was typed stays on screen";
  EXPECT_FALSE(ui.has_unsaved_work()) << "a setting typed is not yet work";

  // A scene saved before the analysis keeps its analysis settings.
  state.scaling = 0.2f;
  // Other values than those saved, so that the load has to bring the saved ones back.
  state.E = 13.578f;
  EXPECT_TRUE(ui.load(scene));
  EXPECT_EQ(std::pair(state.scaling, state.E), std::pair(0.15f, 5.0f));
}

TEST_F(Window, TheCommandLineOpensTheImageWithItsScene) {
  advance_to(2);
  ASSERT_TRUE(ui.save());
  CommandLine options{.image_path = image, .scene_path = folder / "copy.json"};
  std::filesystem::copy(scene, options.scene_path);
  ui.load_image(image);
  // The scene lies outside the image's folder, so it can only come from the options.
  open_at_start(ui, options);
  EXPECT_EQ(state.phase_enumeration, 2);
  EXPECT_EQ(state.mesh.points.rows(), marker_count);

  options.scene_path = folder.write("broken.json", "{");
  open_at_start(ui, options);
  expect_and_dismiss_error("broken.json");
  EXPECT_EQ(ui.image_path, image);
  // The scene failed but the image was opened all the same. Its matrix has one row for each column
  // of the picture, hence 203.
  EXPECT_EQ(state.image.rows(), 203);
  // Neither failure hides the other.
  open_at_start(ui, {.image_path = folder.write("broken.png", "not a picture"), .scene_path = options.scene_path});
  EXPECT_THAT(ui.error_message, HasSubstr("broken.png"));
  expect_and_dismiss_error("broken.json");

  // A window started with the scene alone saves that scene.
  ui.save_folder.clear();
  open_at_start(ui, {.scene_path = folder / "copy.json"});
  ASSERT_EQ(state.mesh.points.rows(), marker_count);
  ui.relax();
  ui.key_up('S', render::control);
  EXPECT_EQ(ui.error_message, "");
  EXPECT_THAT(test::read_text(folder / "copy.json"), HasSubstr("\"phase_enumeration\": 3"));
}

TEST_F(Window, ASceneWithoutItsImageIsFramedAndZooms) {
  advance_to(1);
  ASSERT_TRUE(ui.save());
  std::filesystem::create_directory(folder / "ghost");
  std::filesystem::copy(scene, folder / "ghost/all.json");
  press(icons::back);
  // As in a window that has never shown an image.
  const Eigen::Vector2i viewport = ui.viewer.camera.viewport;
  // Replaces the camera and keeps just the viewport, so that the markers have to be framed from
  // the scene's points, with no image to go by.
  ui.viewer.camera = render::Camera();
  ui.viewer.camera.viewport = viewport;
  ui.load_image(folder / "ghost.png");
  expect_and_dismiss_error("ghost.png: No such file or directory");
  press(icons::open);
  ASSERT_EQ(state.mesh.points.rows(), marker_count) << ui.error_message;
  point_at(marker(90));
  for (const auto point : state.mesh.moved.rowwise()) {
    const Eigen::Vector2d pixel = ui.viewer.camera.project(point.transpose());
    EXPECT_TRUE((pixel.array() > 0).all() && (pixel.array() < ui.viewer.camera.viewport.cast<double>().array()).all());
  }

  const float size = layer(UIState::points_id).point_size;
  // The steps add up to -1, so the view ends one step out, and the single step in that follows
  // brings the zoom back to 1. The comparison there is exact, so the steps may leave no rounding
  // behind.
  for (const float step : {-1, -1, -1, 1, 1, 1, -1}) ui.viewer.mouse_scroll(step);
  EXPECT_LT(ui.viewer.camera.zoom(), 1);
  ui.viewer.mouse_scroll(1);
  EXPECT_EQ(ui.viewer.camera.zoom(), 1) << "steps in and out cancel";
  EXPECT_EQ(layer(UIState::points_id).point_size, size);
  ui.viewer.mouse_scroll(1);
  press("View", {"##menubar"});
  press("Fit to window");
  EXPECT_EQ(ui.viewer.camera.zoom(), 1);
}

TEST_F(Window, PointsAreSizedToStayApartOnScreen) {
  // Set before any points exist, so that their size has to be right when they first appear and not
  // just after a resize.
  ui.viewer.resize(300, 256);
  ui.fit_view();
  advance_to(1);
  const render::Camera& camera = ui.viewer.camera;
  const double spacing = (camera.project({12, 0, 0}) - camera.project({0, 0, 0})).norm();
  EXPECT_LT(layer(UIState::points_id).point_size, 0.5 * spacing);
  EXPECT_GT(layer(UIState::points_id).point_size, 0.2 * spacing);
}

// The size of a dot divided by the spacing of the markers on screen has to stay at the share
// chosen, whether the window or the zoom changes. The tolerance of 0.02 is on that share.
TEST_F(Window, PointsKeepTheirShareOfTheSpacingAtAnySizeAndZoom) {
  advance_to(1);
  const auto share = [&] {
    const render::Camera& camera = ui.viewer.camera;
    return layer(UIState::points_id).point_size / (camera.project({12, 0, 0}) - camera.project({0, 0, 0})).norm();
  };
  for (const float chosen : {0.3f, 0.5f}) {
    ui.set_point_share(chosen);
    // The sizes differ in proportion too, so the room is bounded now by its width and now by its
    // height.
    for (const auto& [width, height] : {std::pair(1400, 1280), {1400, 1000}, {1000, 750}, {800, 600}}) {
      ui.viewer.resize(width, height);
      frames(1);
      EXPECT_NEAR(share(), chosen, 0.02) << width << " x " << height;
    }
    ui.viewer.mouse_scroll(1);
    EXPECT_NEAR(share(), chosen, 0.02) << "zoomed";
    EXPECT_EQ(ui.point_share(), chosen) << "the View menu shows the share as set";
    // Undoes the zoom, so that the next share starts from a fitted view again.
    ui.fit_view();
  }
}

TEST_F(Window, TheViewMenuDoesWhatItsEntriesSay) {
  advance_to(4);
  const double largest_shift = state.analysis.displacement.rowwise().norm().maxCoeff();
  const double largest_traction = state.analysis.traction_forces.rowwise().norm().maxCoeff();
  EXPECT_DOUBLE_EQ(ui.color_max, largest_shift);
  // Tractions come first, because displacements are what the scale shows already: the second entry
  // then has something to change back.
  for (const auto& [entry, largest] :
       {std::pair("Tractions##Bar", largest_traction), {"Displacements##Bar", largest_shift}}) {
    press("View", {"##menubar"});
    press(entry);
    frames(2);
    EXPECT_DOUBLE_EQ(ui.color_max, largest) << entry;
  }

  // A click in the middle of the hue wheel of the points' colour picks another colour for them, and for nothing else.
  const Eigen::Vector4f lines = layer(UIState::points_id).line_color;
  press("View", {"##menubar"});
  press("##ColorButton", {"Color##Points"});
  // ImGui keeps its windows in the order in which they are drawn, so the picker that has just
  // opened is the last.
  const ImGuiWindow& picker = *ImGui::GetCurrentContext()->Windows.back();
  // Worked out as ImGui does it: each identity is the hash of a label that starts from the
  // identity of what encloses it.
  const ImGuiID wheel = ImHashStr("hsv", 0, ImHashStr("##picker", 0, picker.ID));
  Eigen::Vector2f sum = Eigen::Vector2f::Zero();
  int count = 0;
  for (float y = picker.Rect().Min.y; y < picker.Rect().Max.y; y += 8) {
    for (float x = picker.Rect().Min.x; x < picker.Rect().Max.x; x += 8) {
      point_at(x, y);
      // Adds up the places of an 8 pixel grid at which the wheel is hovered. Their mean is the
      // middle of the wheel, without any need to know its size or position.
      if (ImGui::GetCurrentContext()->HoveredId == wheel) sum += Eigen::Vector2f(x, y), ++count;
    }
  }
  ASSERT_GT(count, 0);
  point_at(sum.x() / count, sum.y() / count);
  click();
  EXPECT_NE(ui.display.point_color, DisplayOptions().point_color);
  EXPECT_EQ(layer(UIState::points_id).line_color, lines);

  // The colour stays the user's choice while points are edited.
  const Eigen::RowVector3d chosen = ui.display.point_color;
  // Closes the menu and the picker, which would otherwise take the clicks meant for the picture.
  click(middle);
  ui.load_image(image);
  advance_to(1);
  miss_marker_near(middle + Vector3d(3, 3, 0));
  ui.key_pressed('a', 0);
  click(middle + Vector3d(3, 3, 0));
  ASSERT_EQ(state.mesh.points.rows(), marker_count) << ui.error_message;
  EXPECT_EQ(ui.display.point_color, chosen);
}

TEST_F(Window, StageTwoOffersMoveVertexForEveryLattice) {
  advance_to(2);
  ASSERT_EQ(state.mesh.made_up_vertices().size(), 0) << "a lattice without made-up points";
  // `press` fails the test if the button is not found, so this also shows that it is offered where
  // no point was made up.
  press("Move vertex");
  EXPECT_TRUE(ui.modes.move_mode);
}

TEST_F(Window, AnUnreadableImageIsNamedOnceAndLeavesNothingToClose) {
  for (const char* name : {"broken.tif", "broken.png"}) {
    const std::string path = folder.write(name, "not a picture");
    ui.load_image(path);
    std::size_t named = 0;
    // Counts how often the path appears. The search goes on one character after each find, and so
    // ends when none is left.
    for (auto at = ui.error_message.find(path); at != std::string::npos; at = ui.error_message.find(path, at + 1))
      ++named;
    EXPECT_EQ(named, 1u) << ui.error_message;
    press("OK");
  }
  // True only if the button is there and ImGui has it as hovered but disabled.
  const auto back_dimmed = [&] { return point_at(icons::back) && ImGui::GetCurrentContext()->HoveredIdDisabled; };
  // The fixture's image is still open, as the failed loads did not replace it, so there is
  // something to close.
  EXPECT_FALSE(back_dimmed());
  press(icons::back);
  ASSERT_EQ(state.image.size(), 0);
  EXPECT_TRUE(back_dimmed()) << "with nothing to close";
}

TEST_F(Window, TheStagePanelFoldsButCannotBeClosed) {
  // ImGui gives the buttons in a title bar fixed labels, by which they can be looked for like any
  // widget.
  EXPECT_FALSE(point_at("#CLOSE"));
  const auto stage_window = [] { return ImGui::FindWindowByName("Stage 1 - Detection"); };
  for (const bool folded : {true, false}) {
    ASSERT_TRUE(point_at_widget([&](const ImGuiWindow& window) {
      // Windows other than the stage panel get an identity that is not expected on any widget, so
      // the sweep cannot stop on the fold button of another one.
      return &window == stage_window() ? ImHashStr("#COLLAPSE", 0, window.ID) : ImGuiID(-1);
    }));
    click();
    frames(2);
    EXPECT_EQ(stage_window()->Collapsed, folded);
  }
}

TEST_F(Window, SaveAsAddsTheExtensionOnlyToANameWithout) {
  advance_to(1);
  // Only the end of the name counts, in capitals or not: "third.json.old" ends in ".old" and gets
  // the extension, while "FOURTH.JSON" stays as typed.
  for (const auto& [typed, written] : {std::pair{"first", "first.json"},
                                       {"second.json", "second.json"},
                                       {"third.json.old", "third.json.old.json"},
                                       {"FOURTH.JSON", "FOURTH.JSON"}}) {
    EXPECT_TRUE(ui.save_as(folder / typed));
    EXPECT_TRUE(std::filesystem::exists(folder / written)) << typed;
    EXPECT_FALSE(std::filesystem::exists(folder / written + ".json")) << typed;
  }
}

TEST_F(Window, WithoutAnImageNothingIsDetectedNorLeftOnScreen) {
  advance_to(1);
  // Takes away the image alone, so that the points are there to be lost if the detection cleared
  // them before it looked for a picture.
  state.image.resize(0, 0);
  ui.detect_vertices();
  expect_and_dismiss_error("no image");
  EXPECT_EQ(state.mesh.points.rows(), marker_count) << "no point is lost";

  ui.load_image(image);
  advance_to(1);
  press(icons::back);
  press("Discard");
  EXPECT_EQ(state.image.size(), 0);
  EXPECT_EQ(state.mesh.points.size(), 0);
  for (const auto id : {UIState::points_id, UIState::hull_id, UIState::image_id})
    EXPECT_TRUE(layer(id).points.empty() && layer(id).edges.empty() && !layer(id).surface) << id;
  // The button is still shown, but unlike the direct call above it neither starts a step nor
  // raises an error.
  press("Detect");
  EXPECT_EQ(ui.error_message, "");
  EXPECT_FALSE(ui.step.running());
}

TEST_F(Window, RegionToolsMarkSelectExportGrowAndSplit) {
  advance_to(2);
  // The buttons for regions are in the right panel, which `frames` draws only when asked to.
  with_right_panel = true;
  const auto nearest = [&](const Vector3d& point) {
    int index = 0;
    (state.mesh.moved.rowwise() - point.transpose()).rowwise().norm().minCoeff(&index);
    return index;
  };
  state.energy_variation_from_mean = 100;
  for (const double x : {-6, 6}) {
    press("Mark bad");
    click(marker(nearest(middle + Vector3d(x, 5, 0))));
  }
  // The two markers lie on either side of the middle, and the regions marked around them are
  // joined into one.
  ASSERT_EQ(state.regions.size(), 1u);

  for (const char* button : {"Selected region", "Bad regions", "Mesh Fill", "Coded", "Select Region"}) press(button);
  click(marker(state.regions[0].region_interior[0]) + Vector3d(1, 2, 0));
  EXPECT_EQ(ui.region_status_text, "Not checked");
  // The loop around two neighbouring markers has 8 edges, and both the selection and the region
  // itself draw it.
  EXPECT_EQ(layer(UIState::selected_region_id).edges.size(), 8u);
  EXPECT_EQ(layer(UIState::bad_region_id).edges.size(), 8u);
  EXPECT_EQ(layer(UIState::points_id).surface->colors.row(state.regions[0].region_triangles[0]),
            render::rgb(52, 73, 94));

  press("Export Region");
  // The file has a line for each vertex, 8 on the boundary and 2 inside. The edge file closes the
  // loop, from 7 back to 0.
  EXPECT_EQ(std::ranges::count(test::read_text(folder / "well/florvane/regions/0/V.vert"), '\n'), 10);
  EXPECT_THAT(test::read_text(folder / "well/florvane/regions/0/E.edge"), testing::EndsWith("6 7\n7 0\n"));

  press("Grow Selected");
  press("Grow Selected");
  // A copy, because the region may change when it is solved and the corners are needed after that.
  // Each growth adds 6 to the loop of a triangular lattice: 8, 14, 20.
  const std::vector<int> loop = state.regions[0].region_boundary;
  ASSERT_EQ(loop.size(), 20u);
  press("Solve Selected");
  EXPECT_EQ(ui.selected_region, -1);
  press("Split Region");
  click(marker(loop[0]));
  // Vertices 0 and 10 of a loop of 20 lie opposite each other, so the cut leaves a region on both
  // sides.
  click(marker(loop[10]));
  EXPECT_EQ(state.regions.size(), 2u);
}

TEST_F(Window, HistogramAndContrastClampTheirInput) {
  state.image = Eigen::MatrixXd{{0, 0.2, 0.6, 0.999, 1, std::nan("")}};
  ui.compute_histogram();
  // The bin is 64 times the value, rounded down: 0.2 gives 12, 0.6 gives 38, 0.999 gives 63, and 1
  // has a bin of its own, 64. NaN is not counted, so the sum is 5.
  EXPECT_EQ(ui.histogram({0, 12, 38, 63, 64}), Eigen::VectorXf::Ones(5));
  EXPECT_EQ(ui.histogram.sum(), 5);
  ui.set_contrast(0.2, 1);
  // From 0.2 to 1, the value 0.6 lies halfway: 0.5 * 255 = 127.5, which becomes 127. What lies
  // below the range is 0, and so is NaN.
  EXPECT_EQ(*ui.image_texture, (render::Texture{{0, 0, 127, 254, 255, 0}}));
  ui.set_contrast(0.6, 0.6);
  // With both limits at 0.6 there is no range to divide by. Values up to the limit turn black and
  // those above it white.
  EXPECT_EQ(*ui.image_texture, (render::Texture{{0, 0, 0, 255, 255, 0}}));
}

/// Puts a script of the test's in the place of the dialog program, which is missing until then.
class Dialogs : public Window {
 protected:
  Dialogs() { std::filesystem::remove(folder / "zenity"); }

  // Writes a script that stands for the user's answer: what it prints is the path chosen. The
  // fixture's PATH holds nothing but the test's folder, so the commands have to be built into the
  // shell, such as echo, printf and test.
  void answer_with(const std::string& commands) {
    std::filesystem::permissions(folder.write("zenity", "#!/bin/sh\n" + commands), std::filesystem::perms::owner_all);
  }
};

TEST_F(Dialogs, AFailedOpenKeepsTheImageTheStageAndTheResults) {
  advance_to(4);
  press(icons::save);
  const std::string saved = test::read_text(scene);
  const Eigen::MatrixXd tractions = state.analysis.traction_forces;
  // An empty file, which fails while it is read, and one that does not exist, which fails before
  // that.
  for (const auto& [bad, reason] : {std::pair(folder.write("bad.png", ""), "bad.png"),
                                    {folder / "ghost.png", "ghost.png: No such file or directory"}}) {
    answer_with("echo '" + bad + "'");
    ui.key_up('O', render::control);
    EXPECT_FALSE(ui.question()) << "nothing is unsaved";
    expect_and_dismiss_error(reason);
    EXPECT_EQ(state.phase_enumeration, 4);
    EXPECT_TRUE(ui.display.view_3d);
    EXPECT_EQ(state.analysis.traction_forces, tractions);
    EXPECT_EQ(ui.image_path, image);
    EXPECT_EQ(state.image.rows(), 203);
    EXPECT_EQ(ui.save_folder, folder / "well") << "the results stay with their image's folder";
  }
  // Ctrl+S after the failures has to write the same scene to the same place, which it would not if
  // a failed image had left its path behind.
  ui.key_up('S', render::control);
  EXPECT_TRUE(test::read_text(scene) == saved);
}

TEST_F(Dialogs, OpeningAnotherImageOrSceneAsksWhatBecomesOfUnsavedWork) {
  const std::string other = folder / "other.png", asked = folder / "asked";
  test::write_png(other, Eigen::MatrixXd::Identity(5, 7));
  // The script first makes an empty file, which shows that the dialog was opened, and then names
  // the other image.
  answer_with(": > '" + asked + "'; echo '" + other + "'");
  advance_to(1);
  // Cancel leaves all as it was, so that the second round starts alike. Save writes the scene and
  // then goes on to the dialog, which opens the other image.
  for (const char* answer : {"Cancel", "Save"}) {
    ui.key_up('O', render::control);
    ASSERT_TRUE(ui.question());
    EXPECT_FALSE(std::filesystem::exists(asked)) << "the question comes before the file dialog";
    EXPECT_EQ(ui.image_path, image);
    EXPECT_EQ(state.mesh.points.rows(), marker_count);
    press(answer);
  }
  EXPECT_EQ(ui.image_path, other);
  ASSERT_TRUE(std::filesystem::exists(scene));

  ui.load_image(image);
  answer_with("echo '" + scene + "'");
  press(icons::open);
  EXPECT_FALSE(ui.question()) << "no point is on screen";
  ASSERT_EQ(state.mesh.points.rows(), marker_count);
  // Makes an edit by hand after the load, so that opening the scene again has something to lose.
  miss_marker_near(middle + Vector3d(3, 3, 0));
  ui.key_pressed('a', 0);
  click(middle + Vector3d(3, 3, 0));
  ASSERT_EQ(state.mesh.points.rows(), marker_count) << ui.error_message;
  press(icons::open);
  ASSERT_TRUE(ui.question());
  press("Discard");
  EXPECT_EQ(state.mesh.points.rows(), marker_count);

  // What a load has put on screen is not unsaved work, even when another scene was saved last.
  ui.untangle();
  // Moves the target of the save to another file before the load, so that a check against the
  // scene saved last would wrongly find a difference.
  ASSERT_TRUE(ui.save_as(folder / "lattice"));
  ASSERT_TRUE(ui.load(scene));
  press(icons::open);
  EXPECT_FALSE(ui.question());
}

TEST_F(Dialogs, ASceneSavedUnderAnyNameOpensAgainStartingAtTheImagesOwn) {
  advance_to(2);
  ASSERT_TRUE(ui.save());
  const std::string mine = folder / "mine.json", offered = folder / "offered";
  ASSERT_TRUE(ui.save_as(mine));
  // The dialog writes down where it started, and answers with the scene saved under its own name.
  answer_with("printf '%s\\n' \"$@\" > '" + offered + "'; echo '" + mine + "'");
  for (const auto& [way, open] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
           {"File > Open scene",
            [&] {
              press("File", {"##menubar"});
              press("Open scene..");
            }},
           {"the folder button", [&] { press(icons::open); }}}) {
    SCOPED_TRACE(way);
    // Drops the lattice, which leaves phase 1 with work unsaved, and makes the return to phase 2
    // below proof that the scene was opened.
    press(icons::back);
    ASSERT_EQ(state.phase_enumeration, 1);
    // Removed in each round, so that the file read below comes from the dialog opened in this one.
    std::filesystem::remove(offered);
    open();
    ASSERT_TRUE(ui.question()) << "the lattice dropped is unsaved work";
    press("Discard");
    EXPECT_EQ(state.phase_enumeration, 2) << ui.error_message;
    EXPECT_THAT(test::read_text(offered), HasSubstr("--filename=" + scene + "\n"));
  }
}

TEST_F(Dialogs, OpenAndSaveAsStartInTheFolderOfTheImage) {
  const std::string offered = folder / "offered";
  // Appends, to collect the calls of all dialogs in one file. The script prints nothing, which
  // counts as no choice, so none of them opens or saves anything.
  answer_with("printf '%s\\n' \"$@\" >> '" + offered + "'");
  press("Load Image");
  ui.key_up('O', render::control);
  frames(2);
  press("File", {"##menubar"});
  press("Load image");
  advance_to(1);
  press("File", {"##menubar"});
  press("Save As..");
  const std::string asked = test::read_text(offered);
  const std::string start = "--filename=" + folder.path() + "/\n";
  int starts = 0;
  for (auto at = asked.find(start); at != std::string::npos; at = asked.find(start, at + 1)) ++starts;
  // One for each of the four ways used: the button, Ctrl+O, the entry to load an image, and Save
  // As. The line break in the pattern makes sure that the start is the folder itself and no file
  // in it.
  EXPECT_EQ(starts, 4) << asked;
}

// Both shortcuts are typed while the field has the keyboard, and have to wait. Their order
// matters: had the image been opened first, the unsaved points would have raised a question.
TEST_F(Dialogs, ShortcutsTypedInAFieldAllRunInTheirOrderOnceItLetsGo) {
  const std::string other = folder / "other.png";
  test::write_png(other, Eigen::MatrixXd::Identity(5, 7));
  answer_with("echo '" + other + "'");
  advance_to(1);
  press("Sigma");
  tap('S', render::control);
  tap('O', render::control);
  EXPECT_FALSE(std::filesystem::exists(scene) || ui.question());
  EXPECT_EQ(ui.image_path, image);
  click(middle);
  frames(2);
  EXPECT_THAT(test::read_text(scene), HasSubstr("detected"));
  EXPECT_FALSE(ui.question()) << "the work was saved before the next image was asked for";
  EXPECT_EQ(ui.image_path, other);
}

TEST_F(Dialogs, SaveAsAsksAboutANameThatTheDialogDidNotAndNeedsSomethingToSave) {
  const std::string earlier = folder.write("y.json", "{\"mesh\": {}}\n"), asked = folder / "asked";
  // The script answers with "y", a name that does not exist, so a real dialog would have had
  // nothing to warn about. The file that would be replaced is y.json, after the extension is
  // added.
  answer_with(": > '" + asked + "'; echo '" + folder / "y" + "'");
  press("File", {"##menubar"});
  press("Save As..");
  EXPECT_FALSE(std::filesystem::exists(asked)) << "with nothing to save";
  EXPECT_FALSE(ui.save_as(folder / "y"));
  expect_and_dismiss_error("Nothing to save");

  advance_to(1);
  for (const char* answer : {"Cancel", "Replace"}) {
    // Looked at before each save, so the second round also shows that Cancel wrote nothing.
    EXPECT_EQ(test::read_text(earlier), "{\"mesh\": {}}\n");
    press("File", {"##menubar"});
    press("Save As..");
    ASSERT_TRUE(ui.question());
    EXPECT_THAT(ui.question()->message, HasSubstr("y.json exists"));
    press(answer);
  }
  EXPECT_THAT(test::read_text(earlier), HasSubstr("detected"));
}

TEST_F(Dialogs, APopupTakesTheKeys) {
  advance_to(1);
  const std::string asked = folder / "asked";
  // Leaves a file behind if it is ever run, which shows that Ctrl+O got through in spite of the
  // popup.
  answer_with(": > '" + asked + "'");
  EXPECT_FALSE(ui.save_as(folder / "missing/scene"));
  frames(2);
  ui.key_up('S', render::control);
  ui.key_up('O', render::control);
  ui.key_pressed('a', 0);
  EXPECT_FALSE(std::filesystem::exists(scene) || std::filesystem::exists(asked) || ui.modes.add_mode);
  expect_and_dismiss_error("missing/scene");
  ui.key_pressed('a', 0);
  EXPECT_TRUE(ui.modes.add_mode);
}

TEST_F(Dialogs, ReturnAPathOrNothingOrSayWhatIsMissing) {
  advance_to(1);
  ASSERT_TRUE(ui.save());
  press("Load Image");
  expect_and_dismiss_error("zenity");

  // A dialog that is cancelled ends with a status other than 0. That is no error, and the points
  // stay.
  answer_with("exit 1");
  ui.key_up('O', render::control);
  EXPECT_EQ(state.mesh.points.rows(), marker_count);

  // The name holds a space and characters that a shell would act on. It has to come back, and be
  // used, letter by letter.
  const std::string awkward = folder / "a $(b); c";
  // Answers only if the second argument is the title expected of a save dialog, so the file below
  // exists only if that dialog was the one opened.
  answer_with("test \"$2\" = '--title=Save File' && echo '" + awkward + "'");
  press("File", {"##menubar"});
  press("Save As..");
  EXPECT_TRUE(std::filesystem::exists(awkward + ".json"));

  std::filesystem::copy(image, awkward + ".png");
  answer_with("echo '" + awkward + ".png'");
  press("Load Image");
  // The folder for saves is the path of the image without its extension.
  EXPECT_EQ(ui.save_folder, awkward);
}

}  // namespace
}  // namespace florvane
