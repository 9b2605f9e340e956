#include <fmt/format.h>
#include <gmock/gmock.h>

#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>

#include "florvane/judgements/picture.hpp"
#include "florvane/report/PNGOutput.hpp"
#include "geometry/KeyGroups.hpp"
#include "geometry/polygon.hpp"
#include "support/ScratchFolder.hpp"
#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using test::make_lattice;
using test::nearest_point;
using test::state_with_points;
using testing::ElementsAre;
using testing::HasSubstr;

double area(const Mesh& mesh) {
  double sum = 0;
  for (const auto& t : mesh.triangles.rowwise()) sum += std::abs(geometry::signed_area(mesh.points(t, Eigen::all)));
  return sum;
}

void expect_consistent(const Mesh& mesh) {
  const Eigen::Index n = mesh.detected.rows();
  EXPECT_THAT((std::vector<Eigen::Index>{mesh.moved.rows(), mesh.points.rows(), mesh.params.size(),
                                         mesh.user_mark.size(), std::ssize(mesh.solved_vertex),
                                         std::ssize(mesh.adjacency), std::ssize(mesh.verdicts)}),
              testing::Each(n));
  EXPECT_TRUE((mesh.boundary.array() < n).all() && (mesh.triangles.array() < n).all());
  std::map<std::array<int, 2>, int> uses;
  for (const auto& t : mesh.triangles.rowwise())
    for (int k = 0; k < 3; ++k) ASSERT_LE(++uses[geometry::edge_key(t(k), t((k + 1) % 3))], 2);
}

State untangled(const test::LatticeRecipe& recipe, unsigned seed = 0) {
  State state = state_with_points(make_lattice(recipe, seed).points);
  state.untangle();
  return state;
}

/// The sites of the lattice within `rings` steps of `centre`: 7 for one ring, 19 for two, 37 for three.
std::vector<Eigen::Vector2i> hexagon(const Eigen::Vector2i& centre, int rings) {
  std::vector<Eigen::Vector2i> sites;
  for (int dy = -rings; dy <= rings; ++dy)
    for (int dx = -rings; dx <= rings; ++dx)
      if (std::max({std::abs(dx), std::abs(dy), std::abs(dx + dy)}) <= rings)
        sites.push_back(centre + Eigen::Vector2i(dx, dy));
  return sites;
}

/// A lattice whose only region covers the vertices within 2.2 spacings of the middle, which is (0, 0).
State with_marked_region() {
  State state = untangled({.columns = 20, .rows = 20});
  for (int v = 0; v < state.mesh.points.rows(); ++v)
    state.mesh.user_mark(v) = state.mesh.points.row(v).norm() < 22 ? -1 : 1;
  state.detect_bad_regions();
  return state;
}

TEST(PointEdits, KeepEveryListInStepThroughSavingAndLoading) {
  State state = state_with_points(make_lattice({.columns = 12, .rows = 12}, 0).points);
  const Eigen::MatrixXd loop = state.mesh.points(state.mesh.boundary, Eigen::all);
  state.mesh.add_vertex(state.mesh.detected.row(3), true);
  EXPECT_EQ(state.mesh.points.rows(), 144);
  state.delete_vertex(state.mesh.boundary(0));
  EXPECT_EQ(state.mesh.points(state.mesh.boundary, Eigen::all), loop.bottomRows(loop.rows() - 1));
  state.delete_vertex(142);
  state.mesh.add_vertex({3, 4, 0}, true);
  EXPECT_EQ(state.mesh.points.row(142), Eigen::RowVector3d(3, 4, 0));
  // The user saw a marker where a point is added by hand.
  EXPECT_EQ(state.mesh.verdicts.at(142), Verdict::measured);
  expect_consistent(state.mesh);

  const test::ScratchFolder folder;
  ASSERT_TRUE(state.save(folder.path(), false) && state.load(folder / "all.json"));
  state.untangle();
  state.detect_bad_regions();
  state.final_relax();
  expect_consistent(state.mesh);
}

/// Adds points as the window does, each followed by a reset, and untangles again.
void add_by_hand(State& state, const Eigen::MatrixXd& positions) {
  for (const auto& position : positions.rowwise()) {
    state.phase_enumeration = 1;
    state.mesh.add_vertex(position.transpose(), true);
    state.reset_state();
  }
}

void add_by_hand_and_untangle(State& state, const Eigen::MatrixXd& positions) {
  add_by_hand(state, positions);
  state.untangle();
}

TEST(PointEdits, APointAddedAtAMadeUpOneTakesItsPlaceAndTheMeshingKeepsEveryMarker) {
  // On the first lattice, a second untangling once dropped two markers of its acute corner, with or without an added
  // point; on both, a point added near a made-up one made the meshing keep one of the two and drop the other.
  struct Case {
    test::LatticeRecipe recipe;
    unsigned seed;
    bool wide_gap;
  };
  const Case cases[] = {
      {{.jitter = 0.1, .pull = 0.5, .holes = {{16, 22}}}, 13, false},
      {{.jitter = 0.05, .pull = 0.3, .holes = hexagon({15, 15}, 2)}, 3, true},
  };
  for (const auto& [recipe, seed, wide_gap] : cases) {
    SCOPED_TRACE(testing::Message() << recipe.holes.size() << " holes, seed " << seed);
    const test::Lattice lattice = make_lattice(recipe, seed);
    State state = state_with_points(lattice.points);
    state.untangle();
    const Eigen::VectorXi made_up = state.mesh.made_up_vertices();
    ASSERT_EQ(made_up.size(), std::ssize(recipe.holes));
    const Eigen::MatrixXd sites = state.mesh.detected(made_up, Eigen::all);

    State again = state;
    again.reset_state();
    again.untangle();
    EXPECT_EQ(again.mesh.deleted_by_untangler.rows(), 0);
    EXPECT_EQ(again.mesh.made_up_vertices(), made_up);

    for (const double off : {0.3, 2.0}) {
      SCOPED_TRACE(testing::Message() << off << " px from the made-up points");
      Eigen::MatrixXd added = sites;
      for (int k = 0; k < added.rows(); ++k)
        added.row(k) += off * Eigen::RowVector3d(std::cos(k + 0.2), std::sin(k + 0.2), 0);
      State edited = state;
      add_by_hand_and_untangle(edited, added);
      EXPECT_EQ(edited.mesh.deleted_by_untangler.rows(), 0);
      EXPECT_EQ(edited.mesh.made_up_vertices().size(), 0);
      EXPECT_EQ(edited.mesh.detected.rows(), lattice.points.rows() + added.rows());
      for (const auto& point : added.rowwise()) {
        const int kept = nearest_point(edited.mesh.detected, point.x(), point.y());
        EXPECT_EQ(edited.mesh.detected.row(kept), point);
        EXPECT_TRUE(edited.mesh.is_measured(kept));
      }
    }
    // Twice as far off, a point in a single site still takes it; in a wide gap, where few rows lead to the sites, it
    // is not told from a speck. The meshing says so, rather than drop it.
    Eigen::MatrixXd far_off = sites;
    for (int k = 0; k < far_off.rows(); ++k) far_off.row(k) += 4 * Eigen::RowVector3d(std::cos(k), std::sin(k), 0);
    State edited = state;
    edited.mesh.params.A.setOnes();  // as detection fits them; a point added by hand has no fit
    add_by_hand(edited, far_off);
    const Mesh before = edited.mesh;
    if (wide_gap) {
      EXPECT_THAT([&] { edited.untangle(); },
                  testing::ThrowsMessage<std::runtime_error>(HasSubstr("The point added by hand near")));
      EXPECT_EQ(edited.mesh.detected, before.detected);
      EXPECT_EQ(edited.mesh.triangles, before.triangles);
    } else {
      edited.untangle();
      for (const auto& point : far_off.rowwise()) {
        const int kept = nearest_point(edited.mesh.detected, point.x(), point.y());
        EXPECT_EQ(edited.mesh.detected.row(kept), point);
        EXPECT_TRUE(edited.mesh.is_measured(kept));
      }
    }
  }
}

