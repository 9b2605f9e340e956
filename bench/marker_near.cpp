// A point added by hand: the fit of the marker under the click, as the window makes it, in the picture that
// `bench/run.py` leaves in build/phantoms/sensor.png, a whole camera frame, or in the image named as the first
// argument.

#include <benchmark/benchmark.h>

#include <string>

#include "florvane/State.hpp"
#include "florvane/planar/measures.hpp"
#include "image_argument.hpp"

namespace {

using namespace florvane;

std::string image_path = PHANTOMS "/sensor.png";

void click(benchmark::State& timer) {
  State state;
  if (!state.load_image(image_path)) {
    timer.SkipWithError(state.last_error.c_str());
    return;
  }
  state.detect_vertices();
  state.compute_hull();
  // The marker nearest the middle, missed.
  Eigen::Index missed = 0;
  const Eigen::RowVector3d middle(static_cast<double>(state.image.rows()) / 2,
                                  static_cast<double>(state.image.cols()) / 2, 0);
  (state.mesh.moved.rowwise() - middle).rowwise().squaredNorm().minCoeff(&missed);
  const Eigen::Vector3d place = state.mesh.moved.row(missed).transpose() + Eigen::Vector3d(1, 1, 0);
  state.delete_vertex(static_cast<int>(missed));
  const bool kept = timer.range(0);
  for (auto _ : timer) {
    if (kept) {
      benchmark::DoNotOptimize(state.marker_near(place));
    } else {
      benchmark::DoNotOptimize(marker_near(state.image, state.sigma, state.otsu_multiplier, place.head<2>(),
                                           median_edge_length(state.mesh.moved, state.mesh.triangles),
                                           state.mesh.moved));
    }
  }
  timer.counters["markers"] = static_cast<double>(state.mesh.moved.rows());
}
/// With the picture prepared for every click, or kept from the first.
BENCHMARK(click)->Arg(0)->Arg(1)->ArgName("kept")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_on_image(argc, argv, image_path); }
