/*
 * Checks the sizing field derived from a displaced lattice, the slabs meshed to it, and the memory
 * budget that stops meshes that are too large. The sizing and slab tests each start from a new
 * `with_bump` state, adjust its settings where needed and look at the sizes or at the mesh left in
 * `state.analysis`. `expect_box` is the shared check on a finished slab, and `path_lengths` works
 * out graded sizes independently of the library. Mesh lengths are in scaled units, whereas marker
 * positions and their noise are in pixels of 0.2 units.
 */
#include <gmock/gmock.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <random>
#include <regex>
#include <string>

#include "florvane/volume/extrude_mesh.hpp"
#include "florvane/volume/memory_budget.hpp"
#include "florvane/volume/remesh_adaptive.hpp"
#include "geometry/edges.hpp"
#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

constexpr double spacing = 2;  // 10 pixels at the default scaling
const Eigen::RowVector3d middle{19.5, 17.3, 0};

/// A lattice whose markers within 8 of the middle have moved a little, on a small slab.
State with_bump() {
  // These are 20 * 21 = 420 markers. They come first in the sizing field, so the tests that read
  // `head(420)` depend on both counts.
  State state = test::state_with_points(test::hexagonal_sites(20, 21, 10));
  // The factor 0.2 turns pixels into the units of `middle`. The shift is 0.25 pixels, or 0.05
  // units, along x only. The other markers are left untouched, because later tests tell the moved
  // ones by an exact comparison.
  for (int v = 0; v < state.mesh.points.rows(); ++v)
    if ((0.2 * state.mesh.points.row(v) - middle).norm() < 8) state.mesh.detected(v, 0) += 0.25;
  state.padding_size = 8;
  state.thickness = 10;
  // A fraction of the spacing: the finest edges aim at 0.3 * 2 = 0.6.
  state.mesh_size = 0.3f;
  return state;
}

// Gives one size per background vertex: the markers in their order, then four vertices of the
// padding.
Eigen::VectorXd sizing_field(const State& state) {
  return state.propagate_sizing_field(state.mesh.get_background_mesh(state.scaling, state.padding_size));
}

/// Path lengths along the edges to the nearest vertex that starts at 0, by relaxing until nothing changes.
Eigen::VectorXd path_lengths(const BackgroundMesh& mesh, Eigen::VectorXd lengths) {
  // The negated copy makes the first comparison differ unless all lengths are zero, when nothing
  // is left to relax. Lengths can only decrease, so the exact comparison does end the loop.
  for (Eigen::VectorXd before = -lengths; before != lengths;) {
    before = lengths;
    for (const auto& t : mesh.triangles.rowwise())
      for (const int a : t)
        for (const int b : t)
          lengths(a) = std::min(lengths(a), lengths(b) + (mesh.vertices.row(a) - mesh.vertices.row(b)).norm());
  }
  return lengths;
}

// Takes the edges of the top face whose first end lies between the two radii around `middle`. The
// exact test for z = 0 relies on a perfectly flat top, which `expect_box` demands. An even count
// gives the upper of the two central lengths, and `at` throws if no edge qualifies, so an empty
// ring cannot pass unnoticed.
double median_top_edge(const Mesh3d& slab, double nearest, double farthest) {
  const Eigen::MatrixXi edges = geometry::unique_edges(slab.F);
  std::vector<double> lengths;
  for (const auto& ends : edges.rowwise()) {
    const Eigen::RowVector3d a = slab.V.row(ends(0)), b = slab.V.row(ends(1));
    const double radius = (a - middle).norm();
    if (a.z() == 0 && b.z() == 0 && radius >= nearest && radius <= farthest) lengths.push_back((a - b).norm());
  }
  std::ranges::sort(lengths);
  return lengths.at(lengths.size() / 2);
}

