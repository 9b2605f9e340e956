/*
 * Keeps vertices on the slots of a skewed triangular lattice and answers questions about
 * neighbours, distances, shape and cost. `vertAt` and `slotOf` map slots to vertices and back, and
 * the editing methods must keep the two in step. `create` sets the width on which slot numbers and
 * neighbour offsets depend, so it has to run before vertices are assigned, and slot numbers from
 * another width mean nothing afterwards. `isExternal` and `distFromBorder` are snapshots that go
 * stale when slots change.
 */
#include "florvane/untangler/Grid.hpp"

#include <optional>

#include <cstdlib>
#include <utility>

#include "florvane/untangler/hop_distance.hpp"

namespace florvane::PointsUntangler {
namespace {

int known_slot(const Grid& grid, int vertex) {
  return grid.slotOf[vertex] != none ? grid.slotOf[vertex] : grid.firstSlot[vertex];
}

vec2 sum_of_neighbours(const Grid& grid, int slot) {
  vec2 sum;
  // `isEmpty` also holds outside the array, so `vertAt` is not read out of range at the rim.
  for (const int neighbour : grid.neighbours(slot))
    if (!grid.isEmpty(neighbour)) sum += grid.pos[grid.vertAt[neighbour]];
  return sum;
}

}  // namespace

void Grid::create(int width, int height) {
  W = width;
  H = height;
  vertAt.assign(static_cast<std::size_t>(W) * H, none);
  // For W = 10 the offsets are -11, -10, 1, 11, 10 and -1.
  for (std::size_t k = 0; k < dirOffset.size(); ++k) dirOffset[k] = dirStep[k][0] + dirStep[k][1] * W;
}

void Grid::createVertices(int count) {
  pos.resize(count);
  slotOf.assign(count, none);
  firstSlot.assign(count, none);
  madeUp.assign(count, false);
  mat.resize(count);
}

void Grid::clear() {
  create(0, 0);
  slotOf.clear();
  firstSlot.clear();
}

// Writes the new pair only. The slot that the vertex held before and the vertex that the slot held
// before keep their old entries, so the caller has to update those, as `swapTwo` does with its
// second call.
void Grid::assign(int slot, int vertex) {
  if (slot != none) vertAt[slot] = vertex;
  if (vertex != none) slotOf[vertex] = slot;
}

// Forgets the proposed slot as well, so `hopDistanceV` then gives -1 for this vertex.
void Grid::unassign(int slot) {
  const int vertex = std::exchange(vertAt[slot], none);
  if (vertex != none) slotOf[vertex] = firstSlot[vertex] = none;
}

// Also works if one slot is empty. With vertex 7 in `a` and none in `b`, the first call empties
// `a` and the second sets both `vertAt[b]` and `slotOf[7]`.
void Grid::swapTwo(int a, int b) {
  const int from_a = vertAt[a];
  assign(a, vertAt[b]);
  assign(b, from_a);
}

void Grid::updatePosInGrid() {
  slotOf.assign(pos.size(), none);
  for (const int slot : innerSlots(0)) assign(slot, vertAt[slot]);
}

// `create` empties `vertAt` but leaves `slotOf`, from which the array is refilled using the old
// width. With W = 10, slot 23 is (3, 2); adding 1 left and 2 at the top gives W = 11 and slot 4 +
// 4 * 11 = 48.
void Grid::enlargeGrid(int left, int right, int top, int bottom) {
  const int old_width = W;
  create(W + left + right, H + top + bottom);
  for (int vertex = 0; vertex < std::ssize(slotOf); ++vertex)
    if (const int slot = slotOf[vertex]; slot != none)
      assign(slot % old_width + left + (slot / old_width + top) * W, vertex);
}

// With no room and a margin of 3, a side moves out by 5. Slot numbers change, that of `slot`
// included, so callers must look them up again.
void Grid::enlargeToInclude(int slot, int margin) {
  const auto growth = [&](int room) { return room < 2 ? 2 - room + margin : 0; };
  const int x = slot % W;
  const int y = slot / W;
  enlargeGrid(growth(x), growth(W - 1 - x), growth(y), growth(H - 1 - y));
}

void Grid::initVertOnGrid(int columns, int rows) {
  createVertices(columns * rows);
  for (int row = 0; row < rows; ++row)
    for (int k = 0; k < columns; ++k) pos[row * columns + k] = spacing * vec2{k - 0.5 * (row % 2), row * sin60};
}

// The shift of `row / 2` undoes the skew, so that the slots match the staggered rows of
// `initVertOnGrid`. Row 0 and column 0 stay empty. The array must already exist, with W above
// `columns + (rows - 1) / 2` and H above `rows`.
void Grid::initIndicesOnGrid(int columns, int rows) {
  for (int row = 0; row < rows; ++row)
    for (int k = 0; k < columns; ++k) assign(1 + k + row / 2 + (row + 1) * W, row * columns + k);
}

// Direction 0 is the second entry of `dirOffset`, hence the + 1; direction 5 wraps round to -W-1.
int Grid::shiftPos(int slot, int direction) const {
  return direction >= 0 && direction < 6 ? slot + dirOffset[(direction + 1) % 6] : 0;
}

// With W = 10, slot 23, direction 0, 1 across and 2 along, (3, 2) becomes (5, 1), which is slot
// 15.
int Grid::shiftPos(int slot, int direction, int across, int along) const {
  const auto& [across_x, across_y] = dirStep[(direction + 1) % 6];
  const auto& [along_x, along_y] = dirStep[(direction + 2) % 6];
  const int x = slot % W + across * across_x + along * along_x;
  const int y = slot / W + across * across_y + along * along_y;
  return x >= 0 && x < W && y >= 0 && y < H ? y * W + x : none;
}

// The diagonal (1, 1) is a single step, so differences of equal sign overlap while those of
// opposite sign add up: (2, 1) takes 2 hops and (2, -1) takes 3.
int Grid::hopDistance(int a, int b) const {
  const int dx = a % W - b % W;
  const int dy = a / W - b / W;
  return std::max({std::abs(dx), std::abs(dy), std::abs(dx - dy)});
}

int Grid::hopDistanceV(int v, int w) const {
  const int a = known_slot(*this, v);
  const int b = known_slot(*this, w);
  return a == none || b == none ? -1 : hopDistance(a, b);
}

bool Grid::areAdjacient(int v, int w) const { return hopDistanceV(v, w) == 1; }

int Grid::numberOfAdj(int slot) const {
  return static_cast<int>(std::ranges::count_if(neighbours(slot), [&](int other) { return !isEmpty(other); }));
}

vec2 Grid::avgPos(int slot) const { return sum_of_neighbours(*this, slot) / std::max(numberOfAdj(slot), 1); }

std::optional<vec2> Grid::rhombusPos(int slot, int ignored) const {
  // Each pair of neighbouring neighbours completes a rhombus with a third slot, which a lattice turns into a
  // parallelogram even where it is strained.
  const auto ring = neighbours(slot);
  vec2 sum;
  int count = 0;
  for (int k = 0; k < 6; ++k) {
    const int corners[3] = {vertexAt(ring[k]), vertexAt(ring[(k + 1) % 6]),
                            vertexAt(ring[k] + ring[(k + 1) % 6] - slot)};
    // One missing corner spoils the whole rhombus. `fitsSite` passes the vertex under test as
    // `ignored`, so that it cannot vouch for its own place.
    if (std::ranges::any_of(corners, [&](int corner) { return corner == none || corner == ignored; })) continue;
    sum += pos[corners[0]] + pos[corners[1]] - pos[corners[2]];
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

bool Grid::fitsSite(int slot, int vertex) const {
  const std::optional<vec2> site = rhombusPos(slot, vertex);
  return !site || norm(pos[vertex] - *site) <= site_radius * spacing;
}

vec2 Grid::baryAround(int slot) const {
  return (sum_of_neighbours(*this, slot) + (6 - numberOfAdj(slot)) * pos[vertAt[slot]]) / 6;
}

double Grid::triangleQuality(int a, int b, int c) const {
  if (std::min({a, b, c}) < 0) return -10;
  const auto [shortest, longest] = std::minmax({norm(pos[a] - pos[b]), norm(pos[b] - pos[c]), norm(pos[c] - pos[a])});
  return 1 + (longest - shortest) / spacing;
}

std::vector<std::array<int, 3>> Grid::triangles() const {
  std::vector<std::array<int, 3>> result;
  for (int y = 0; y + 1 < H; ++y) {
    // Each cell of four slots is cut along the link from s to s+W+1 into at most two triangles.
    // Stopping one short of the row's end keeps `slot + 1` from wrapping to the next row.
    for (int slot = y * W; slot + 1 < (y + 1) * W; ++slot) {
      const int here = vertAt[slot];
      const int diagonal = vertAt[slot + W + 1];
      if (here == none || diagonal == none) continue;
      if (const int above = vertAt[slot + W]; above != none) result.push_back({here, diagonal, above});
      if (const int beside = vertAt[slot + 1]; beside != none) result.push_back({diagonal, here, beside});
    }
  }
  return result;
}

// Floods outwards from slot (1, 1), which must be empty for the fill to spread. Occupied slots are
// marked but not crossed, so enclosed holes stay unmarked.
void Grid::computeIsExternal() {
  isExternal.assign(vertAt.size(), false);
  const int corner = W + 1;
  if (!contains(corner)) return;

  isExternal[corner] = true;
  for (std::vector<int> open{corner}; !open.empty();) {
    const int slot = open.back();
    open.pop_back();
    // W + 1 is the largest offset, so these two checks keep all six neighbours inside the array.
    if (!isEmpty(slot) || !contains(slot - corner) || !contains(slot + corner)) continue;
    for (const int neighbour : neighbours(slot)) {
      if (isExternal[neighbour]) continue;
      isExternal[neighbour] = true;
      open.push_back(neighbour);
    }
  }
}

void Grid::updateDistFromBorder() {
  distFromBorder.clear();
  for (const int vertex : vertAt) distFromBorder.push_back(vertex == none ? 0 : far_away);
  spread_hops(distFromBorder, [&](int slot) { return neighbours(slot); });
}

double Grid::energyTotal() const {
  double sum = 0;
  // Looking only at the three earlier neighbours counts each link once. Links between empty slots
  // cost something too, so totals are comparable only between arrays of the same size.
  for (int slot = W; slot < W * H; ++slot)
    for (const int earlier : {slot - W - 1, slot - W, slot - 1}) sum += energyBetween(vertAt[slot], vertexAt(earlier));
  return sum;
}

// Replaces `F` and `added` but appends to `removed`.
void Grid::exportEigen(Eigen::MatrixXi& F, std::vector<int>& removed, Eigen::MatrixXd& added) const {
  const auto faces = triangles();
  F.resize(std::ssize(faces), 3);
  for (int f = 0; f < F.rows(); ++f) F.row(f) << faces[f][0], faces[f][1], faces[f][2];

  added.resize(std::ranges::count(madeUp, true), 3);
  for (int vertex = 0, row = 0; vertex < std::ssize(pos); ++vertex) {
    if (slotOf[vertex] == none) removed.push_back(vertex);
    if (madeUp[vertex]) added.row(row++) << pos[vertex].x, pos[vertex].y, 0;
  }
}

}  // namespace florvane::PointsUntangler