TEST(PointEdits, APointAddedByHandOffEverySiteIsRefusedRatherThanDropped) {
  State state = state_with_points(make_lattice({.columns = 12, .rows = 12}, 0).points);
  state.mesh.params.A.setOnes();  // as detection fits them; a point added by hand has no fit
  state.untangle();
  // Beside a marker, more than half a spacing from any made-up point.
  const Eigen::RowVector3d between = state.mesh.detected.row(nearest_point(state.mesh.detected, 0, 0)) +
                                     Eigen::RowVector3d(0.5 * test::Lattice::spacing, 0.3, 0);
  state.mesh.add_vertex(between.transpose(), true);
  state.reset_state();
  const Mesh before = state.mesh;
  EXPECT_THAT([&] { state.untangle(); }, testing::ThrowsMessage<std::runtime_error>(HasSubstr(fmt::format(
                                             "The point added by hand near ({:.1f}, {:.1f}) takes no site of the "
                                             "lattice",
                                             between.x(), between.y()))));
  EXPECT_EQ(state.mesh.detected, before.detected);
  EXPECT_EQ(state.mesh.triangles, before.triangles);

  // On a marker that was found, one of the two would go.
  State on_marker = state;
  on_marker.delete_vertex(on_marker.mesh.detected.rows() - 1);
  const Eigen::RowVector3d found = on_marker.mesh.detected.row(nearest_point(on_marker.mesh.detected, 20, 10));
  on_marker.mesh.add_vertex((found + Eigen::RowVector3d(0.6, -0.4, 0)).transpose(), true);
  on_marker.reset_state();
  EXPECT_THAT([&] { on_marker.untangle(); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("The point added by hand near")));
}

TEST(PointEdits, APointAddedByHandIsTheMarkerFittedUnderTheClickOrRefusedWhereNoneShows) {
  // A lattice with one site left unprinted, which untangling fills with a made-up point.
  const Eigen::MatrixXd sites = test::hexagonal_sites(12, 12, 12, 10.3);
  const int empty = 66;
  std::vector<int> printed;
  for (int k = 0; k < sites.rows(); ++k)
    if (k != empty) printed.push_back(k);
  const test::ScratchFolder folder;
  test::write_png(folder / "gap.png", test::spot_picture(160, 136, sites(printed, Eigen::all), 4));
  State detected;
  ASSERT_TRUE(detected.load_image(folder / "gap.png"));
  detected.detect_vertices();
  ASSERT_EQ(detected.mesh.detected.rows(), 143);

  State gap = detected;
  gap.untangle();
  ASSERT_EQ(gap.mesh.made_up_vertices().size(), 1);
  const Eigen::Vector3d site = gap.mesh.detected.row(gap.mesh.made_up_vertices()(0));
  const Mesh before = gap.mesh;
  EXPECT_THAT([&] { gap.add_vertex(site); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr(fmt::format(
                  "No marker shows within 12.0 px of ({:.1f}, {:.1f}) besides those that points already hold", site.x(),
                  site.y()))));
  EXPECT_EQ(gap.mesh.detected, before.detected);
  EXPECT_EQ(gap.mesh.verdicts, before.verdicts);
  EXPECT_EQ(gap.mesh.triangles, before.triangles);

  // A scene of an earlier version keeps a point that was added there by hand as it was: loading fits no point.
  State earlier = detected;
  earlier.mesh.add_vertex(site, true);
  ASSERT_TRUE(earlier.save(folder / "earlier", true));
  nlohmann::json scene = nlohmann::json::parse(test::read_text(folder / "earlier.json"));
  scene["mesh"].erase("verdicts");
  State loaded = detected;
  ASSERT_TRUE(loaded.load(folder.write("earlier.json", scene.dump()))) << loaded.last_error;
  ASSERT_TRUE(loaded.judged_on_load);
  EXPECT_EQ(loaded.mesh.detected.bottomRows(1), site.transpose());
  EXPECT_EQ(loaded.mesh.params.A.tail(1)(0), 0);

  // A marker deleted and clicked beside comes back where detection found it, with its fit, and the meshing keeps it
  // as it keeps one detected.
  State edited = detected;
  const int marker = nearest_point(edited.mesh.detected, sites(40, 0), sites(40, 1));
  const Eigen::RowVector3d found = edited.mesh.detected.row(marker);
  const double amplitude = edited.mesh.params.A(marker);
  edited.delete_vertex(marker);
  edited.add_vertex((found + Eigen::RowVector3d(1.2, -0.9, 0)).transpose());
  const Eigen::Index added = edited.mesh.detected.rows() - 1;
  EXPECT_LT((edited.mesh.detected.row(added) - found).norm(), 0.01);
  EXPECT_NEAR(edited.mesh.params.A(added), amplitude, 1e-3);
  EXPECT_GT(edited.mesh.params.RSS(added), 0);
  EXPECT_EQ(edited.mesh.verdicts.at(added), Verdict::measured);
  expect_consistent(edited.mesh);
  edited.reset_state();
  edited.untangle();
  EXPECT_EQ(edited.mesh.deleted_by_untangler.rows(), 0);
  EXPECT_EQ(edited.mesh.made_up_vertices().size(), 1);
  EXPECT_LT((edited.mesh.detected.row(nearest_point(edited.mesh.detected, found.x(), found.y())) - found).norm(), 0.01);

  State without_image;
  without_image.mesh = detected.mesh;
  EXPECT_THAT([&] { without_image.add_vertex(found.transpose()); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("No image is open to fit the point")));
}

TEST(Untangling, RecordsWhatItAddsAndDropsAndDiscardsOldResults) {
  const test::Lattice lattice = make_lattice({.holes = {{8, 8}}}, 0);
  Eigen::MatrixXd points(lattice.points.rows() + 1, 3);
  points << 4, 3, 0, lattice.points;
  State state = state_with_points(points);
  state.analysis.V = points;
  state.untangle();
  EXPECT_EQ(state.mesh.deleted_by_untangler, points.topRows(1));
  ASSERT_THAT(state.mesh.made_up_vertices(), ElementsAre(899));
  EXPECT_TRUE(state.mesh.detected.row(899).isApprox(lattice.hole_positions, 1e-9));
  EXPECT_TRUE(state.analysis.empty());
  expect_consistent(state.mesh);

  EXPECT_TRUE(state.mesh.displacement().row(899).hasNaN());
  EXPECT_EQ(state.mesh.measured_vertices().size(), 899);

  // Back in detection, a made-up point is still one, and the next untangling keeps it so.
  state.mesh.triangles.resize(0, 3);
  state.mesh.rebuild_connectivity();
  state.delete_vertex(0);
  state.untangle();
  EXPECT_THAT(state.mesh.made_up_vertices(), ElementsAre(898));
  EXPECT_TRUE(state.mesh.detected.row(898).isApprox(lattice.hole_positions, 1e-9));

  State line = state_with_points(test::hexagonal_sites(5, 1, 10));
  EXPECT_THROW(line.untangle(), std::runtime_error);
  EXPECT_EQ(line.mesh.detected.rows(), 5);
}