// Expects the top at exactly 0 and the base at exactly `bottom`. A failed ASSERT leaves only this
// function; the calling test carries on.
void expect_box(const Mesh3d& slab, double bottom) {
  const Eigen::AlignedBox3d box(slab.V.colwise().minCoeff(), slab.V.colwise().maxCoeff());
  EXPECT_EQ(box.max().z(), 0);
  EXPECT_EQ(box.min().z(), bottom);
  double volume = 0;
  for (const auto& t : slab.T.rowwise()) {
    // Each part must be positive by itself, or an inverted tetrahedron could cancel the surplus of
    // an overlap in the sum.
    const double part = geometry::signed_volume(slab.V.row(t(0)), slab.V.row(t(1)), slab.V.row(t(2)), slab.V.row(t(3)));
    ASSERT_GT(part, 0);
    volume += part;
  }
  EXPECT_NEAR(volume / box.volume(), 1, 1e-10);
  for (const auto& f : slab.F.rowwise()) {
    const Eigen::Vector3d a = slab.V.row(f(0)), b = slab.V.row(f(1)), c = slab.V.row(f(2));
    // The box is convex, so its centre lies on the inner side of each boundary face; one sign
    // throughout means that all faces are wound alike.
    ASSERT_LT(geometry::signed_volume(a, b, c, box.center()), 0);
    // Walls have a normal with z near 0 and are skipped. What remains is top or base, and all
    // three corners must lie on the same one of the two planes.
    if (std::abs((b - a).cross(c - a).normalized().z()) < 0.5) continue;
    ASSERT_THAT(slab.V(f, 2), testing::AnyOf(testing::Each(0.0), testing::Each(bottom)));
  }
}

TEST(SizingField, IsFineWhereMarkersMovedAndGrowsToTheSpacing) {
  State state = with_bump();
  state.mesh_size = 0.15f;
  state.mmg_options.hgrad = 0.2;
  const BackgroundMesh background = state.mesh.get_background_mesh(state.scaling, state.padding_size);
  // Moved markers start at 0 and unmoved ones at 1e9, which stands for infinity until a shorter
  // path is found.
  const Eigen::VectorXd distance =
      path_lengths(background, 1e9 * (background.displacement.array() == 0).cast<double>());
  // The size is 0.3 at the bump, grows by 0.2 per unit of path and is capped at 2, which it
  // reaches 8.5 units away.
  const Eigen::VectorXd expected = (0.15 * spacing + 0.2 * distance.array()).min(spacing);
  EXPECT_TRUE(sizing_field(state).head(420).isApprox(expected.head(420), 1e-6));
  // The cap applies to the markers only. The four padding vertices must exceed 2 + 0.2 * 8 = 3.6.
  EXPECT_GT(sizing_field(state).tail(4).minCoeff(), spacing + 0.2 * state.padding_size);

  // With the relative threshold off, this small bump refines nothing and the markers all get the
  // plain spacing.
  state.relative_threshold = false;
  EXPECT_TRUE(sizing_field(state).head(420).isConstant(spacing, 1e-6));
}

TEST(SizingField, IsFineWhereTheGelMovedNotWhereTheNoiseOfThePlacesDid) {
  // A weak bump of 0.15 px under a scatter of 0.05 px along each axis, 1.4 times what the fits claim: the largest
  // displacement is the noise's, and a share of it falls within the noise at most markers.
  State state = with_bump();
  Mesh& mesh = state.mesh;
  // The fixed seed repeats the same scatter on each run, though another standard library may draw
  // other normal values from it.
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 0.05);
  for (int v = 0; v < mesh.points.rows(); ++v) {
    // Must be read before the next line overwrites the detected position that it depends on.
    const bool bumped = mesh.detected(v, 0) != mesh.points(v, 0);
    mesh.detected(v, 0) = mesh.points(v, 0) + (bumped ? 0.15 : 0) + noise(random);
    mesh.detected(v, 1) = mesh.points(v, 1) + noise(random);
  }
  mesh.params.std_x.setConstant(0.035);
  mesh.params.std_y.setConstant(0.035);
  const Eigen::VectorXd sizes = sizing_field(state);
  const BackgroundMesh background = mesh.get_background_mesh(state.scaling, state.padding_size);
  int finest = 0;
  // Leaves out the four padding vertices at the end, which are not markers.
  for (Eigen::Index v = 0; v < sizes.size() - 4; ++v) {
    if (sizes[v] > 1.001 * state.mesh_size * spacing) continue;
    ++finest;
    // Allows one lattice step beyond the bump's radius of 8.
    EXPECT_LT((background.vertices.row(v) - middle.head<2>()).norm(), 8 + spacing) << v;
  }
  // Without this the loop above would also pass if no marker had been refined at all.
  EXPECT_GT(finest, 10);
  state.remesh_3d_adaptive();
  // Scatter of 0.05 along both axes gives 0.05 * sqrt(2), about 0.07 pixels.
  EXPECT_THAT(state.analysis.notice, HasSubstr("noise alone moves a marker by 0.07"));

  // Where the pull stands well above the noise, the user's share of it sets the fine part, and nothing is said.
  State clean = with_bump();
  clean.mesh.params.std_x.setConstant(0.01);
  clean.mesh.params.std_y.setConstant(0.01);
  EXPECT_EQ(sizing_field(clean), sizing_field(with_bump()));
  clean.remesh_3d_adaptive();
  EXPECT_EQ(clean.analysis.notice, "");
}

