// Finding room for the vertices that a fill left over, and closing the holes that it left open.

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/hop_distance.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

/// Slots from the goal of a search back to its start; empty when the search failed.
using Path = std::vector<int>;

/// The cheapest path from `start` to a slot that `is_goal`. A step costs what the energy rises by when a slot takes
/// the vertex of the slot before it.
template <class Goal>
Path cheapest_path(const Grid& grid, int start, double external_penalty, const Goal& is_goal) {
  struct Visit {
    double cost;
    int previous = none;
    bool closed = false;
  };
  const Visit unreached{.cost = 30 * grid.spacing * grid.spacing};
  std::unordered_map<int, Visit> visits{{start, {.cost = 0}}};
  std::set<std::pair<double, int>> open{{0.0, start}};

  while (!open.empty()) {
    const auto [cost, from] = open.extract(open.begin()).value();
    visits.at(from).closed = true;
    if (is_goal(from)) {
      Path path;
      for (int slot = from; slot != none; slot = visits.at(slot).previous) path.push_back(slot);
      return path;
    }
    for (const int to : grid.neighbours(from)) {
      if (!grid.contains(to)) continue;
      Visit& visit = visits.try_emplace(to, unreached).first->second;
      const double new_cost = cost + grid.energyAroundIf(to, grid.vertAt[from]) - grid.energyAround(to) +
                              (grid.isExternal[to] ? external_penalty : 0);
      if (visit.closed || new_cost >= visit.cost) continue;
      open.erase({visit.cost, to});
      open.emplace(new_cost, to);
      visit = {.cost = new_cost, .previous = from};
    }
  }
  return {};
}

/// The hole of a missing marker is a gap in the image too. Closing it would shift good markers by a whole site. At the
/// edge of a gap of several markers, the mean of the neighbours, all on one side, lies a third of a spacing from one of
/// them, so the site is where the lattice around puts it.
bool is_gap_in_image(const Grid& grid, int slot, const std::array<vec2, 6>& steps) {
  const vec2 site = grid.predictedPos(slot, steps);
  return std::ranges::all_of(grid.neighbours(slot), [&](int neighbour) {
    return grid.isEmpty(neighbour) || norm(grid.pos[grid.vertAt[neighbour]] - site) > Grid::site_radius * grid.spacing;
  });
}

/// Returns the path along which vertices were pushed.
Path make_room_for(Grid& grid, int vertex, const std::array<vec2, 6>& steps) {
  progress(grid.verbose, "Assign ", vertex, ": ");
  if (grid.firstSlot[vertex] == none) {
    progress(grid.verbose, "I can't even.\n");
    return {};
  }
  constexpr double external_penalty = 4000;
  Path path =
      cheapest_path(grid, grid.firstSlot[vertex], external_penalty, [&](int slot) { return grid.isEmpty(slot); });
  const bool fills_gap =
      path.size() > 1 && !grid.isExternal[path.front()] && is_gap_in_image(grid, path.front(), steps);
  if (path.empty() || fills_gap) {
    progress(grid.verbose, "NOT doing it (too expensive).\n");
    return {};
  }

  grid.assign(path.front(), vertex);
  for (std::size_t k = 1; k < path.size(); ++k) grid.swapTwo(path[k], path[k - 1]);
  progress(grid.verbose, "path found. Applyting it: ", std::string(path.size() - 1, '-'),
           grid.isExternal[path.front()] ? "*\n" : "+\n");
  for (const int slot : path) grid.tryAllSwapsAround(slot);
  return path;
}

/// One entry of `distFromBorder`, found by walking hexagons of growing radius.
int hops_to_empty_slot(const Grid& grid, int centre) {
  if (grid.isEmpty(centre)) return 0;
  for (int radius = 1; radius < far_away; ++radius) {
    int slot = centre + radius * grid.dirOffset[4];
    for (const int offset : grid.dirOffset)
      for (int step = 0; step < radius; ++step, slot += offset)
        if (grid.isEmpty(slot)) return radius;
  }
  return far_away;
}