TEST(Relaxation, RestoresAShearedLattice) {
  const test::Lattice lattice = make_lattice({}, 0);
  const Eigen::MatrixXd rest = lattice.points * Eigen::Matrix3d{{1.05, 0.1, 0}, {0, 0.95, 0}, {0, 0, 1}};
  Eigen::MatrixXd displaced = rest;
  for (int v = 0; v < rest.rows(); ++v)
    if (lattice.depth(lattice.site[v]) >= 3) displaced.row(v) += Eigen::RowVector3d(std::sin(v), std::cos(3 * v), 0);
  State state = state_with_points(displaced);
  state.untangle();
  state.final_relax();
  EXPECT_LT((state.mesh.points - rest).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_EQ(state.mesh.detected, displaced);
}

TEST(Relaxation, MarkersMovedByHandKeepTheirMeasuredDisplacements) {
  const Eigen::MatrixXd detected = make_lattice({.columns = 14, .rows = 14, .jitter = 0.1}, 0).points;
  State plain = state_with_points(detected), edited = plain;
  int leftmost = 0;
  detected.col(0).minCoeff(&leftmost);
  const int middle = nearest_point(detected, 0, 0);
  edited.mesh.moved(leftmost, 0) += 3;
  edited.mesh.moved(middle, 1) += 2;
  for (State* state : {&plain, &edited}) {
    state->untangle();
    state->final_relax();
  }
  // The rim counts as not displaced, and its rest positions hold the lattice inside in place.
  EXPECT_EQ(edited.mesh.displacement().row(leftmost).norm(), 0);
  EXPECT_EQ(edited.mesh.detected, detected);
  EXPECT_LT((edited.mesh.points - plain.mesh.points).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_GT(plain.mesh.displacement().row(middle).norm(), 0.01);
}

TEST(Relaxation, AnUnmeasuredOuterMarkerRestsWhereTheLatticePutsIt) {
  State plain = state_with_points(make_lattice({.columns = 14, .rows = 14}, 0).points);
  plain.untangle();
  plain.final_relax();
  const Eigen::VectorXi rim = plain.mesh.rim();
  int inside_rim = -1;
  for (const int vertex : plain.outer_rings())
    if (std::ranges::find(rim, vertex) == rim.end() && plain.mesh.detected(vertex, 0) > 0) inside_rim = vertex;
  ASSERT_GE(inside_rim, 0);

  // A guess made up for a gap, or a marker that a speck pulled, would hold the lattice inside it out of place.
  State edited = plain;
  edited.mesh.detected.row(inside_rim) += Eigen::RowVector3d(2, -1.5, 0);
  edited.mesh.verdicts[inside_rim] = Verdict::speck;
  edited.final_relax();
  EXPECT_LT((edited.mesh.points - plain.mesh.points).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(Relaxation, ALatticeOnWhichAMarkerJumpsIsRefused) {
  State state = state_with_points(make_lattice({.jitter = 0.03, .pull = 0.9}, 0).points);
  state.untangle();
  state.final_relax();
  EXPECT_NO_THROW(state.require_sound_lattice());

  // As when a link skips a missing marker, and relaxation draws the rest of the marker towards the one beyond.
  const int middle = nearest_point(state.mesh.detected, 0, 0);
  State skipping = state;
  skipping.mesh.points(middle, 0) += 0.6 * test::Lattice::spacing;
  EXPECT_THAT([&] { skipping.require_sound_lattice(); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("at rest, a marker there lies")));

  // As when a gap of several missing markers draws a marker onto the site beside its own.
  state.mesh.detected(middle, 0) += test::Lattice::spacing;
  const auto at = state.mesh.detected.row(middle);
  EXPECT_THAT([&] { state.require_sound_lattice(); },
              testing::ThrowsMessage<std::runtime_error>(
                  HasSubstr(fmt::format("The lattice is wrong near ({:.0f}, {:.0f})", at.x(), at.y()))));
}

TEST(Relaxation, AStepPrintedIntoARowIsRefusedWhereItIs) {
  // Under the strongest pull of the images with known answers a marker moves beyond its neighbours as they do beyond
  // theirs; a stretch of a row printed a third of a spacing off moves beyond them alone.
  const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.9}, 0);
  const auto position = [&](int column, int row) {
    const auto at = std::ranges::find(lattice.site, Eigen::Vector2i(column, row));
    return Eigen::RowVector3d(lattice.points.row(at - lattice.site.begin()));
  };
  const Eigen::RowVector3d along = (position(16, 8) - position(15, 8)).normalized();
  const Eigen::RowVector3d across(-along.y(), along.x(), 0);
  struct Case {
    std::string name;
    Eigen::RowVector3d shift;
    int first, count;
  };
  const Case cases[] = {{"8 markers shifted along their row", along, 11, 8},
                        {"20 markers shifted along their row", along, 5, 20},
                        {"8 markers shifted across their row", across, 11, 8}};
  for (const auto& [name, shift, first, count] : cases) {
    SCOPED_TRACE(name);
    Eigen::MatrixXd printed = lattice.points;
    for (int k = 0; k < std::ssize(lattice.site); ++k) {
      const Eigen::Vector2i& site = lattice.site[k];
      if (site.y() == 8 && site.x() >= first && site.x() < first + count)
        printed.row(k) += test::Lattice::spacing / 3 * shift;
    }
    State state = state_with_points(printed);
    state.untangle();
    state.final_relax();
    EXPECT_THAT(
        [&] { state.require_sound_lattice(); },
        testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
            HasSubstr("The lattice is printed wrongly near"), HasSubstr("along one row moved"),
            HasSubstr("px beyond their neighbours"), HasSubstr("Image a part of the print without this fault"))));
    // Where it is: on the shifted stretch.
    try {
      state.require_sound_lattice();
    } catch (const std::runtime_error& error) {
      double x = 0, y = 0;
      ASSERT_EQ(std::sscanf(error.what(), "The lattice is printed wrongly near (%lf, %lf)", &x, &y), 2);
      double nearest = 1e9;
      for (int column = first; column < first + count; ++column)
        nearest = std::min(nearest, (position(column, 8).head<2>() + test::Lattice::spacing / 3 * shift.head<2>() -
                                     Eigen::RowVector2d(x, y))
                                        .norm());
      EXPECT_LT(nearest, 1);

      // Beside defective pixels of the camera, which drag the fits around them, the refusal names those.
      State beside_defect = state;
      const Eigen::RowVector3d next_row = Eigen::RowVector3d(x, y, 0) + test::Lattice::spacing * across;
      beside_defect.mesh.verdicts[nearest_point(beside_defect.mesh.detected, next_row.x(), next_row.y())] =
          Verdict::camera_defect;
      EXPECT_THAT([&] { beside_defect.require_sound_lattice(); },
                  testing::ThrowsMessage<std::runtime_error>(
                      testing::AllOf(HasSubstr("step beyond their neighbours"),
                                     HasSubstr("1 of the markers on defective pixels of the camera"),
                                     testing::Not(HasSubstr("printed wrongly")))));
    }
  }
}

