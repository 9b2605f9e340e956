#include "orbenta/basis/lagrange_space.hpp"

#include <benchmark/benchmark.h>

#include "support/grids.hpp"

namespace {

using namespace orbenta;

/// What the records hold, with the two words that the allocator adds to each block.
double bytes_per_element(const std::vector<ElementBases>& space) {
  constexpr size_t block_overhead = 16;
  size_t bytes = 0;
  for (const ElementBases& element : space) {
    bytes += sizeof(element) + element.bases.capacity() * sizeof(Basis) + block_overhead;
    for (const Basis& basis : element.bases) {
      bytes += basis.local_to_global.capacity() * sizeof(Local2Global) + block_overhead;
    }
  }
  return static_cast<double>(bytes) / static_cast<double>(space.size());
}

/// The arguments are the cells along each side of a cube of tetrahedra, the order, and whether the mesh is shuffled.
void lagrange_space(benchmark::State& state) {
  const auto mesh =
      test::grid_mesh(Shape::Tetrahedron, static_cast<int>(state.range(0)), {.shuffled = state.range(2) != 0});
  const Eigen::VectorXi orders = Eigen::VectorXi::Constant(mesh->n_elements(), static_cast<int>(state.range(1)));
  std::vector<ElementBases> bases;
  std::vector<LocalBoundary> boundary;
  InterfaceMap interfaces;
  for (auto _ : state) build_lagrange_space(*mesh, 4, orders, false, bases, boundary, interfaces);
  state.counters["elements"] = mesh->n_elements();
  state.counters["bytes_per_element"] = bytes_per_element(bases);
}

BENCHMARK(lagrange_space)
    ->Args({41, 1, 0})
    ->Args({41, 1, 1})
    ->Args({20, 2, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
