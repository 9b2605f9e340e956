// From tetrahedra in memory to a connected, tagged Mesh3D.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "orbenta/mesh_factory/mesh_factory.hpp"
#include "support/grids.hpp"

namespace {

using namespace orbenta;

double heap_bytes() {
  // glibc counts large blocks that it maps straight from the system in hblkhd and not in uordblks,
  // so only the sum covers both.
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd);
}

void load_tetrahedra(benchmark::State& state) {
  const auto source =
      test::grid(Shape::Tetrahedron, static_cast<int>(state.range(0)), {.shuffled = state.range(1) != 0});
  // Taken once the source exists, so that its memory is not charged to the mesh.
  const double before = heap_bytes();
  for (auto _ : state) {
    const auto mesh = create_mesh(source);
    // Read while the mesh is still alive. Each pass overwrites the value.
    state.counters["bytes_per_tet"] = (heap_bytes() - before) / source.n_cells();
  }
  state.counters["tets"] = source.n_cells();
  state.SetItemsProcessed(state.iterations() * source.n_cells());
}

BENCHMARK(load_tetrahedra)
    ->ArgNames({"n", "shuffled"})
    ->ArgsProduct({{20, 41, 52}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