TEST(Relaxation, AWholeRowPrintedShiftedOutToTheOuterRingsIsRefusedAtItsEnds) {
  // The outer rings rest where they were found, so that a row shifted all the way to them shifts the rest state too,
  // and relaxation spreads its step over the interior as a pull would.
  const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.9}, 3);
  const auto position = [&](int column, int row) {
    const auto at = std::ranges::find(lattice.site, Eigen::Vector2i(column, row));
    return Eigen::RowVector2d(lattice.points.row(at - lattice.site.begin()).head<2>());
  };
  const Eigen::RowVector2d along = (position(16, 12) - position(15, 12)).normalized();
  for (const double share : {0.2, 0.35, 0.5}) {
    SCOPED_TRACE(share);
    Eigen::MatrixXd printed = lattice.points;
    for (int k = 0; k < std::ssize(lattice.site); ++k)
      if (lattice.site[k].y() == 12) printed.row(k).head<2>() += share * test::Lattice::spacing * along;
    State state = state_with_points(printed);
    state.untangle();
    state.final_relax();
    std::string refusal;
    try {
      state.require_sound_lattice();
    } catch (const std::runtime_error& error) {
      refusal = error.what();
    }
    EXPECT_THAT(refusal, testing::AllOf(HasSubstr("The lattice is printed wrongly near"), HasSubstr("outer rings"),
                                        HasSubstr("a row of the print shifted along itself")));
    // At one of the row's ends, within two rows of it.
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(refusal.c_str(), "The lattice is printed wrongly near (%lf, %lf)", &x, &y), 2);
    const double to_an_end = std::min((position(0, 12) - Eigen::RowVector2d(x, y)).norm(),
                                      (position(29, 12) - Eigen::RowVector2d(x, y)).norm());
    EXPECT_LT(to_an_end, 2.5 * test::Lattice::spacing) << refusal;
  }
}

TEST(Relaxation, AMarkerPulledBeyondItsNeighboursAlongTheirPullIsNoPrintedStep) {
  // Under an adhesion narrower than the spacing, the marker over it moves a good part of a spacing further than its
  // neighbours, along their own displacement; a print or a speck moves it across that as well.
  const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.9}, 0);
  State pulled = state_with_points(lattice.points);
  pulled.untangle();
  pulled.final_relax();
  const Eigen::MatrixXd moved_by = pulled.mesh.displacement();
  int peak = -1;
  for (const int vertex : pulled.measurable_markers())
    if (peak < 0 || moved_by.row(vertex).norm() > moved_by.row(peak).norm()) peak = vertex;
  const Eigen::RowVector3d along = moved_by.row(peak).normalized();
  const Eigen::RowVector3d across(-along.y(), along.x(), 0);
  const auto stepped = [&](const Eigen::RowVector3d& by) {
    Eigen::MatrixXd points = pulled.mesh.detected;
    points.row(peak) += 0.3 * test::Lattice::spacing * by;
    State state = state_with_points(points);
    state.untangle();
    state.final_relax();
    return state;
  };
  EXPECT_NO_THROW(stepped(along).require_sound_lattice());
  EXPECT_THAT([&] { stepped(across).require_sound_lattice(); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("The lattice is printed wrongly near")));
}

TEST(Relaxation, AWideGapIsRefusedWhereTheGelMovesAndKeptWhereItDoesNot) {
  // The pull peaks four spacings from the middle of the lattice, site (15, 15), and is a hundredth of that at (6, 8).
  // A gap of 7 markers, or a wide one where the gel is quiet, leaves the forces as they are.
  const auto relaxed = [](const std::vector<Eigen::Vector2i>& holes) {
    State state = untangled({.jitter = 0.005, .pull = 0.5, .holes = holes});
    state.final_relax();
    return state;
  };
  for (const auto& [centre, rings] : {std::pair{Eigen::Vector2i(15, 15), 1}, {{6, 8}, 2}}) {
    SCOPED_TRACE(testing::Message() << centre.transpose() << ", " << rings << " rings");
    EXPECT_NO_THROW(relaxed(hexagon(centre, rings)).require_sound_lattice());
  }
  for (const Eigen::Vector2i& centre : {Eigen::Vector2i(15, 15), {18, 12}}) {
    const State state = relaxed(hexagon(centre, 2));
    const int made_up = state.mesh.made_up_vertices()(0);
    EXPECT_THAT([&] { state.require_sound_lattice(); },
                testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                    HasSubstr("The lattice has a gap of 19 missing markers near"), HasSubstr("so the cell pulls there"),
                    HasSubstr("Image a part of the gel whose markers are whole"), HasSubstr("add the markers"))));
    // Its place is the middle of the points made up for it.
    const Eigen::RowVector3d middle = state.mesh.detected(state.mesh.made_up_vertices(), Eigen::all).colwise().mean();
    EXPECT_THAT([&] { state.require_sound_lattice(); },
                testing::ThrowsMessage<std::runtime_error>(
                    HasSubstr(fmt::format("near ({:.0f}, {:.0f})", middle.x(), middle.y()))));
    EXPECT_LT((state.mesh.detected.row(made_up) - middle).norm(), 3 * test::Lattice::spacing);
  }
  EXPECT_THAT(
      [&] {
        relaxed(hexagon({6, 8}, 3)).require_sound_lattice();
      },
      testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
          HasSubstr("a gap of 37 missing markers near"),
          HasSubstr("a site in it lies 4 edges from the nearest measured marker, so that the forces within it are "
                    "unknown"))));
}

TEST(Relaxation, AGapAtThePullIsRefusedInDimLightAsInBright) {
  // Dim markers: detection's noise strains each edge by about as much as the lattice is strained as a rule, and the
  // fits state that noise, as detection's do, 1.4 times too small. A gap where the gel is quiet passes.
  constexpr double noise = 0.012;  // spacings, in x and in y
  const auto relaxed = [&](const Eigen::Vector2i& centre, bool with_fits) {
    State state = untangled({.jitter = noise, .pull = 0.12, .holes = hexagon(centre, 2)}, 3);
    if (with_fits) {
      state.mesh.params.std_x.setConstant(noise * test::Lattice::spacing / 1.4);
      state.mesh.params.std_y = state.mesh.params.std_x;
      state.mesh.params.A.setOnes();
    }
    state.final_relax();
    return state;
  };
  for (const bool with_fits : {true, false}) {
    SCOPED_TRACE(with_fits ? "the fits' errors known" : "no fits");
    EXPECT_NO_THROW(relaxed({6, 8}, with_fits).require_sound_lattice());
  }
  EXPECT_THAT(
      [&] {
        relaxed({15, 15}, true).require_sound_lattice();
      },
      testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
          HasSubstr("a gap of 19 missing markers"), HasSubstr("beyond what the noise of detection gives both"))));
}

