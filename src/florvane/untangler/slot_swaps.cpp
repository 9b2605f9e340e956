// Greedy exchanges of the vertices in two, three or four nearby slots.

#include <cstdint>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

constexpr double min_energy_gain = 0.00001;

/// A few slots whose vertices are to be rotated, with what each arrangement of them would cost.
template <int N>
class SlotGroup {
 public:
  /// Positions in the group.
  using Order = std::array<int, N>;

  SlotGroup(Grid& grid, const std::array<int, N>& slots) : grid_(grid), slots_(slots) { tabulate(); }

  /// Each slot of `cycle` takes the vertex of the next, if that lowers the energy.
  bool rotate_if_better(const Order& cycle) {
    if (!is_movable_ || !fills_a_site()) return false;
    Order source;
    for (int k = 0; k < N; ++k) source[cycle[k]] = cycle[(k + 1) % N];
    // The gain must also exceed the rounding of the sums, or two arrangements of a far point could each seem the
    // better and be exchanged without end.
    constexpr double rounding = 1e-12;
    if (energy_ <= energy_of(source) + min_energy_gain + rounding * energy_) return false;
    for (int k = 1; k < N; ++k) grid_.swapTwo(slots_[cycle[k - 1]], slots_[cycle[k]]);
    tabulate();
    return true;
  }

 private:
  void tabulate() {
    std::ranges::transform(slots_, vertices_.begin(), [&](int slot) { return grid_.vertexAt(slot); });
    const auto& vertices = vertices_;
    is_movable_ = std::ranges::count(vertices, none) <= (N == 2 ? 1 : 0) &&
                  std::ranges::all_of(slots_, [&](int slot) { return grid_.contains(slot); });
    if (!is_movable_) return;

    Order unchanged;
    for (int i = 0; i < N; ++i) {
      unchanged[i] = i;
      for (int j = 0; j < N; ++j) {
        are_linked_[i][j] = grid_.areNeighbours(slots_[i], slots_[j]);
        link_[i][j] = grid_.energyBetween(vertices[i], vertices[j], Grid::open_link_cost);
      }
      outward_[i].fill(0);
      for (const int neighbour : grid_.neighbours(slots_[i])) {
        if (std::ranges::count(slots_, neighbour) > 0) continue;
        const int other = grid_.vertexAt(neighbour);
        for (int j = 0; j < N; ++j) outward_[i][j] += grid_.energyBetween(vertices[j], other, Grid::open_link_cost);
      }
    }
    energy_ = energy_of(unchanged);
  }

  /// Only two slots may hold an empty one. A vertex moves into it only where it marks the site, or an exchange that
  /// costs less would close the hole of a missing marker by shifting its neighbours.
  bool fills_a_site() const {
    if constexpr (N == 2) {
      for (int k = 0; k < 2; ++k)
        if (vertices_[k] == none) return grid_.fitsSite(slots_[k], vertices_[1 - k]);
    }
    return true;
  }

  /// With slot i holding the vertex of slot `source[i]`. Each link counts once: only then does a kept exchange lower
  /// the energy of the whole grid, and the sweeps come to an end.
  double energy_of(const Order& source) const {
    double sum = 0;
    for (int i = 0; i < N; ++i) {
      sum += outward_[i][source[i]];
      for (int j = 0; j < i; ++j) sum += are_linked_[i][j] ? link_[source[i]][source[j]] : 0;
    }
    return sum;
  }

  template <class T>
  using Table = std::array<std::array<T, N>, N>;

  Grid& grid_;
  std::array<int, N> slots_;
  std::array<int, N> vertices_{};
  bool is_movable_ = false;
  double energy_ = 0;
  Table<bool> are_linked_{};
  Table<double> link_{};     ///< Between the vertices of two slots.
  Table<double> outward_{};  ///< The links that leave the group from one slot, if it held the vertex of another.
};

int try_edges_at(Grid& grid, int slot) {
  int kept = 0;
  for (const int offset : {1, grid.W + 1, grid.W}) kept += grid.testAndDoBiSwap(slot, slot + offset);
  return kept;
}

int try_triangles_at(Grid& grid, int slot) {
  const int diagonal = slot + grid.W + 1;
  int kept = 0;
  for (const int third : {slot + grid.W, slot + 1}) {
    SlotGroup<3> triangle(grid, {slot, third, diagonal});
    kept += triangle.rotate_if_better({0, 1, 2});
    kept += triangle.rotate_if_better({0, 2, 1});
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
  for (const auto& [corners, diagonal] :
       {Rhombus{{next, up, up + 1}, {next, up}},  //
        Rhombus{{next, up + 1, up + 2}, {slot, up + 2}}, Rhombus{{next, down, up + 1}, {down, up + 1}}}) {
    SlotGroup<4> rhombus(grid, {slot, corners[0], corners[1], corners[2]});
    std::array cycle{0, 1, 2, 3};
    do {
      kept += rhombus.rotate_if_better(cycle);
    } while (std::next_permutation(cycle.begin() + 1, cycle.end()));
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

bool Grid::testAndDoBiSwap(int a, int b) { return SlotGroup<2>(*this, {a, b}).rotate_if_better({0, 1}); }
bool Grid::testAndDoTriSwap(int a, int b, int c) { return SlotGroup<3>(*this, {a, b, c}).rotate_if_better({0, 1, 2}); }
bool Grid::testAndDoQuadriSwap(int a, int b, int c, int d) {
  return SlotGroup<4>(*this, {a, b, c, d}).rotate_if_better({0, 1, 2, 3});
}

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
