// Greedy exchanges of the vertices in two, three or four nearby slots.

#include <cstdint>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

constexpr double min_energy_gain = 0.00001;

/// The energy of all links that touch the slots. Each counts once: only then does a kept exchange lower the energy
/// of the whole grid, and the sweeps come to an end.
template <std::size_t N>
double energy_of(const Grid& grid, const std::array<int, N>& slots) {
  double sum = 0;
  for (std::size_t i = 0; i < N; ++i) {
    sum += grid.energyAround(slots[i]);
    for (std::size_t j = 0; j < i; ++j)
      if (grid.areNeighbours(slots[i], slots[j]))
        sum -= grid.energyBetween(grid.vertAt[slots[i]], grid.vertAt[slots[j]], 4);
  }
  return sum;
}

template <std::size_t N>
bool rotate_if_better(Grid& grid, const std::array<int, N>& slots) {
  const std::size_t vertices = std::ranges::count_if(slots, [&](int slot) { return !grid.isEmpty(slot); });
  if (vertices < (N == 2 ? 1 : N)) return false;
  if (!std::ranges::all_of(slots, [&](int slot) { return grid.contains(slot); })) return false;

  const double before = energy_of(grid, slots);
  for (std::size_t i = 1; i < N; ++i) grid.swapTwo(slots[i - 1], slots[i]);
  if (before > energy_of(grid, slots) + min_energy_gain) return true;
  for (std::size_t i = N - 1; i > 0; --i) grid.swapTwo(slots[i - 1], slots[i]);
  return false;
}

int try_edges_at(Grid& grid, int slot) {
  int kept = 0;
  for (const int offset : {1, grid.W + 1, grid.W}) kept += grid.testAndDoBiSwap(slot, slot + offset);
  return kept;
}

int try_triangles_at(Grid& grid, int slot) {
  const int diagonal = slot + grid.W + 1;
  int kept = 0;
  for (const int third : {slot + grid.W, slot + 1}) {
    kept += grid.testAndDoTriSwap(slot, third, diagonal);
    kept += grid.testAndDoTriSwap(slot, diagonal, third);
  }
  return kept;
}

int try_rhombi_at(Grid& grid, int slot) {
  struct Rhombus {
    std::array<int, 3> other_corners;
    std::array<int, 2> long_diagonal;
  };
  const int next = slot + 1;
  const int up = slot + grid.W;
  const int down = slot - grid.W;
  int kept = 0;
  for (const auto& [corners, diagonal] : {Rhombus{{next, up, up + 1}, {next, up}},  //
                                          Rhombus{{next, up + 1, up + 2}, {slot, up + 2}},
                                          Rhombus{{next, down, up + 1}, {down, up + 1}}}) {
    std::array order{0, 1, 2};
    do {
      kept += grid.testAndDoQuadriSwap(slot, corners[order[0]], corners[order[1]], corners[order[2]]);
    } while (std::ranges::next_permutation(order).found);
    kept += grid.testAndDoBiSwap(diagonal[0], diagonal[1]);
  }
  return kept;
}

struct Pass {
  std::uint8_t bit;
  int margin;
  int (*try_at)(Grid&, int);
  const char* name;
};

constexpr Pass bi{1, 2, try_edges_at, "swaps"};
constexpr Pass tri{2, 2, try_triangles_at, "three-swaps"};
constexpr Pass quadri{4, 3, try_rhombi_at, "quadri-swaps"};

/// Runs passes over the grid. A slot where a pass found nothing is skipped until something near it changes, which
/// gives the result of full sweeps for little more than the price of one.
class Sweeper {
 public:
  explicit Sweeper(Grid& grid) : grid_(grid), pending_(grid.vertAt.size()) {
    for (const int slot : grid.slotOf)
      if (slot != none) wake_around(slot);
  }

  int run(const Pass& pass) {
    int total = 0;
    while (const int kept = sweep(pass)) total += kept;
    progress(grid_.verbose && total > 0, "Done ", total, " greedy ", pass.name, ";\n");
    return total;
  }

 private:
  int sweep(const Pass& pass) {
    int total = 0;
    for (const int slot : grid_.innerSlots(pass.margin)) {
      if (!(pending_[slot] & pass.bit)) continue;
      pending_[slot] &= ~pass.bit;
      const int kept = pass.try_at(grid_, slot);
      if (kept > 0) wake_around(slot);
      total += kept;
    }
    return total;
  }

  /// The trials at a slot write to a window of 3 x 3 slots and read one slot beyond it.
  void wake_around(int slot) {
    constexpr int range = 3;
    for (int dy = -range; dy <= range; ++dy)
      for (int dx = -range; dx <= range; ++dx)
        if (const int nearby = slot + dy * grid_.W + dx; grid_.contains(nearby))
          pending_[nearby] = bi.bit | tri.bit | quadri.bit;
  }

  Grid& grid_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace

bool Grid::testAndDoBiSwap(int a, int b) { return rotate_if_better(*this, std::array{a, b}); }
bool Grid::testAndDoTriSwap(int a, int b, int c) { return rotate_if_better(*this, std::array{a, b, c}); }
bool Grid::testAndDoQuadriSwap(int a, int b, int c, int d) { return rotate_if_better(*this, std::array{a, b, c, d}); }

int Grid::tryAllSwapsAround(int slot) {
  int kept = 0;
  for (const int neighbour : neighbours(slot)) kept += testAndDoBiSwap(slot, neighbour);
  return kept;
}

int Grid::tryAllBiSwaps() { return Sweeper(*this).run(bi); }
int Grid::tryAllTriSwaps() { return Sweeper(*this).run(tri); }
int Grid::tryAllQuadriSwaps() { return Sweeper(*this).run(quadri); }

int Grid::greedySwaps(int rounds) {
  Sweeper sweeper(*this);
  int kept = 0;
  for (int round = 0; round < rounds; ++round)
    for (const Pass& pass : {bi, tri, quadri, bi, tri, bi}) kept += sweeper.run(pass);
  return kept;
}

}  // namespace florvane::PointsUntangler