TEST(Relaxation, AGapIsJudgedByHowFarItsSitesLieFromAMeasurementWhateverLeftThemUnmeasured) {
  // Sites that detection or the judgement of specks leaves out hold no measurement, as little as made-up ones.
  const test::Lattice lattice = make_lattice({.jitter = 0.005, .pull = 0.5}, 0);
  const auto relaxed = [&](const std::vector<Eigen::Vector2i>& sites, const std::vector<Verdict>& verdicts) {
    State state = state_with_points(lattice.points);
    state.untangle();
    for (std::size_t k = 0; k < sites.size(); ++k) {
      const auto at = std::ranges::find(lattice.site, sites[k]);
      state.mesh.verdicts.at(at - lattice.site.begin()) = verdicts[k % verdicts.size()];
    }
    state.final_relax();
    return state;
  };
  const auto row = [](int row, int first, int count) {
    std::vector<Eigen::Vector2i> sites;
    for (int column = first; column < first + count; ++column) sites.emplace_back(column, row);
    return sites;
  };
  // A gap of `rings` rings at `centre`, and around it out to `out` rings the sites but every third one, which lie
  // apart: (column - row) % 3 differs by 1 or 2 between neighbours.
  const auto sparse_around = [](const Eigen::Vector2i& centre, int rings, int out) {
    std::vector<Eigen::Vector2i> sites;
    for (const Eigen::Vector2i& site : hexagon(centre, out)) {
      const Eigen::Vector2i d = site - centre;
      if (std::max({std::abs(d.x()), std::abs(d.y()), std::abs(d.x() + d.y())}) <= rings || (d.x() - d.y()) % 3 != 0)
        sites.push_back(site);
    }
    return sites;
  };
  struct Case {
    std::string name;
    std::vector<Eigen::Vector2i> sites;
    std::vector<Verdict> verdicts;
    std::vector<std::string> refusal;  ///< Empty where the lattice is sound.
  };
  const Case cases[] = {
      {"a row of 25 far from the pull, each a spacing from measured markers", row(3, 3, 25), {Verdict::fibre}, {}},
      {"a row of 25 specks far from the pull", row(26, 2, 25), {Verdict::speck}, {}},
      {"19 under defective pixels where the gel is quiet", hexagon({6, 8}, 2), {Verdict::camera_defect}, {}},
      {"19 under defective pixels at the peak of the pull",
       hexagon({15, 15}, 2),
       {Verdict::camera_defect},
       {"The lattice has a gap of 19 sites without a measurement (19 markers on defective pixels of the camera) near",
        "so the cell pulls there", "move the field of view, so that the camera's defective pixels lie away"}},
      {"19 on a fibre and specks at the peak of the pull",
       hexagon({18, 12}, 2),
       {Verdict::fibre, Verdict::speck},
       {"(9 markers that lie off where their neighbours put them, as specks of dirt make them and 10 markers on a "
        "bright "
        "fibre or streak)",
        "where dirt lies on the gel, clean it or image beside it; image where no fibre crosses the cell"}},
      {"19 under an overlay and cut by a dark band at the peak of the pull",
       hexagon({15, 15}, 2),
       {Verdict::overlay, Verdict::dark_band},
       {"markers under marks burnt into the image", "markers that a dark band cuts", "without the scale bar"}},
      {"19 on a fibre, the markers around them to five rings out on it too but for every third one, none of which "
       "neighbours another: no edge between measured markers to judge the gel by",
       sparse_around({8, 10}, 2, 5),
       {Verdict::fibre},
       {"fewer than 10 edges between measured markers lie around each of its sites"}},
      {"37 under defective pixels where the gel is quiet",
       hexagon({7, 9}, 3),
       {Verdict::camera_defect},
       {"a gap of 37 sites without a measurement", "lies 4 edges from the nearest measured marker"}},
  };
  for (const auto& [name, sites, verdicts, refusal] : cases) {
    SCOPED_TRACE(name);
    const State state = relaxed(sites, verdicts);
    if (refusal.empty()) {
      EXPECT_NO_THROW(state.require_sound_lattice());
      continue;
    }
    std::vector<testing::Matcher<const std::string&>> parts;
    for (const std::string& part : refusal) parts.push_back(HasSubstr(part));
    EXPECT_THAT([&] { state.require_sound_lattice(); },
                testing::ThrowsMessage<std::runtime_error>(testing::AllOfArray(parts)));
  }

  // Made up, a row one site wide is as sound: each of its points lies a spacing from measured markers.
  EXPECT_NO_THROW(untangled({.jitter = 0.005, .pull = 0.5, .holes = row(3, 3, 25)}).require_sound_lattice());
}

TEST(Relaxation, APieceOfTheLatticeCutOffByABandOfMissingMarkersIsRimOfItsOwn) {
  // Markers missing in rows across the lattice near its edge leave a strip of a few rows beyond them, whose markers
  // have fewer than six neighbours, as the rim does; they count as not displaced, and are no hole.
  for (const int rows : {2, 3}) {
    SCOPED_TRACE(rows);
    std::vector<Eigen::Vector2i> band;
    for (int row = 4; row < 4 + rows; ++row)
      for (int column = 0; column < 30; ++column) band.emplace_back(column, row);
    State state = untangled({.jitter = 0.005, .holes = band, .turned = false});
    state.final_relax();
    EXPECT_NO_THROW(state.require_sound_lattice());
    const Eigen::VectorXi rings = state.outer_rings();
    for (int vertex = 0; vertex < state.mesh.detected.rows(); ++vertex) {
      if (state.mesh.adjacency[vertex].empty() || state.mesh.is_regular(vertex)) continue;
      EXPECT_THAT(rings, testing::Contains(vertex)) << state.mesh.detected.row(vertex);
    }
  }
}

TEST(Relaxation, OnlyARelaxedLatticeWhoseOuterRingsRestWhereTheyWereFoundIsAnalysed) {
  State state = state_with_points(make_lattice({.columns = 12, .rows = 12, .jitter = 0.1}, 0).points);
  state.image_from_pillars = true;  // the quickest analysis
  state.phase_enumeration = 3;      // as a scene can claim; every displacement would be 0
  const auto expect_refused = [&] {
    EXPECT_THAT([&] { state.analyze_3d_mesh(); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("no relaxed lattice")));
    EXPECT_FALSE(state.analysis.analysed());
  };
  expect_refused();
  state.untangle();
  state.final_relax();
  ASSERT_NO_THROW(state.analyze_3d_mesh());
  EXPECT_EQ(state.phase_enumeration, 4);

  // Relaxed before the rim was held where it was detected, with a rim marker moved by hand.
  state.analysis.clear();
  state.mesh.points(state.mesh.boundary(0), 0) += 3;
  expect_refused();
}

