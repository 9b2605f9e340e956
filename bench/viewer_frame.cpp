// One frame of the window with a saved result on screen: the interface's and the layers' work, without any drawing.
// The scene is the one that `bench/run.py` leaves beside build/phantoms/field.png; another image may be named as the
// program's first argument.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "florvane/utils/files.hpp"
#include "image_argument.hpp"
#include "viewer/gui/UIState.hpp"

namespace {

using namespace florvane;

std::string image_path = PHANTOMS "/field.png";

/// Runs frames on the result: with the slab still or turning under the mouse, with magnitudes or smoothed tractions,
/// and with the same picture or, as after a choice in the panel, a new one in every frame.
void frame(benchmark::State& timer) {
  State state;
  UIState ui{state};
  ui.initialize();
  ui.load_image(image_path);
  ui.init(&ui.viewer);
  if (!ui.load(scene_path(ui.save_folder)) || state.phase_enumeration != 4) {
    timer.SkipWithError(("No analysed scene beside " + image_path).c_str());
    ui.shutdown();
    return;
  }
  ui.display.show_traction = ui.display.smooth_results = timer.range(1);
  const bool turning = timer.range(0), recoloured = timer.range(2);
  const auto run_frame = [&] {
    if (turning) ui.viewer.camera.roll({3, 1});
    if (recoloured)
      ui.display.displayed_attribute = ui.display.displayed_attribute == Attribute::x ? Attribute::y : Attribute::x;
    ui.pre_draw();
    ui.post_draw();
  };
  run_frame();  // The first builds the picture of the result.
  for (auto _ : timer) run_frame();
  timer.counters["triangles"] = static_cast<double>(ui.mesh_by_id(UIState::results_id).surface->F.rows());
  ui.shutdown();
}
BENCHMARK(frame)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->ArgNames({"turning", "tractions", "recoloured"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_on_image(argc, argv, image_path); }
