/*
 * Runs the untangler on generated lattices whose true sites are known, and its grid and mesh steps
 * on small hand-made cases. For whole runs, `Untangled` holds the result, `sites_of` gives each of
 * its points a site of the generator, and `interior_errors` counts the wrong and missing triangles
 * away from the rim. The grid tests damage a perfect 8 x 8 lattice in a known way and compare the
 * slots after the repair with those before. Random input comes from numbered seeds, so a failure
 * can be run again from the seed in its message.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <random>

#include "florvane/untangler/mesh_to_grid.hpp"
#include "florvane/untangler/points_untangler.hpp"
#include "geometry/polygon.hpp"
#include "support/ScratchFolder.hpp"
#include "support/lattices.hpp"

namespace florvane::PointsUntangler {
namespace {

using test::Lattice;
using test::make_lattice;
using testing::ElementsAre;
using testing::HasSubstr;

// The bounds that are summed over seeds scale with this number, so it can be changed without
// touching them.
constexpr unsigned seeds = 10;

struct Untangled {
  explicit Untangled(const Eigen::MatrixXd& points) { pointsUntangler(points, F, removed, added); }

  // Corner numbers run over the input points first and then over the rows of `added`, while
  // `removed` holds numbers of input points.
  Eigen::MatrixXi F;
  std::vector<int> removed;
  Eigen::MatrixXd added;
};

bool are_neighbours(const Eigen::Vector2i& a, const Eigen::Vector2i& b) {
  const Eigen::Vector2i step = a - b;
  // With a step of (x, y) this is x² + y² + xy, which is 1 for just six steps: (1, 0), (0, 1), (1,
  // -1) and their opposites. The step (1, 1) gives 3, so the other diagonal of a cell is no link.
  return step.squaredNorm() + step.prod() == 1;
}

/// The generator's site of every point of the result; a made-up point takes that of the hole it fills.
std::vector<Eigen::Vector2i> sites_of(const Lattice& lattice, const Untangled& result) {
  // The input points come first and the made-up ones follow in their order, so that the numbers in
  // `F` index this list directly.
  std::vector<Eigen::Vector2i> site = lattice.site;
  for (const auto& point : result.added.rowwise()) {
    const bool has_holes = !lattice.recipe.holes.empty();
    // With no holes there is no nearest one to look up; the 0 is then never used, as `fills_it` is
    // false before it is read.
    const int hole = has_holes ? test::nearest_point(lattice.hole_positions, point(0), point(1)) : 0;
    const bool fills_it = has_holes && (lattice.hole_positions.row(hole) - point).norm() < 0.2 * Lattice::spacing;
    // The site (-9, -9) neighbours none of the lattice, so a triangle with such a point cannot
    // count as right.
    site.push_back(fills_it ? lattice.recipe.holes[hole] : Eigen::Vector2i(-9, -9));
  }
  return site;
}

bool is_lattice_triangle(const std::vector<Eigen::Vector2i>& site, const Eigen::Vector3i& t) {
  // Only the links are checked, not the order of the corners: a triangle turned over passes here.
  return are_neighbours(site[t(0)], site[t(1)]) && are_neighbours(site[t(1)], site[t(2)]) &&
         are_neighbours(site[t(2)], site[t(0)]);
}

/// Of the triangles at least `rings` inside, how many the generator's sites call wrong, and how many are missing.
int interior_errors(const Lattice& lattice, const Untangled& result, int rings) {
  const std::vector<Eigen::Vector2i> site = sites_of(lattice, result);
  int right = 0;
  int wrong = 0;
  for (const auto& t : result.F.rowwise()) {
    const Eigen::Vector2i &a = site[t(0)], &b = site[t(1)], &c = site[t(2)];
    // One corner too near the rim is enough to leave the triangle out, whether right or wrong.
    if (std::min({lattice.depth(a), lattice.depth(b), lattice.depth(c)}) < rings) continue;
    ++(is_lattice_triangle(site, t) ? right : wrong);
  }
  // The sites at least `rings` inside form a smaller lattice with two triangles per cell: for 30 x
  // 30 and 3 rings, 2 * 23 * 23 = 1058. One wrong diagonal among them replaces two right triangles
  // by two wrong ones and so counts 2 + 1058 - 1056 = 4.
  return wrong + 2 * (lattice.recipe.columns - 1 - 2 * rings) * (lattice.recipe.rows - 1 - 2 * rings) - right;
}

TEST(Untangler, RecoversPerfectLatticesOfAnyAspect) {
  // A turned lattice has sides that are straight only up to rounding, so that its triangulation has slivers there.
  for (const auto& [columns, rows, turned] : {std::tuple{10, 10, false},
                                              {30, 30, false},
                                              {100, 10, false},
                                              {10, 10, true},
                                              {30, 30, true},
                                              {100, 10, true}}) {
    for (unsigned seed = 0; seed < 3; ++seed) {
      SCOPED_TRACE(testing::Message() << columns << " x " << rows << (turned ? " turned" : "") << ", seed " << seed);
      const Lattice lattice = make_lattice({.columns = columns, .rows = rows, .turned = turned}, seed);
      const Untangled result(lattice.points);
      // With 0 rings the rim is judged too: 100 x 10 markers must give all 2 * 99 * 9 = 1782
      // triangles.
      EXPECT_EQ(interior_errors(lattice, result, 0), 0);
      EXPECT_EQ(result.removed.size() + result.added.rows(), 0);
      // A strictly positive area rules out flat slivers as well as triangles turned over.
      for (const auto& t : result.F.rowwise()) ASSERT_GT(geometry::signed_area(lattice.points(t, Eigen::all)), 0);
    }
  }
}

TEST(Untangler, SeesThroughAPullOfTwoSpacings) {
  for (unsigned seed = 0; seed < seeds; ++seed) {
    const Lattice lattice = make_lattice({.jitter = 0.03, .pull = 2}, seed);
    EXPECT_EQ(interior_errors(lattice, Untangled(lattice.points), 3), 0) << "seed " << seed;
  }
}

TEST(Untangler, MakesUpMissingMarkersInsteadOfShiftingTheirNeighbours) {
  const std::vector<Eigen::Vector2i> deep{{6, 6}, {23, 7}, {14, 15}, {8, 22}, {21, 21}};
  // Each of these lies 4 sites from the rim. Its neighbours are then at least 3 inside, so all six
  // triangles around the hole are still judged below.
  const std::vector<Eigen::Vector2i> near_the_rim{{4, 15}, {15, 25}, {25, 10}};
  for (const auto& holes : {deep, near_the_rim}) {
    for (unsigned seed = 0; seed < seeds; ++seed) {
      const Lattice lattice = make_lattice({.jitter = 0.03, .holes = holes}, seed);
      EXPECT_EQ(interior_errors(lattice, Untangled(lattice.points), 3), 0) << "seed " << seed;
    }
  }
}

TEST(Untangler, FillsAGapOfSeveralNeighbouringMarkersSiteBySite) {
  // `three` is a triangle of mutual neighbours. `ring` includes its own middle (15, 21), so that
  // one point has to be made up with no detected marker next to it. Together they are 14 holes.
  const std::vector<Eigen::Vector2i> three{{10, 10}, {11, 10}, {10, 11}}, row{{20, 8}, {21, 8}, {22, 8}, {23, 8}},
      ring{{15, 20}, {16, 20}, {14, 21}, {15, 21}, {16, 21}, {14, 22}, {15, 22}};
  std::vector<Eigen::Vector2i> holes = three;
  holes.insert(holes.end(), row.begin(), row.end());
  holes.insert(holes.end(), ring.begin(), ring.end());
  for (unsigned seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(seed);
    const Lattice lattice = make_lattice({.jitter = 0.03, .holes = holes}, seed);
    const Untangled result(lattice.points);
    EXPECT_EQ(interior_errors(lattice, result, 3), 0);
    ASSERT_EQ(result.added.rows(), std::ssize(holes));
    for (const auto& point : result.added.rowwise()) {
      const int hole = test::nearest_point(lattice.hole_positions, point(0), point(1));
      // The same reach within which `sites_of` accepts a point as filling a hole.
      EXPECT_LT((lattice.hole_positions.row(hole) - point).norm(), 0.2 * Lattice::spacing);
    }
  }
}

/// Each site of a lattice of `columns` x `rows` with the chance `share`.
std::vector<Eigen::Vector2i> random_holes(int columns, int rows, double share, unsigned seed) {
  std::mt19937 random(seed);
  // One draw per site, row by row, so a seed gives the same holes each time. A share of 0.06 of 30
  // x 30 sites is 54 holes on average.
  std::bernoulli_distribution is_missing(share);
  std::vector<Eigen::Vector2i> holes;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      if (is_missing(random)) holes.emplace_back(column, row);
  return holes;
}

TEST(Untangler, ScatteredMissingMarkersCostNoMarkerAndNoLink) {
  // Among 6 % missing, some gaps are several markers wide, and some markers stand among holes with few neighbours.
  // Only the corners of the outer two rings, which hold the fewest triangles, may lose a marker.
  for (unsigned seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE(seed);
    const Lattice lattice =
        make_lattice({.jitter = 0.03, .pull = 0.5, .holes = random_holes(30, 30, 0.06, seed)}, seed);
    const Untangled result(lattice.points);
    EXPECT_EQ(interior_errors(lattice, result, 2), 0);
    // Removed points are input points, so the generator's own list gives their sites.
    for (const int vertex : result.removed) EXPECT_LT(lattice.depth(lattice.site[vertex]), 2);
  }
}

TEST(Untangler, LinksTheNeighboursOfMarkersMissingNextToTheRim) {
  // In the second ring a hole has neighbours on every side, but few beyond them to hold a shifted row in place.
  const std::vector<Eigen::Vector2i> second_ring{{1, 6}, {7, 1}, {10, 4}, {5, 10}};
  for (unsigned seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(seed);
    const Lattice lattice = make_lattice({.columns = 12, .rows = 12, .jitter = 0.03, .holes = second_ring}, seed);
    const Untangled result(lattice.points);
    const std::vector<Eigen::Vector2i> site = sites_of(lattice, result);
    // Counts the triangles that meet at each site. The key is an array because a map needs an
    // order, which Eigen's vectors lack.
    std::map<std::array<int, 2>, int> around_hole;
    for (const auto& t : result.F.rowwise()) {
      ASSERT_TRUE(is_lattice_triangle(site, t))
          << site[t(0)].transpose() << ", " << site[t(1)].transpose() << ", " << site[t(2)].transpose();
      for (const int corner : t) ++around_hole[{site[corner].x(), site[corner].y()}];
    }
    // Six triangles close the fan around a filled hole; one that was never filled reads as 0. The
    // extra parentheses keep the comma within the braces from splitting the macro's arguments.
    for (const Eigen::Vector2i& hole : second_ring) EXPECT_EQ((around_hole[{hole.x(), hole.y()}]), 6);
  }
}

TEST(Untangler, DropsStrayPoints) {
  std::size_t removed = 0;
  int errors = 0;
  for (unsigned seed = 0; seed < seeds; ++seed) {
    const Lattice lattice = make_lattice({.jitter = 0.03, .strays = 5}, seed);
    const Untangled result(lattice.points);
    removed += result.removed.size();
    errors += interior_errors(lattice, result, 3);
  }
  // At least 40 of the 50 strays over all seeds, so that a single seed may keep one that happens
  // to fit, as long as no triangle inside goes wrong.
  EXPECT_GE(removed, 4 * seeds);
  EXPECT_EQ(errors, 0);
}

TEST(Untangler, DropsPointsFarBeyondTheLattice) {
  const Lattice lattice = make_lattice({.columns = 12, .rows = 12}, 0);
  // 1e39 is beyond the range of a float, and the square of 1e300 overflows even a double.
  for (const double far : {1e5, 1e12, 1e39, 1e300}) {
    SCOPED_TRACE(far);
    Eigen::MatrixXd points(lattice.points.rows() + 1, 3);
    points << lattice.points, Eigen::RowVector3d(far, -far / 3, 0);
    const Untangled result(points);
    // The far point was appended last, so its number is the count of the lattice's own points.
    EXPECT_THAT(result.removed, ElementsAre(lattice.points.rows()));
    EXPECT_EQ(result.F.rows(), 2 * 11 * 11);
  }
}

TEST(Untangler, EndsOnHopelessInputWithValidAndRepeatableOutput) {
  // No right answer is expected here, only that each run ends, names existing points, uses no
  // removed one and gives the same triangles when repeated.
  for (unsigned seed = 0; seed < 3 * seeds; ++seed) {
    SCOPED_TRACE(seed);
    const Lattice lattice = make_lattice({.columns = 20, .rows = 20, .jitter = 0.3, .missing = 5, .strays = 40}, seed);
    const Untangled result(lattice.points);
    ASSERT_TRUE((result.F.array() >= 0).all());
    ASSERT_TRUE((result.F.array() < lattice.points.rows() + result.added.rows()).all());
    for (const int vertex : result.removed) ASSERT_FALSE((result.F.array() == vertex).any());
    ASSERT_THAT(Untangled(lattice.points).F.reshaped(), testing::ElementsAreArray(result.F.data(), result.F.size()));
  }
}

TEST(Untangler, RemovesAllPointsThatSpanNoTriangle) {
  for (const int count : {0, 1, 2, 7}) {
    // The points lie on the diagonal (0, 0), (1, 1) and so on, in two columns without a z.
    const Untangled result(Eigen::VectorXd::LinSpaced(count, 0, count - 1).replicate(1, 2));
    EXPECT_EQ(result.F.rows() + result.added.rows(), 0);
    EXPECT_EQ(result.removed.size(), count);
  }
  EXPECT_EQ(Untangled(Eigen::MatrixXd{{0, 0}, {1, 0}, {0, 1}}).F.rows(), 1);
}

/// A perfect lattice of 8 x 8 vertices, each on its slot.
Grid perfect_grid() {
  Grid grid;
  grid.spacing = 10;
  grid.create(14, 10);
  grid.initVertOnGrid(8, 8);
  grid.initIndicesOnGrid(8, 8);
  // Leaves empty slots around the lattice, so that vertices can also be moved outwards. It may
  // renumber the slots, so tests take them from `slotOf`.
  grid.enlargeGrid(3, 3, 3, 3);
  return grid;
}

Mesh mesh_of(const Grid& grid) {
  Mesh mesh;
  // All vertices are copied in order, so a number such as 27 means the same one in the grid and in
  // the mesh.
  for (const vec2 pos : grid.pos) mesh.V.push_back({.pos = pos});
  for (const auto& corners : grid.triangles()) mesh.F.push_back({.v = corners});
  mesh.buildEdgesFromFaces();
  mesh.updateValencies();
  return mesh;
}

TEST(Grid, MeasuresAPerfectLattice) {
  Grid grid = perfect_grid();
  // Vertices are numbered row by row, 8 to a row: 27 = 3 * 8 + 3 is in row 3 and column 3, the
  // fourth from the rim.
  const int centre = grid.slotOf[27];
  grid.computeMatrices();
  grid.smoothMatrices(3);
  grid.updateDistFromBorder();
  EXPECT_EQ(grid.distFromBorder[centre], 4);
  // 600 is 6 neighbours times the squared spacing of 10.
  EXPECT_NEAR(grid.energyAround(centre), 600, 1e-6);
  for (const int slot : grid.neighbours(centre))
    EXPECT_NEAR(grid.misalignment(27, grid.vertAt[slot]), 10 * (1 - sin60), 1e-6);
  // Vertex 29 is two steps along the row from 27; -1 says that the two are not adjacent.
  EXPECT_EQ(grid.misalignment(27, 29), -1);
  // A slot's neighbours are 1, W and W + 1 away, either way. So 2 W + 1 takes the steps W + 1 and
  // W, and W - 1 takes W and then one back.
  EXPECT_EQ(grid.hopDistance(centre, centre + 2 * grid.W + 1), 2);
  EXPECT_EQ(grid.hopDistance(centre, centre + grid.W - 1), 2);
}

TEST(Grid, SwapsUndoRotationsOfTwoThreeAndFourSlots) {
  const Grid perfect = perfect_grid();
  for (const std::vector<int>& offsets : {std::vector{1}, {1, perfect.W + 1}, {1, perfect.W + 1, perfect.W}}) {
    Grid grid = perfect;
    // Each swap starts from the same slot, so n swaps rotate the contents of n + 1 slots. With the
    // offsets 1 and W + 1, vertex 27 ends at the first, the vertex from there at the second, and
    // the one from the second at the start.
    for (const int offset : offsets) grid.swapTwo(perfect.slotOf[27], perfect.slotOf[27] + offset);
    EXPECT_GT(grid.energyTotal(), perfect.energyTotal());
    EXPECT_GT(grid.greedySwaps(), 0);
    EXPECT_EQ(grid.vertAt, perfect.vertAt);
  }
}

TEST(Grid, PushesAShiftedRowBackToMakeRoom) {
  const Grid perfect = perfect_grid();
  Grid grid = perfect;
  grid.unassign(perfect.slotOf[26]);
  // The two swaps move 27 into the slot of 26, and 28 into that of 27, leaving the gap at the slot
  // of 28. Seating 26 again means pushing both back by one.
  grid.swapTwo(perfect.slotOf[26], perfect.slotOf[27]);
  grid.swapTwo(perfect.slotOf[27], perfect.slotOf[28]);
  grid.firstSlot[26] = perfect.slotOf[26];
  EXPECT_EQ(grid.greedyAssignUnassigned(), 1);
  EXPECT_EQ(grid.vertAt, perfect.vertAt);
}

TEST(Grid, SwapsDoNotCloseTheHoleOfAMissingMarkerNextToTheRim) {
  // Moving a neighbour in would lower the energy: the hole costs more than the gap that it leaves at the rim.
  for (const int missing : {9, 12, 17, 46, 54}) {
    Grid grid = perfect_grid();
    grid.unassign(grid.slotOf[missing]);
    const std::vector<int> before = grid.vertAt;
    EXPECT_EQ(grid.greedySwaps(), 0) << missing;
    EXPECT_EQ(grid.vertAt, before) << missing;
  }
}

TEST(Grid, DoesNotPushAStrayTowardsAMissingMarker) {
  Grid grid = perfect_grid();
  grid.unassign(grid.slotOf[28]);
  // The point now lies 3.6 from marker 26, at a spacing of 10, with the hole two slots along the
  // row. Pushing 26 and 27 along would seat it, but would take two good markers off their sites.
  grid.pos[28] = grid.pos[26] + vec2{3, 2};
  grid.firstSlot[28] = grid.slotOf[26];
  const std::vector<int> before = grid.vertAt;
  EXPECT_EQ(grid.greedyAssignUnassigned(), 0);
  EXPECT_EQ(grid.vertAt, before);
}

TEST(Grid, SeatsEachMarkerOnTheSiteAtWhichItLies) {
  const Grid perfect = perfect_grid();
  const int hole = perfect.slotOf[27], beside = perfect.slotOf[28];
  const vec2 site = perfect.pos[27];

  // A marker pushed into the hole of a missing one goes back to its own site, and the hole stays.
  Grid pushed = perfect;
  pushed.unassign(hole);
  // Moved far away, vertex 27 cannot claim the hole itself, which leaves only the return of 28 to
  // be judged.
  pushed.pos[27] = {1e4, 1e4};
  pushed.swapTwo(hole, beside);
  EXPECT_EQ(pushed.seatOnSites(), 1);
  EXPECT_EQ(pushed.vertAt[beside], 28);
  EXPECT_TRUE(pushed.isEmpty(hole));

  // A point that no fill placed takes the hole only where a marker would lie.
  for (const auto& [off, is_seated] : {std::pair{0.05, true}, {0.3, false}}) {
    Grid grid = perfect;
    grid.unassign(hole);
    // The direction has length 1, so the point lies 0.5 or 3 from the site at a spacing of 10.
    grid.pos[27] = site + off * grid.spacing * vec2{0.6, 0.8};
    grid.seatOnSites();
    EXPECT_EQ(grid.vertAt[hole] == 27, is_seated) << off;
  }

  // A marker of an acute corner that no fill placed goes back where the rows of its two neighbours lead.
  Grid corner = perfect;
  const auto slots = corner.innerSlots(1);
  const int acute =
      *std::ranges::find_if(slots, [&](int slot) { return !corner.isEmpty(slot) && corner.numberOfAdj(slot) == 2; });
  const int marker = corner.vertAt[acute];
  // Copied before the corner is emptied: the last case needs its marker still seated.
  Grid beyond = corner;
  corner.unassign(acute);
  corner.seatOnSites();
  EXPECT_EQ(corner.vertAt[acute], marker);

  // A point a step beyond it, in line with its row but completing no rhombus, starts no row.
  const auto ring = beyond.neighbours(acute);
  const int along = *std::ranges::find_if(ring, [&](int slot) { return !beyond.isEmpty(slot); });
  const int stray = static_cast<int>(beyond.pos.size());
  // Mirrors a neighbour through the corner: with the corner at (0, 0) and the neighbour at (10,
  // 0), the stray lies at (-10, 0). The lists extended below hold an entry per vertex and have to
  // grow together with `pos`.
  beyond.pos.push_back(2 * beyond.pos[marker] - beyond.pos[beyond.vertAt[along]]);
  beyond.slotOf.push_back(none);
  beyond.firstSlot.push_back(none);
  beyond.madeUp.push_back(false);
  beyond.mat.emplace_back();
  beyond.seatOnSites();
  EXPECT_EQ(beyond.slotOf[stray], none);
}

TEST(UntanglerMesh, EveryRoadUndoesAWrongDiagonal) {
  const Grid perfect = perfect_grid();
  const Mesh regular = mesh_of(perfect);
  const auto is_central = [](const Edge& edge) { return edge.v == std::array{28, 27}; };
  const int edge = static_cast<int>(std::ranges::find_if(regular.E, is_central) - regular.E.begin());
  Mesh flipped = regular;
  flipped.applyFlip(edge);
  // The flip takes a link from 27 and 28 and gives one to the two vertices opposite. Four
  // valencies of 6 become 5, 5, 7 and 7, each off by one.
  EXPECT_EQ(flipped.irregularity(), regular.irregularity() + 4);

  FlipScore score;
  EXPECT_EQ(flipped.bestFlip(score, Grid()), edge);
  EXPECT_EQ(score.valenceGain, 4);

  Mesh greedy = flipped, matched = flipped, filled = flipped;
  Grid grid;
  greedy.greedyFlips(10, grid);
  matched.flipAs(perfect);
  meshToGrid(filled, grid, false);
  // The flipped edge keeps its place in `E`, so the same number finds it in all three meshes. Its
  // ends may come back in either order.
  for (const Mesh* mesh : {&greedy, &matched, &filled})
    EXPECT_THAT(mesh->E[edge].v, testing::UnorderedElementsAre(27, 28));
  EXPECT_EQ(grid.triangles().size(), regular.F.size());
}

TEST(UntanglerFiles, DumpsEveryStepInOrder) {
  const test::ScratchFolder folder;
  Mesh mesh;
  Grid grid;
  mesh.fromEigen(make_lattice({.columns = 10, .rows = 10}, 0).points);
  // The run also reports its steps on the standard output, which is captured so that it can be
  // checked.
  testing::internal::CaptureStdout();
  pointsUntangler(mesh, grid, folder / "P");
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("MESH TO GRID"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 26);
  // 10 x 10 markers have 2 * 9 * 9 = 162 triangles.
  EXPECT_THAT(test::read_text(folder / "P05_D_grid_opt.ply"),
              testing::AllOf(HasSubstr("element vertex 100\n"), HasSubstr("element face 162\n"),
                             HasSubstr(" 0 205 255 205  255\n")));
}

TEST(UntanglerFiles, AFillFollowsImportedFixedTriangles) {
  const test::ScratchFolder folder;
  Mesh mesh;
  ASSERT_TRUE(mesh.importFVFix(folder.write("v", "0 0 0  2 0 0  1 2 0  3 2 0  4 0 0"),
                               folder.write("f", "0 1 2  2 1 3  1 4 3"), folder.write("fix", "1 0 0")));
  Grid grid;
  floodFill(mesh, grid, FillMode::fixed_triangles);
  // Only the first triangle is fixed. The fill crosses its edge 1-2 to seat point 3, but does not
  // go on from the second, unfixed triangle to point 4.
  EXPECT_TRUE(grid.areAdjacient(2, 3));
  EXPECT_EQ(grid.slotOf[4], none);

  ASSERT_TRUE(mesh.exportOBJ(folder / "mesh.obj"));
  // The file counts vertices from 1, so the triangle 0 1 2 is written as 1 2 3.
  EXPECT_THAT(test::read_text(folder / "mesh.obj"), testing::EndsWith("v 4 0 0\nf 1 2 3\nf 3 2 4\nf 2 5 4\n"));
  ASSERT_TRUE(grid.exportPLYtartan(folder / "grid"));
  EXPECT_THAT(test::read_text(folder / "grid.ply"), HasSubstr("element face 2\n"));
  // The leading 2 is the number of points to read: the third triple is left, and z is dropped.
  EXPECT_TRUE(grid.importXYZ(folder.write("xyz", "2  1 2 3  4 5 6  7 8 9")));
  EXPECT_THAT(grid.pos, ElementsAre(vec2{1, 2}, vec2{4, 5}));
  EXPECT_FALSE(mesh.importXYZv2(folder / "absent"));
}

}  // namespace
}  // namespace florvane::PointsUntangler