TEST(Relaxation, OuterRingsThatTheCellStrainsAreRefusedAndRoomyOnesAreNot) {
  const test::Lattice lattice = make_lattice({.columns = 20, .rows = 20, .jitter = 0.005}, 0);
  const auto pulled_to = [&](const Eigen::RowVector2d& centre) {
    Eigen::MatrixXd pulled = lattice.points;
    for (auto point : pulled.rowwise()) {
      const Eigen::RowVector2d towards = centre - point.head<2>();
      point.head<2>() += 3 / 20.0 * towards * std::exp(-towards.squaredNorm() / (2 * 20 * 20));
    }
    State state = state_with_points(pulled);
    state.untangle();
    state.final_relax();
    return state;
  };
  const auto site = [&](int column, int row) {
    const auto at = std::ranges::find(lattice.site, Eigen::Vector2i(column, row));
    return Eigen::RowVector2d(lattice.points.row(at - lattice.site.begin()).head<2>());
  };

  EXPECT_NO_THROW(pulled_to(site(10, 10)).require_undisplaced_rim());
  State near_rim = pulled_to(site(10, 2));
  near_rim.image_from_pillars = true;
  EXPECT_THAT([&] { near_rim.analyze_3d_mesh(); },
              testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                  HasSubstr("outer rings of the lattice, which count as not displaced, are strained near"),
                  HasSubstr("image more of the lattice around the cell"))));
  EXPECT_EQ(near_rim.phase_enumeration, 3);

  // Nearer the middle the pull varies over the reach of the rings' strain, which spreads its edges: not noise.
  for (const int row : {3, 4, 5}) {
    SCOPED_TRACE(row);
    EXPECT_THAT([&] { pulled_to(site(10, row)).require_undisplaced_rim(); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("The cell's pull reaches them")));
  }

  // A picture whose scale changes across the field, as a tilted sample's does, strains the rings evenly: no pull.
  Eigen::MatrixXd tilted = lattice.points;
  const Eigen::RowVector2d middle = tilted.leftCols<2>().colwise().mean();
  for (auto point : tilted.rowwise())
    point.head<2>() = middle + (point.head<2>() - middle) * (1 + 2e-4 * (point.x() - middle.x()));
  State scaled = state_with_points(tilted);
  scaled.untangle();
  scaled.final_relax();
  EXPECT_THAT([&] { scaled.require_undisplaced_rim(); },
              testing::ThrowsMessage<std::runtime_error>(
                  testing::AllOf(HasSubstr("as where the picture's scale changes across the field"),
                                 testing::Not(HasSubstr("The cell's pull reaches them")))));

  // Markers left out under an overlay at the rim's edge, where its strain is, are named.
  const int covered = nearest_point(near_rim.mesh.detected, site(10, 0).x(), site(10, 0).y());
  near_rim.mesh.verdicts.at(covered) = Verdict::overlay;
  EXPECT_THAT([&] { near_rim.require_undisplaced_rim(); },
              testing::ThrowsMessage<std::runtime_error>(
                  testing::AllOf(HasSubstr("detection left out 1 of the markers under marks burnt into the image"),
                                 HasSubstr("save the image without the scale bar"))));
}

TEST(Relaxation, OuterRingsAreJudgedByTheNoiseWhereTheirStrainIs) {
  // The reach of a marker at an acute corner of the lattice holds a sixth of the edges of one inside it, and the median
  // of so few scatters more: these corners' strain, the noise's own, is 3.14 and 3.27 times the noise of the lattice
  // as a rule, and 1.7 and 1.8 times that of its own edges, under a weak pull in the middle (half its strain).
  for (const unsigned seed : {18U, 25U}) {
    SCOPED_TRACE(seed);
    State state = state_with_points(
        make_lattice({.columns = 40, .rows = 40, .jitter = 0.05, .pull = 0.28, .turned = false}, seed).points);
    state.untangle();
    state.final_relax();
    EXPECT_NO_THROW(state.require_undisplaced_rim());
  }
}

TEST(Relaxation, LloydKeepsTheBoundaryAndDraggedPoints) {
  State state = state_with_points(make_lattice({.columns = 10, .rows = 10, .jitter = 0.1}, 0).points);
  const int dragged = nearest_point(state.mesh.points, 0, 0);
  state.mesh.moved(dragged, 0) += 1.5;
  state.compute_hull();
  for (const bool fix_regular : {false, true}) {
    state.fix_regular_vertices = fix_regular;
    state.relax_with_lloyd();
    const Eigen::VectorXd motion = (state.mesh.points - state.mesh.moved).rowwise().norm();
    EXPECT_EQ(motion(state.mesh.boundary).maxCoeff(), 0);
    EXPECT_EQ(motion(dragged) == 0, fix_regular);
    EXPECT_GT(motion.maxCoeff(), 0.5);
  }
}

TEST(Dirt, AMarkerThatASpeckDisturbsOrStandsInForIsNoMeasurement) {
  const Eigen::MatrixXd markers = test::hexagonal_sites(16, 16, 12, 12);
  const int beside = 120, missing = 135;
  struct Case {
    std::string name;
    Eigen::MatrixXd spots;
    int judged = -1;  ///< The marker whose position the speck spoils, or -1.
  };
  Eigen::MatrixXd with_speck(markers.rows() + 1, 3);
  with_speck << markers, markers.row(beside) + Eigen::RowVector3d(3.5, 1, 0);
  // A speck within half a spacing of an empty site is taken for the marker that is missing there.
  Eigen::MatrixXd at_gap = with_speck;
  at_gap.row(missing) = markers.row(missing) + Eigen::RowVector3d(-1.5, 2.5, 0);
  at_gap.conservativeResize(markers.rows(), 3);
  const Case cases[] = {
      {"clean", markers}, {"speck beside a marker", with_speck, beside}, {"speck at a gap", at_gap, missing}};

  // Prints vary in brightness, which a sound marker's verdict does not.
  const Eigen::VectorXd brightness = 0.7 + 0.3 * Eigen::VectorXd::Random(markers.rows() + 1).array();
  const test::ScratchFolder folder;
  for (const auto& [name, spots, judged] : cases) {
    SCOPED_TRACE(name);
    test::write_png(folder / "dirt.png", test::spot_picture(212, 182, spots, 4, brightness.head(spots.rows())));
    State state;
    ASSERT_TRUE(state.load_image(folder / "dirt.png"));
    state.detect_vertices();
    state.untangle();
    ASSERT_EQ(state.mesh.points.rows(), markers.rows());
    // A speck beside a marker drags its fit, which detection sees; one in place of a marker lies off its lattice.
    std::vector<int> specks;
    for (int vertex = 0; vertex < state.mesh.points.rows(); ++vertex)
      if (state.mesh.verdicts[vertex] == Verdict::speck || state.mesh.verdicts[vertex] == Verdict::dragged)
        specks.push_back(vertex);
    if (judged < 0) {
      EXPECT_THAT(specks, testing::IsEmpty());
      continue;
    }
    const int spoilt = nearest_point(state.mesh.detected, markers(judged, 0), markers(judged, 1));
    EXPECT_GT((state.mesh.detected.row(spoilt) - markers.row(judged)).norm(), 0.3);
    // The speck may reach into the fit of the next marker too, but no further.
    EXPECT_THAT(specks, testing::AllOf(testing::Contains(spoilt), testing::SizeIs(testing::Le(2))));
    // One that stands off the lattice in place of a marker is a speck, whose rest the lattice gives, though its light
    // drags it too.
    if (judged == missing) {
      EXPECT_EQ(state.mesh.verdicts[spoilt], Verdict::speck);
    }
    EXPECT_THAT(state.mesh.measured_vertices(), testing::Not(testing::Contains(spoilt)));
    EXPECT_TRUE(state.mesh.displacement().row(spoilt).hasNaN());
  }
}

