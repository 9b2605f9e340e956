#pragma once

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "florvane/untangler/vec2.hpp"

namespace florvane::PointsUntangler {

constexpr double sin60 = 0.86602540378;

/// The local axes of the lattice at a vertex: `col0` along the rows of the grid and `col1` across them, both `sin60`
/// times the spacing.
struct mat2 {
  vec2 col0;
  vec2 col1;
};

/// The ideal lattice: an array of W x H slots, each empty or holding one vertex.
///
/// Slot s is the site (s % W, s / W) of a triangular lattice in skewed coordinates, so that its neighbours lie at
/// fixed offsets:
///
///        s+W   s+W+1
///     s-1    s    s+1
///       s-W-1   s-W
///
/// A slot outside the array counts as empty. Nothing here moves a vertex; it only changes slots.
class Grid {
 public:
  /// The energy of a link to an empty slot, in spacing². A link of the perfect lattice costs 1.
  static constexpr double open_link_cost = 4;
  /// How far from a site, in spacings, a marker may lie and still be its: halfway to the next site, where it is as
  /// near to that one as to its own.
  static constexpr double site_radius = 0.5;

  bool verbose = false;
  int W = 0;
  int H = 0;
  double spacing = 1;              ///< From a site to the next, in pixels.
  std::array<int, 6> dirOffset{};  ///< From a slot to its neighbours, counter-clockwise from -W-1.
  /// The same steps, as (x, y).
  static constexpr std::array<std::array<int, 2>, 6> dirStep{{{-1, -1}, {0, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}}};
  std::vector<int> vertAt;          ///< Per slot: its vertex or `none`.
  std::vector<bool> isExternal;     ///< Per slot, as of the last `computeIsExternal`.
  std::vector<int> distFromBorder;  ///< Per slot, as of the last `updateDistFromBorder`.
  std::vector<vec2> pos;            ///< Per vertex.
  std::vector<int> slotOf;          ///< Per vertex: its slot or `none`.
  std::vector<int> firstSlot;       ///< Per vertex: the first slot that a fill proposed for it, or `none`.
  std::vector<bool> madeUp;         ///< Per vertex.
  std::vector<mat2> mat;            ///< Per vertex, as of the last `computeMatrices`.

  /// Makes all slots of a new array empty.
  void create(int width, int height);
  /// Makes `count` vertices without slots.
  void createVertices(int count);
  void clear();
  /// Either argument may be `none`.
  void assign(int slot, int vertex);
  void unassign(int slot);
  void swapTwo(int a, int b);
  /// Rebuilds `slotOf` from `vertAt`.
  void updatePosInGrid();
  void enlargeGrid(int left, int right, int top, int bottom);
  /// If `slot` lies within two slots of a side, moves that side `margin` slots further out than needed.
  void enlargeToInclude(int slot, int margin);
  /// Replaces the vertices by a perfect lattice of staggered rows, and puts such a lattice on its slots.
  void initVertOnGrid(int columns, int rows);
  void initIndicesOnGrid(int columns, int rows);

  bool contains(int slot) const { return slot >= 0 && slot < W * H; }
  int vertexAt(int slot) const { return contains(slot) ? vertAt[slot] : none; }
  bool isEmpty(int slot) const { return vertexAt(slot) == none; }
  /// The neighbour in direction 0 (-W) to 5, counter-clockwise; 0 for any other direction.
  int shiftPos(int slot, int direction) const;
  /// The slot `across` steps in `direction` and `along` steps in the next direction from `slot`, or `none` outside the
  /// array. Unlike adding offsets, this does not wrap around from one row to the next.
  int shiftPos(int slot, int direction, int across, int along) const;
  std::array<int, 6> neighbours(int slot) const {
    return {slot + dirOffset[0], slot + dirOffset[1], slot + dirOffset[2],
            slot + dirOffset[3], slot + dirOffset[4], slot + dirOffset[5]};
  }
  bool areNeighbours(int a, int b) const { return std::ranges::find(dirOffset, b - a) != dirOffset.end(); }
  /// The slots from which `margin` steps stay inside the array.
  auto innerSlots(int margin) const {
    const int first = margin * (W + 1);
    return std::views::iota(first, std::max(first, W * H - first));
  }
  /// The number of steps between two slots, each from a slot to its neighbour.
  int hopDistance(int a, int b) const;
  /// These two take vertices, and `firstSlot` stands in for a missing slot. Without either they give -1 and false.
  int hopDistanceV(int v, int w) const;
  bool areAdjacient(int v, int w) const;
  int numberOfAdj(int slot) const;
  bool isBoundary(int slot) const { return numberOfAdj(slot) < 6; }
  /// Mean position of the occupied neighbours; the origin if there are none.
  vec2 avgPos(int slot) const;
  /// Mean position of all six neighbours of an occupied slot, its own standing in for the empty ones.
  vec2 baryAround(int slot) const;
  /// Whether `vertex` lies within `site_radius` of the site that the other occupied neighbours of `slot` predict. One
  /// that lies farther belongs to another site, and an empty slot where none fits is that of a missing marker. True
  /// when the neighbours predict nothing.
  bool fitsSite(int slot, int vertex) const;
  /// 1 for an equilateral triangle of vertices, more for any other; -10 if one is `none`.
  double triangleQuality(int a, int b, int c) const;
  /// The vertices of all lattice triangles with three occupied slots, row by row, in one orientation.
  std::vector<std::array<int, 3>> triangles() const;
  /// Marks the empty region around the lattice and the occupied slots that border it.
  void computeIsExternal();
  /// Hops from each slot to the nearest empty one, at most 1000.
  void updateDistFromBorder();