struct Candidate {
  int vertex;
  int slot;
  int depth;
};

/// A repair fills or empties only slots on its path or next to it, so most depths stay as they are.
void update_depths(const Grid& grid, const Path& path, std::vector<Candidate>& candidates) {
  for (auto& candidate : candidates) {
    const auto matters = [&](int slot) { return grid.hopDistance(slot, candidate.slot) <= candidate.depth + 1; };
    if (std::ranges::any_of(path, matters)) candidate.depth = hops_to_empty_slot(grid, candidate.slot);
  }
}

int triangles_around(const Grid& grid, int slot) {
  const auto ring = grid.neighbours(slot);
  int count = 0;
  for (int k = 0; k < 6; ++k) count += !grid.isEmpty(ring[k]) && !grid.isEmpty(ring[(k + 1) % 6]);
  return count;
}

}  // namespace

bool Grid::fixUnassignedVertexDijkstra(int vertex) { return !make_room_for(*this, vertex, meanSteps()).empty(); }

bool Grid::fixEmptySlotDijkstra(int slot) {
  progress(verbose, "Fill ", slot, ": ");
  if (!isEmpty(slot)) {
    progress(verbose, "I can't even.\n");
    return false;
  }
  const auto is_outside = [&](int other) { return contains(other) && isEmpty(other) && isExternal[other]; };
  const Path path =
      cheapest_path(*this, slot, 0, [&](int last) { return std::ranges::any_of(neighbours(last), is_outside); });
  if (path.empty()) {
    progress(verbose, "NOT doing it (too expensive).\n");
    return false;
  }

  // The outermost vertex ends where it was, so the hole stops just inside it.
  swapTwo(path.front(), slot);
  for (std::size_t k = path.size() - 1; k > 0; --k) swapTwo(path[k], path[k - 1]);
  progress(verbose, "path to ", path.front(), " found. Applyting it: ", std::string(path.size() - 1, '='), "*\n");
  for (const int on_path : path) tryAllSwapsAround(on_path);
  return true;
}

int Grid::greedyAssignUnassigned() {
  computeIsExternal();
  updateDistFromBorder();
  std::vector<Candidate> candidates;
  for (int vertex = 0; vertex < std::ssize(slotOf); ++vertex)
    if (const int slot = firstSlot[vertex]; slotOf[vertex] == none && slot != none)
      candidates.push_back({vertex, slot, distFromBorder[slot]});
  progress(verbose, "There are ", candidates.size(), " verts to fix!\n");
  const std::array<vec2, 6> steps = meanSteps();

  int placed = 0;
  while (!candidates.empty()) {
    const auto deepest = std::ranges::max_element(candidates, {}, &Candidate::depth);
    const Path path = make_room_for(*this, deepest->vertex, steps);
    *deepest = candidates.back();
    candidates.pop_back();
    update_depths(*this, path, candidates);
    placed += !path.empty();
  }
  progress(verbose, "Fixed ", placed, " unassigned points (0 left)\n");
  return placed;
}

int Grid::greedyFillEmpty() {
  if (std::ranges::count(slotOf, none) > 0) {
    progress(verbose, "Unassigned verts still present: aborting fill empty");
    return 0;
  }
  const std::array<vec2, 6> steps = meanSteps();
  int closed = 0;
  int left = 0;
  for (const int slot : innerSlots(0)) {
    if (!isEmpty(slot) || isExternal[slot]) continue;
    const bool is_closed = !is_gap_in_image(*this, slot, steps) && fixEmptySlotDijkstra(slot);
    ++(is_closed ? closed : left);
  }
  progress(verbose, "Filled ", closed, " unassigned points (", left, " left)\n");
  return closed;
}

int Grid::greedyOps() {
  int changes = greedyAssignUnassigned();
  changes += greedyFillEmpty();
  changes += greedySwaps(2);
  computeMatrices();
  smoothMatrices(20);
  return changes;
}