TEST(Dirt, NoiseLeavesNoSoundMarkerOutHoweverManyAreJudged) {
  // Fits that err by 0.03 px in x and y, of which detection sees two thirds, put a sound marker off its neighbours'
  // rhombi by about twice its fit error at the median, and a few of thousands by 5 fit errors. Where its neighbours
  // lie nearly exactly on their lattice, such a marker lies many times further off than they do.
  struct Case {
    std::string name;
    int columns, rows;
    double off = 0;  ///< How far the middle marker lies off its site, px, with its neighbours on theirs.
  };
  const Case cases[] = {{"3,000 markers", 60, 50},
                        {"19,600 markers", 140, 140},
                        {"a marker 5.7 fit errors off among quiet neighbours", 60, 50, 0.16}};
  for (const auto& [name, columns, rows, off] : cases) {
    SCOPED_TRACE(name);
    const test::LatticeRecipe recipe{.columns = columns, .rows = rows, .jitter = 0.003, .turned = false};
    const test::Lattice lattice = make_lattice(recipe, 1);
    State state = state_with_points(lattice.points);
    Eigen::MatrixXd& detected = state.mesh.detected;
    const Eigen::RowVector3d middle = detected.colwise().mean();
    const int centre = nearest_point(detected, middle.x(), middle.y());
    if (off > 0) {
      const Eigen::MatrixXd sites = make_lattice({.columns = columns, .rows = rows, .turned = false}, 1).points;
      for (int vertex = 0; vertex < detected.rows(); ++vertex)
        if ((sites.row(vertex) - sites.row(centre)).norm() < 25) detected.row(vertex) = sites.row(vertex);
      detected(centre, 1) += off;
    }
    state.mesh.params.A.setConstant(0.8);
    state.mesh.params.std_x.setConstant(0.02);
    state.mesh.params.std_y.setConstant(0.02);
    // A speck drags a marker by 1 px, 35 fit errors.
    const int dragged = nearest_point(detected, middle.x() + 100, middle.y());
    detected(dragged, 0) += 1;
    state.mesh.moved = state.mesh.points = detected;
    state.untangle();
    EXPECT_THAT(state.mesh.vertices_judged(Verdict::speck), ElementsAre(dragged));
  }
}

TEST(Dirt, MarkersThatLieOffTheirSitesOverMuchOfTheLatticeAreRefused) {
  // A second marker a pixel or two beside one drags its fit by up to half that, far beyond the fit's own error of
  // 0.03 px, and most such markers are judged specks: as in a print of doubled markers. A tenth of them doubled cost
  // the forces little, a fifth much.
  const test::Lattice lattice = make_lattice({.jitter = 0.003, .pull = 0.5}, 0);
  const auto fitted = [&](double share) {
    State state = state_with_points(lattice.points);
    std::mt19937 random(1);
    std::uniform_real_distribution<double> uniform;
    for (int vertex = 0; vertex < lattice.points.rows(); ++vertex) {
      state.mesh.params.A(vertex) = 0.8;
      state.mesh.params.std_x(vertex) = state.mesh.params.std_y(vertex) = 0.02;
      if (uniform(random) >= share) continue;
      const double turn = 2 * std::numbers::pi * uniform(random);
      state.mesh.detected.row(vertex) +=
          (0.5 + 0.4 * uniform(random)) * Eigen::RowVector3d(std::cos(turn), std::sin(turn), 0);
    }
    state.mesh.moved = state.mesh.points = state.mesh.detected;
    state.untangle();
    state.final_relax();
    return state;
  };
  for (const double share : {0.0, 0.01, 0.1}) {
    SCOPED_TRACE(share);
    EXPECT_NO_THROW(fitted(share).require_sound_lattice());
  }
  for (const double share : {0.2, 0.3}) {
    SCOPED_TRACE(share);
    EXPECT_THAT(
        [&] { fitted(share).require_sound_lattice(); },
        testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
            HasSubstr("The markers are disturbed over much of the lattice"), HasSubstr("Markers printed doubled"),
            HasSubstr("Image a part of the print whose markers are single"))));
  }
}

TEST(Pillars, ForcesFollowTheDisplacementsInAPicture) {
  const Eigen::MatrixXd rest = test::hexagonal_sites(16, 16, 12, 12);
  const Eigen::ArrayXd radius = (rest.rowwise() - Eigen::RowVector3d(100, 90, 0)).rowwise().norm().array() / 45;
  const Eigen::MatrixXd bump = (1 - radius.min(1).square()).square().matrix() * Eigen::RowVector3d(1.6, -1.2, 0);
  const test::ScratchFolder folder;
  test::write_png(folder / "pillars.png", test::spot_picture(212, 182, rest + bump, 2));

  State state;
  ASSERT_TRUE(state.load_image(folder / "pillars.png"));
  state.image_from_pillars = true;
  state.detect_vertices();
  state.untangle();
  state.final_relax();
  state.analyze_3d_mesh();
  ASSERT_EQ(state.mesh.points.rows(), rest.rows());
  const Eigen::MatrixXd measured = state.mesh.displacement();
  for (int v = 0; v < rest.rows(); ++v)
    EXPECT_LT((measured.row(nearest_point(state.mesh.points, rest(v, 0), rest(v, 1))) - bump.row(v)).norm(), 0.1);
  EXPECT_TRUE(state.analysis.traction_forces.isApprox(0.018315019086 * 0.2 * measured, 1e-6));

  state.L = 0;
  EXPECT_THAT([&] { state.analyze_3d_mesh(); }, testing::ThrowsMessage<std::invalid_argument>(HasSubstr("\"L\"")));
  EXPECT_TRUE(state.analysis.analysed());

  // Where every marker lies in the outer rings, every force would be 0 by definition.
  state.L = 3;
  state.mesh = state_with_points(test::hexagonal_sites(5, 4, 12, 12)).mesh;
  state.untangle();
  state.final_relax();
  EXPECT_THAT([&] { state.analyze_3d_mesh(); }, testing::ThrowsMessage<std::runtime_error>(HasSubstr("none of them")));
  EXPECT_EQ(state.phase_enumeration, 3);
}

TEST(Markers, ASigmaTooWideForTheirSpacingIsRefusedNamingBothAndKeepsThePoints) {
  const test::ScratchFolder folder;
  test::write_png(folder / "close.png", test::spot_picture(140, 130, test::hexagonal_sites(12, 12, 10, 12), 2));
  State state;
  ASSERT_TRUE(state.load_image(folder / "close.png"));
  state.sigma = 1.66f;  // six times as narrow as the spacing, and wider than the markers
  state.detect_vertices();
  ASSERT_EQ(state.mesh.detected.rows(), 144);
  const Eigen::MatrixXd found = state.mesh.detected;

  state.sigma = 1.7f;
  EXPECT_THAT([&] { state.detect_vertices(); },
              testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                  HasSubstr("lie 10 pixels apart"), HasSubstr(R"(6 times "sigma" 1.7)"), HasSubstr("at most 1.66"))));
  EXPECT_EQ(state.mesh.detected, found);
}

// The fits scatter the points found by their noise: the nearest of a point's neighbours lies nearer than the spacing,
// by the least of several scattered distances (0.3 px short at 0.15 px of scatter), where sigma just under a sixth of
// the spacing is sound.
TEST(Markers, TheSpacingThatSigmaIsJudgedByIsTheLatticesHoweverTheFitsScatter) {
  struct Case {
    double share_of_bound, scatter;
    bool refused;
  };
  constexpr double spacing = 10;
  for (const auto [share, scatter, refused] :
       {Case{0.998, 0, false}, Case{0.998, 0.15, false}, Case{1.02, 0, true}, Case{1.02, 0.15, true}}) {
    SCOPED_TRACE(fmt::format("sigma {} of the bound, scatter {} px", share, scatter));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, scatter);
    Detection detection;
    detection.positions = test::hexagonal_sites(30, 30, spacing).leftCols(2);
    if (scatter > 0)
      for (double& value : detection.positions.reshaped()) value += noise(random);
    const auto judge = [&] { require_sigma_for_spacing(detection, Eigen::MatrixXd(), share * spacing / 6); };
    if (refused)
      EXPECT_THAT(judge, testing::ThrowsMessage<std::runtime_error>(HasSubstr("lie 10 pixels apart")));
    else
      EXPECT_NO_THROW(judge());
  }
}