TEST(Slab, FillsItsBoxAndFollowsTheSizes) {
  State state = with_bump();
  state.mesh_3d_volume();
  expect_box(state.analysis, -10);
  state.remesh_3d_adaptive();
  expect_box(state.analysis, -10);
  // The tolerance accepts a median of 0.6 to 1.5 times the target: 0.36 to 0.9 near the middle,
  // and 1.2 to 3 in the ring below, well outside the bump.
  EXPECT_NEAR(median_top_edge(state.analysis, 0, 6) / (0.3 * spacing), 1.05, 0.45);
  EXPECT_NEAR(median_top_edge(state.analysis, 16, 17) / spacing, 1.05, 0.45);

  const Mesh3d first = state.analysis;
  // Plants a result in the finished slab, to show that remeshing drops it and still reproduces the
  // same vertices exactly.
  state.analysis.traction_forces.setOnes(1, 3);
  state.remesh_3d_adaptive();
  EXPECT_FALSE(state.analysis.analysed());
  // Eigen asserts when matrices of different sizes are compared, so the row counts have to agree
  // first.
  ASSERT_EQ(state.analysis.V.rows(), first.V.rows());
  EXPECT_EQ(state.analysis.V, first.V);
}

TEST(Slab, UnderAGelThinnerThanThePaddingsElementsNoBorderEdgeIsEncroachedByTheBottom) {
  // An edge of the top face's border longer than twice the thickness has the bottom edge of its wall within its
  // diametral sphere, and TetGen's refinement splits such an edge at a point of another.
  State state = with_bump();
  state.padding_size = 30;
  state.thickness = 2;
  // Makes sure that the case arises: sizes above 8 would allow border edges far longer than the
  // limit of 4 checked below.
  ASSERT_GT(sizing_field(state).maxCoeff(), 4 * state.thickness);
  state.mesh_2d_adaptive();
  const Eigen::MatrixXi border = geometry::border_edges(state.analysis.F);
  double longest = 0;
  for (const auto& ends : border.rowwise())
    longest = std::max(longest, (state.analysis.V.row(ends(0)) - state.analysis.V.row(ends(1))).norm());
  // An empty border would leave `longest` at 0 and satisfy the upper limit without testing
  // anything.
  EXPECT_GT(longest, 0);
  EXPECT_LT(longest, 2 * state.thickness);
  state.remesh_3d_adaptive();
  expect_box(state.analysis, -2);
}

TEST(Slab, IsBuiltAfreshAfterPillarsAndWithoutPadding) {
  State state = with_bump();
  state.analysis.init_pillars(state.mesh, 1, 1, 1, 1);
  state.padding_size = 0;
  state.mesh_3d_volume();
  expect_box(state.analysis, -10);
  // The slab in `analysis` is still 10 thick here, so the remesh has to take the new thickness and
  // not reuse the old base.
  state.thickness = 4;
  state.remesh_3d_adaptive();
  expect_box(state.analysis, -4);
}

TEST(Slab, RefusesWhatCannotBeMeshedAndNamesTheSetting) {
  // Pairs a text that the message must contain with a change that spoils one setting. The lambdas
  // capture nothing, which lets them convert to plain function pointers.
  const std::pair<std::string, void (*)(State&)> cases[] = {
      {"thickness", [](State& state) { state.thickness = 0; }},
      {"thickness", [](State& state) { state.thickness = 1e-4f; }},
      {"scaling", [](State& state) { state.scaling = -1; }},
      {"one unit", [](State& state) { state.scaling = 1e-12f; }},
      {"padding_size", [](State& state) { state.padding_size = -1; }},
      {"mesh_size", [](State& state) { state.mesh_size = 1e-5f; }},
      {"mesh_gradation", [](State& state) { state.mmg_options.hgrad = 0.9; }},
      {"lattice", [](State& state) { state.mesh.clear(); }}};
  for (const auto& [complaint, spoil] : cases) {
    State state = with_bump();
    spoil(state);
    EXPECT_THAT([&] { state.remesh_3d_adaptive(); }, ThrowsMessage<std::exception>(HasSubstr(complaint)));
  }
}