void Grid::trimBorders() {
  int trimmed = 0;
  for (const int slot : innerSlots(1)) {
    if (isEmpty(slot) || triangles_around(*this, slot) > 1) continue;
    unassign(slot);
    ++trimmed;
  }
  progress(verbose, "trimmed ", trimmed, " verts at boundaries\n");
}

void Grid::makeUpVertex(int slot, vec2 position) {
  pos.push_back(position);
  vertAt[slot] = static_cast<int>(slotOf.size());
  slotOf.push_back(slot);
  firstSlot.push_back(none);
  madeUp.push_back(true);
  mat.emplace_back();
}

vec2 Grid::predictedPos(int slot, const std::array<vec2, 6>& steps) const {
  // With all six neighbours, their mean. Else the rhombi of the neighbours, where the mean of five would be a fifth of
  // a spacing off; where no rhombus is whole, each neighbour with the lattice's mean step in its direction.
  if (numberOfAdj(slot) == 6) return avgPos(slot);
  if (const std::optional<vec2> site = rhombusPos(slot)) return *site;
  const auto ring = neighbours(slot);
  vec2 sum;
  int count = 0;
  for (int k = 0; k < 6; ++k) {
    if (isEmpty(ring[k])) continue;
    sum += pos[vertAt[ring[k]]] - steps[k];
    ++count;
  }
  return sum / std::max(count, 1);
}

std::array<vec2, 6> Grid::meanSteps() const {
  std::array<vec2, 6> steps;
  std::array<int, 6> counts{};
  for (int slot = 0; slot < W * H; ++slot) {
    if (isEmpty(slot)) continue;
    const auto ring = neighbours(slot);
    for (int k = 0; k < 6; ++k) {
      if (isEmpty(ring[k]) || !areNeighbours(slot, ring[k]) || hopDistance(slot, ring[k]) != 1) continue;
      steps[k] += pos[vertAt[ring[k]]] - pos[vertAt[slot]];
      ++counts[k];
    }
  }
  for (int k = 0; k < 6; ++k) steps[k] = steps[k] / std::max(counts[k], 1);
  return steps;
}

int Grid::fillEnclosedHoles() {
  // A hole that the lattice encloses holds sites without markers. Left open, its outline would count as a rim, which
  // is taken as not displaced, wherever it lies. Filled from its edge inwards, it keeps the lattice whole.
  computeIsExternal();
  std::vector<int> holes;
  for (const int slot : innerSlots(1))
    if (isEmpty(slot) && !isExternal[slot]) holes.push_back(slot);
  const std::array<vec2, 6> steps = meanSteps();
  int made_up = 0;
  while (!holes.empty()) {
    const auto most_held = std::ranges::max_element(holes, [&](int a, int b) {
      return numberOfAdj(a) < numberOfAdj(b) || (numberOfAdj(a) == numberOfAdj(b) && a > b);
    });
    const int slot = *most_held;
    holes.erase(most_held);
    if (numberOfAdj(slot) == 0) break;
    const vec2 position = predictedPos(slot, steps);
    // A marker there means that the grid is strained, not that one is missing. It would sit in a slot nearby.
    bool taken = false;
    for (const int near : neighbours(slot))
      for (const int beside : neighbours(near))
        if (const int vertex = vertexAt(beside); vertex != none && norm(pos[vertex] - position) < site_radius * spacing)
          taken = true;
    if (taken) continue;
    makeUpVertex(slot, position);
    ++made_up;
  }
  return made_up;
}

int Grid::fillGapsMakingPtsUp() {
  const std::array<vec2, 6> steps = meanSteps();
  int made_up = 0;
  for (const int slot : innerSlots(1)) {
    if (!isEmpty(slot) || numberOfAdj(slot) < 5) continue;
    makeUpVertex(slot, predictedPos(slot, steps));
    ++made_up;
  }
  made_up += fillEnclosedHoles();
  progress(verbose, "Filled with ", made_up, " made up points\n");
  return made_up;
}

}  // namespace florvane::PointsUntangler