TEST(Regions, GroupsAreNumberedByTheirLowestVertex) {
  const IndexLists ring{{1, 4}, {0, 2}, {1, 3}, {2, 4}, {3, 0}};
  EXPECT_THAT(region_grow(ring, {true, false, true, false, true, true}), ElementsAre(1, 0, 2, 0, 1, 3));
}

TEST(Regions, SurroundADisplacedMarkerButNothingInAPerfectLattice) {
  State state = untangled({});
  state.detect_bad_regions();
  EXPECT_TRUE(state.regions.empty());

  const int centre = nearest_point(state.mesh.points, 0, 0);
  state.mesh.detected(centre, 0) += 4;
  state.energy_variation_from_mean = 1;
  state.detect_bad_regions();
  ASSERT_EQ(state.regions.size(), 1);
  EXPECT_EQ(state.find_region_by_interior_vertex(centre), 0);
  EXPECT_EQ(state.regions[0].size(), 7);
  EXPECT_GT(geometry::signed_area(state.mesh.points(state.regions[0].region_boundary, Eigen::all)), 0);

  state.grow_regions();
  EXPECT_EQ(state.regions[0].size(), 19);
  state.resolve_regions();
  EXPECT_EQ(state.no_solution_count, 0);
  state.resolve_region(0);
  EXPECT_EQ(state.no_solution_count, 1);
  EXPECT_EQ(state.regions[0].region_triangles.size(), 54);
}

TEST(Regions, RepairsFillHolesAndStayInsideTheirLoops) {
  State marked = with_marked_region();
  marked.mesh.user_mark(nearest_point(marked.mesh.points, 0, 0)) = 1;
  marked.detect_bad_regions();
  ASSERT_EQ(marked.regions.size(), 1);
  EXPECT_EQ(marked.regions[0].size(), 19);

  std::size_t found = 0;
  for (unsigned seed = 0; seed < 10; ++seed) {
    State state = untangled({.jitter = 0.15, .missing = 20, .strays = 20}, seed);
    state.energy_variation_from_mean = 1.5;
    // Repairs, which pinched loops need on some seeds, go on quietly: standard output is the batch run's account.
    testing::internal::CaptureStdout();
    state.detect_bad_regions();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "seed " << seed;
    for (const Region& region : state.regions) EXPECT_LT(region.size(), 450) << "seed " << seed;
    found += state.regions.size();
  }
  EXPECT_GT(found, 30);
}

TEST(Regions, SplitKeepsTheAreaOrChangesNothing) {
  State state = with_marked_region();
  const Mesh before = state.mesh;
  const std::vector<int> loop = state.regions.at(0).region_boundary;
  for (const int end : {loop[0], loop[1], state.regions[0].region_interior[0]}) state.split_region({loop[0], end});
  EXPECT_EQ(state.regions.size(), 1);
  EXPECT_EQ(state.mesh.triangles, before.triangles);

  for (std::size_t start = 0; start < loop.size(); ++start) {
    State split = state;
    split.split_region({loop[start], loop[(start + loop.size() / 2) % loop.size()]});
    ASSERT_EQ(split.regions.size(), 2) << start;
    EXPECT_LT(split.regions[0].size() + split.regions[1].size(), 19);
    EXPECT_NEAR(area(split.mesh), area(before), 1e-7);
    expect_consistent(split.mesh);
  }
}

TEST(Regions, DeletionClosesTheHoleUnlessItIsOpen) {
  State state = with_marked_region();
  const Mesh before = state.mesh;
  state.delete_vertex(nearest_point(state.mesh.points, 0, 0));
  EXPECT_EQ(state.mesh.points.rows(), before.points.rows() - 1);
  EXPECT_EQ(state.mesh.triangles.rows(), before.triangles.rows() - 2);
  EXPECT_NEAR(area(state.mesh), area(before), 1e-7);
  expect_consistent(state.mesh);

  const int on_hull = state.mesh.boundary(0);
  const auto remaining = state.mesh.triangles.rows() - std::ssize(state.mesh.vertex_to_tri[on_hull]);
  Region().delete_vertex(state.mesh, on_hull);
  EXPECT_EQ(state.mesh.triangles.rows(), remaining);
  expect_consistent(state.mesh);
}

TEST(Regions, ASolutionReplacesPositionsAndTriangles) {
  Mesh mesh = state_with_points(Eigen::MatrixXd{{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {0, 1, 0}}).mesh;
  mesh.local_update({3, 2, 1}, Eigen::MatrixXd::Constant(3, 3, 7), Eigen::MatrixXi{{2, 1, 0}}, {1, 0});
  EXPECT_EQ(mesh.triangles, (Eigen::MatrixXi{{1, 2, 3}}));
  EXPECT_THAT(mesh.points.col(0), ElementsAre(0, 7, 7, 7));
  EXPECT_TRUE(mesh.adjacency[0].empty());
}

TEST(Report, DrawsAMarkerOnItsSpot) {
  const test::ScratchFolder folder;
  test::write_png(folder / "spot.png", test::spot_picture(64, 48, Eigen::MatrixXd{{21.1, 10.9, 0}}));
  State state;
  ASSERT_TRUE(state.load_image(folder / "spot.png"));
  state.detect_vertices();
  PNGOutput report(2, state);
  report.init(folder / "all.svg", 64, 48);
  report.draw_image();
  report.draw_detection();
  report.save();
  const std::string svg = test::read_text(folder / "all.svg");
  EXPECT_THAT(svg, HasSubstr(R"(width="128" height="296")"));
  // The brightest pixel, in column 20 and file row 10, with the spot's centre inside it, as the file shows them.
  EXPECT_THAT(svg, HasSubstr(R"(<rect x="40" y="20" width="2" height="2" fill="rgb(255,255,255))"));
  EXPECT_THAT(svg, HasSubstr(R"(<circle cx="41" cy="20" r="15")"));
  EXPECT_THAT(svg, testing::EndsWith("</svg>\n\n"));
}

TEST(Report, CountsTheRepairsAndReportsAFailedWrite) {
  const test::ScratchFolder folder;
  const State state = untangled({.holes = {{8, 8}}});
  PNGOutput report(2, state);
  report.init(folder / "all.svg", 1024, 1024);
  report.draw_untangle();
  report.save();
  EXPECT_THAT(test::read_text(folder / "all.svg"),
              testing::AllOf(HasSubstr(R"x(r="1" fill="rgb(255,0,0)")x"),
                             HasSubstr(R"x(fill="rgb(255, 0, 0)" stroke="none">Added vertices: 1<)x"),
                             HasSubstr(R"x(fill="rgb(0, 0, 0)" stroke="none">Deleted vertices: 0<)x")));
  report.init(folder / "absent/all.svg", 1, 1);
  EXPECT_THROW(report.save(), std::runtime_error);
  EXPECT_THROW(report.commit(), std::runtime_error) << "after a failed finish";
  // Only a finished drawing replaces the earlier file.
  report.init(folder / "all.svg", 1, 1);
  report.draw_untangle();
  EXPECT_THROW(report.commit(), std::runtime_error);
  EXPECT_THAT(test::read_text(folder / "all.svg"), HasSubstr("Added vertices: 1<"));
}

}  // namespace
}  // namespace florvane