TEST(Slab, ItsTetrahedraAreForeseenAndTooManyRefusedBeforeMeshing) {
  for (const double hgrad : {1.2, 1.5}) {
    State state = with_bump();
    state.mmg_options.hgrad = hgrad;
    const BackgroundMesh background = state.mesh.get_background_mesh(state.scaling, state.padding_size);
    // The 10 is the thickness set in `with_bump` and has to change with it.
    const double expected =
        expected_slab_tetrahedra(background.vertices, background.triangles, sizing_field(state), 10, hgrad);
    state.remesh_3d_adaptive();
    EXPECT_NEAR(expected / static_cast<double>(state.analysis.T.rows()), 1, 0.3) << hgrad;
  }

  // Without gradation the slab is as fine at its base as under the markers: 1e9 tetrahedra, but a light top face.
  State state = with_bump();
  state.mmg_options.hgrad = 1;
  state.thickness = 1e4f;
  EXPECT_THAT([&] { state.remesh_3d_adaptive(); }, ThrowsMessage<std::runtime_error>(HasSubstr("\"mesh_size\"")));
  // The refusal must come before anything is stored: not even the light top face may be left
  // behind.
  EXPECT_EQ(state.analysis.V.rows(), 0);
}

TEST(MemoryBudget, CoversTheSolveOfEachMaterial) {
  // Newton's method on a hyperelastic material takes half as much again as a linear solve.
  for (const auto& [material, needed] : {std::pair{"LinearElasticity", "2.5e+03 GB"}, {"NeoHookean", "3.7e+03 GB"}}) {
    EXPECT_THAT([&] { require_memory_for(1e9, "", material); },
                ThrowsMessage<std::runtime_error>(HasSubstr("1e+09 tetrahedra and need " + std::string(needed))));
  }
}

TEST(MemoryBudget, RemeshingBudgetsTheMaterialThatWillBeAnalysed) {
  const Eigen::MatrixXd V{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Eigen::MatrixXi T{{0, 1, 2, 3}};
  // Reads the budget out of the refusal's message. It gives 0 if nothing was thrown or no number
  // was found, and the ratio below then fails as infinite, zero or not a number.
  const auto gigabytes = [&](const std::string& material) {
    try {
      // Edges of 1e-4 in a volume of 1/6 mean around 1e12 tetrahedra, so the call is refused.
      remesh_adaptive_3d(V, T, Eigen::VectorXd::Constant(4, 1e-4), {.hmin = 1e-4}, material);
    } catch (const std::runtime_error& error) {
      std::smatch found;
      const std::string text = error.what();
      if (std::regex_search(text, found, std::regex(R"(need (\S+) GB)"))) return std::stod(found[1]);
    }
    return 0.0;
  };
  EXPECT_NEAR(gigabytes("NeoHookean") / gigabytes("LinearElasticity"), 3700.0 / 2500, 0.01);
}

TEST(Extrusion, SnapsToItsWallsAndRefusesDegenerateInput) {
  const Eigen::MatrixXi F{{0, 1, 4}, {1, 2, 4}, {2, 3, 4}};
  // The last vertex lies 1e-10 inside the wall x = 0, and no triangle joins it to both 3 and 0.
  // The border therefore has a tiny dent there, which must not show in the extruded box.
  const Eigen::MatrixXd V{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1e-10, 0.5}};
  const geometry::TetMesh mesh = extrude_mesh(V, F, -2);
  Mesh3d slab;
  std::tie(slab.V, slab.F, slab.T) = std::tie(mesh.vertices, mesh.boundary, mesh.tetrahedra);
  expect_box(slab, -2);

  // Multiplying y by 0 flattens the square onto a line, so the triangles have no area.
  const Eigen::MatrixXd line = V * Eigen::Vector2d(1, 0).asDiagonal();
  EXPECT_THAT([&] { extrude_mesh(line, F, -2); }, ThrowsMessage<std::runtime_error>(HasSubstr("bottom.size() == 2")));
  EXPECT_THROW(extrude_mesh(V, F, 0), std::invalid_argument);
  EXPECT_THROW(extrude_mesh({}, {}, -1), std::invalid_argument);
  EXPECT_THROW(remesh_adaptive_2d(V, F, Eigen::VectorXd::Ones(5), {.enable_anisotropy = true}, "LinearElasticity"),
               std::invalid_argument);
}

}  // namespace
}  // namespace florvane
