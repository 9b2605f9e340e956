// Putting each marker on the site of the lattice at which it lies.
//
// The repairs of the grid weigh the lengths of links, and around a gap of several missing markers a marker can lower
// them by moving into a hole: at its rim, or where a marker stands among the holes with only two neighbours, a row then
// ends a site early or a good marker is dropped. Where a marker lies decides its site instead.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/progress.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane::PointsUntangler {
namespace {

/// How far `vertex` lies from the site of `slot`, in spacings; infinite where the lattice puts no site there.
double misfit(const Grid& grid, int slot, int vertex, const std::array<vec2, 6>& steps) {
  const std::optional<vec2> site = grid.sitePos(slot, steps);
  return site ? norm(grid.pos[vertex] - *site) / grid.spacing : std::numeric_limits<double>::infinity();
}

/// Whether a marker at `slot` would complete a rhombus of the lattice, and so join its rows with a triangle.
bool completes_rhombus(const Grid& grid, int slot) {
  const auto ring = grid.neighbours(slot);
  for (int k = 0; k < 6; ++k) {
    const int a = ring[k], b = ring[(k + 1) % 6];
    if (!grid.isEmpty(a) && !grid.isEmpty(b) && !grid.isEmpty(a + b - slot)) return true;
  }
  return false;
}

/// The empty slots near each vertex, found by the vertices near it.
class EmptySlots {
 public:
  explicit EmptySlots(const Grid& grid) : grid_(grid), places_(slot_search_reach * grid.spacing) {
    for (const vec2 position : grid.pos) places_.add({position.x, position.y});
  }

  /// The empty slots next to the occupied slots of the vertices within `slot_search_reach` spacings of `vertex`: among
  /// them is every slot whose site lies within `site_radius` of it, as such a slot's neighbours lie within about 1.5
  /// spacings.
  std::vector<int> near(int vertex) const {
    std::vector<int> slots;
    const vec2 at = grid_.pos[vertex];
    places_.within_reach({at.x, at.y}, [&](int other) {
      if (grid_.slotOf[other] == none) return;
      for (const int slot : grid_.neighbours(grid_.slotOf[other]))
        if (grid_.contains(slot) && grid_.isEmpty(slot)) slots.push_back(slot);
    });
    std::ranges::sort(slots);
    slots.erase(std::ranges::unique(slots).begin(), slots.end());
    return slots;
  }

 private:
  static constexpr double slot_search_reach = 3;
  const Grid& grid_;
  PlaceGrid places_;
};

/// Takes out of the grid, worst first, each marker that lies farther than `site_radius` from the site of its slot.
/// Its neighbours then judge one another without it. Returns the vertices with the slots that they had.
std::vector<std::pair<int, int>> unseat_misfits(Grid& grid, const std::array<vec2, 6>& steps) {
  std::vector<double> off(grid.slotOf.size());
  std::set<std::pair<double, int>> misfits;
  const auto judge = [&](int vertex) {
    misfits.erase({off[vertex], vertex});
    off[vertex] = grid.slotOf[vertex] == none ? 0 : misfit(grid, grid.slotOf[vertex], vertex, steps);
    if (off[vertex] > Grid::site_radius && std::isfinite(off[vertex])) misfits.emplace(off[vertex], vertex);
  };
  for (int vertex = 0; vertex < std::ssize(off); ++vertex) judge(vertex);

  std::vector<std::pair<int, int>> unseated;
  while (!misfits.empty()) {
    const int vertex = std::prev(misfits.end())->second;
    const int slot = grid.slotOf[vertex];
    unseated.emplace_back(vertex, slot);
    grid.vertAt[slot] = none;
    grid.slotOf[vertex] = none;
    judge(vertex);
    // The site of a slot follows from the slots up to two steps away.
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (const int near = slot + dy * grid.W + dx; grid.hopDistance(slot, near) <= 2 && !grid.isEmpty(near))
          judge(grid.vertAt[near]);
  }
  return unseated;
}

}  // namespace

std::optional<vec2> Grid::sitePos(int slot, const std::array<vec2, 6>& steps) const {
  // A parallelogram of the lattice stays one under a strain that varies smoothly, and so does a line of three sites.
  // Their median leaves out what a misplaced neighbour predicts. Only where neither is whole do the mean steps judge.
  std::array<double, 12> x, y;
  int count = 0;
  const auto add = [&](vec2 site) {
    x[count] = site.x;
    y[count++] = site.y;
  };
  const auto ring = neighbours(slot);
  for (int k = 0; k < 6; ++k) {
    const int a = vertexAt(ring[k]), b = vertexAt(ring[(k + 1) % 6]);
    const int across = vertexAt(ring[k] + ring[(k + 1) % 6] - slot), beyond = vertexAt(ring[k] + dirOffset[k]);
    if (a != none && b != none && across != none) add(pos[a] + pos[b] - pos[across]);
    if (a != none && beyond != none) add(2 * pos[a] - pos[beyond]);
  }
  if (count == 0) {
    for (int k = 0; k < 6; ++k)
      if (const int a = vertexAt(ring[k]); a != none) add(pos[a] - steps[k]);
  }
  if (count == 0) return std::nullopt;
  return vec2{median(std::span(x).first(count)), median(std::span(y).first(count))};
}

int Grid::seatOnSites() {
  const std::array<vec2, 6> steps = meanSteps();
  const std::vector<std::pair<int, int>> unseated = unseat_misfits(*this, steps);
  std::vector<bool> was_seated(pos.size());
  for (const auto& [vertex, slot] : unseated) was_seated[vertex] = true;

  // A vertex that no fill placed goes into a hole that the lattice encloses only where it lies as near to the site as
  // a marker does under detection noise and strain: a speck or a blob of noise lies anywhere in the hole of a missing
  // marker, and taken for it, shows as a force of many times the largest (28 kPa on a dim test image whose peak was
  // 1.7, 3.7 px from the site). Beyond the rim it goes only where it completes a rhombus, as a marker of a corner that
  // the fills missed does, and within half a spacing, as a fill takes a marker there; elsewhere it would start a row
  // that no marker around supports.
  constexpr double new_marker_radius = 0.2;
  computeIsExternal();
  const EmptySlots empty_slots(*this);
  std::vector<int> waiting;
  for (int vertex = 0; vertex < std::ssize(slotOf); ++vertex)
    if (slotOf[vertex] == none && !madeUp[vertex]) waiting.push_back(vertex);

  int moved = 0;
  while (true) {
    struct Seat {
      double misfit = site_radius;
      int vertex = none;
      int slot = none;
    } best;
    for (const int vertex : waiting) {
      for (const int slot : empty_slots.near(vertex)) {
        const bool beyond_rim = isExternal[slot];
        if (!was_seated[vertex] && beyond_rim && !completes_rhombus(*this, slot)) continue;
        const double off = misfit(*this, slot, vertex, steps);
        if (off <= best.misfit && (was_seated[vertex] || beyond_rim || off <= new_marker_radius))
          best = {off, vertex, slot};
      }
    }
    if (best.vertex == none) break;
    assign(best.slot, best.vertex);
    std::erase(waiting, best.vertex);
    ++moved;
  }
  for (const auto& [vertex, slot] : unseated) {
    if (slotOf[vertex] == slot) --moved;
    if (slotOf[vertex] == none && isEmpty(slot)) assign(slot, vertex);
  }
  progress(verbose, "Seated ", moved, " vertices on the sites where they lie\n");
  return moved;
}

}  // namespace florvane::PointsUntangler
