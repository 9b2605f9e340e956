// The fill of unmeasured sites along a band three sites wide and of the given number of sites, on a lattice of
// spacing 10 px that a uniform strain moved, so that its cost shows against the band's length.

#include <benchmark/benchmark.h>

#include "florvane/volume/gap_fill.hpp"
#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace {

using namespace florvane;

/// A lattice wide enough to hold the band with ten rows and columns of measured markers about it.
Mesh with_band(int sites) {
  constexpr double spacing = 10;
  constexpr int width = 3;
  const int length = sites / width;
  Eigen::MatrixXd rest = test::hexagonal_sites(length + 20, 2 * 10 + width, spacing);
  Mesh mesh = test::state_with_points(rest).mesh;
  mesh.points = rest;
  const Eigen::RowVector3d low = rest.colwise().minCoeff();
  for (int vertex = 0; vertex < rest.rows(); ++vertex) {
    const Eigen::RowVector3d at = (rest.row(vertex) - low) / spacing;
    mesh.detected(vertex, 0) += 0.3 + 0.01 * at.y();
    const int row = static_cast<int>(std::lround(at.y() / std::sqrt(0.75)));
    if (row >= 10 && row < 10 + width && at.x() > 10.25 && at.x() < 10.25 + length)
      mesh.verdicts[vertex] = Verdict::made_up;
  }
  return mesh;
}

void fill_band(benchmark::State& state) {
  const Mesh mesh = with_band(static_cast<int>(state.range(0)));
  const std::vector<int> sites = unmeasured_sites(mesh);
  for (auto _ : state) benchmark::DoNotOptimize(fill_unmeasured(mesh, sites, 0.49));
  state.counters["sites"] = static_cast<double>(sites.size());
}

}  // namespace

BENCHMARK(fill_band)->Arg(240)->Arg(480)->Arg(960)->Arg(1920)->Unit(benchmark::kSecond)->Iterations(1);