  /// The squared distance of two vertices, or `gap_cost` times spacing² if one is `none`.
  double energyBetween(int v, int w, double gap_cost = 2) const {
    return v == none || w == none ? gap_cost * spacing * spacing : squaredNorm(pos[v] - pos[w]);
  }
  /// What the six links of `slot` would cost if it held `vertex`.
  double energyAroundIf(int slot, int vertex) const {
    double sum = 0;
    for (const int offset : dirOffset) sum += energyBetween(vertex, vertexAt(slot + offset), open_link_cost);
    return sum;
  }
  double energyAround(int slot) const { return energyAroundIf(slot, vertexAt(slot)); }
  double energyTotal() const;

  /// Estimates the frame of each vertex from its lattice triangles.
  void computeMatrices();
  void smoothMatrices(int passes = 1);
  /// How far the step from v to w is from the one that their slots predict; -1 unless these are neighbours.
  double misalignment(int v, int w) const;
  /// How far that step is from the nearest of the six that their frames predict; 0.5 if neither has a slot.
  double misalignmentOptimist(int v, int w) const;

  /// Each slot takes the vertex of the next, and the last that of the first, if this lowers the energy. Two slots
  /// need one vertex between them; three or four must all be occupied.
  bool testAndDoBiSwap(int a, int b);
  bool testAndDoTriSwap(int a, int b, int c);
  bool testAndDoQuadriSwap(int a, int b, int c, int d);
  /// These return the number of exchanges kept. The last four sweep the array until no exchange helps.
  int tryAllSwapsAround(int slot);
  int tryAllBiSwaps();
  int tryAllTriSwaps();
  int tryAllQuadriSwaps();
  int greedySwaps(int rounds = 1);

  /// Puts `vertex` on its `firstSlot` by pushing a chain of others towards an empty slot, unless that costs too much
  /// or the slot is that of a missing marker.
  bool fixUnassignedVertexDijkstra(int vertex);
  /// Closes the hole `slot` by pulling in a chain of vertices from the outside, unless that costs too much.
  bool fixEmptySlotDijkstra(int slot);
  /// Places the vertices that a fill proposed a slot for, deepest first. Returns how many.
  int greedyAssignUnassigned();
  /// Closes the holes that are not missing markers, once every vertex has a slot. Returns how many.
  int greedyFillEmpty();
  /// All repairs in turn, then new frames. Returns the number of changes.
  int greedyOps();
  /// Unassigns the vertices that belong to at most one lattice triangle.
  void trimBorders();
  /// Makes up a vertex in each empty slot with at least five neighbours, and in each slot of a hole that the lattice
  /// encloses unless a marker lies where it belongs. Returns how many.
  int fillGapsMakingPtsUp();
  /// The second half of that. Returns how many it made up.
  int fillEnclosedHoles();
  /// Appends a made-up vertex at `position` and puts it on the empty `slot`.
  void makeUpVertex(int slot, vec2 position);
  /// Where the rhombi that the neighbours of `slot` complete put its site, leaving out those that pass `ignored`;
  /// nothing if no rhombus is whole.
  std::optional<vec2> rhombusPos(int slot, int ignored = none) const;
  /// Where the marker of `slot` belongs, judged by the occupied slots around it and, where they form no rhombus with
  /// it, by `steps`, as `meanSteps` gives them.
  vec2 predictedPos(int slot, const std::array<vec2, 6>& steps) const;
  /// The mean step from a marker to its occupied neighbour in each of the six directions.
  std::array<vec2, 6> meanSteps() const;
  /// Where the occupied slots around `slot` put its site: the median of what each whole rhombus and each pair of
  /// neighbours in line with it predict, or where there are none, of each neighbour less the mean step `steps` gives
  /// in its direction. Nothing without an occupied neighbour.
  std::optional<vec2> sitePos(int slot, const std::array<vec2, 6>& steps) const;
  /// Moves each marker that lies farther than `site_radius` from the site of its slot to the empty slot at whose site
  /// it lies, nearest first, and puts there a vertex without a slot. Such a vertex goes into a hole that the lattice
  /// encloses within a fifth of a spacing of its site, and beyond the rim only where it completes a rhombus; a moved
  /// marker that fits no slot goes back. Returns
  /// how many vertices changed slot.
  int seatOnSites();

  /// The lattice triangles, the vertices without a slot (appended, ascending) and the made-up points as (x, y, 0).
  void exportEigen(Eigen::MatrixXi& F, std::vector<int>& removed, Eigen::MatrixXd& added) const;

  // Output and files for debugging. The PLY writers append ".ply" to the path.
  void printf() const;
  void sanityCheck(int x, int y) const;
  bool exportPLY(const std::string& path) const;
  bool exportPLYtartan(const std::string& path) const;
  bool exportOBJ(const std::string& path) const;
  /// A count, then that many triples x y z.
  bool importXYZ(const std::string& path);
};

}  // namespace florvane::PointsUntangler
