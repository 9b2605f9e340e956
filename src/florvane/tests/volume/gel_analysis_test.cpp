/*
 * Checks the traction that the gel analysis finds under a known Gaussian shear.
 * with_gaussian_shear makes the displaced markers, exact_traction gives the answer for a
 * half-space and compare_within weighs the two over the slab's faces. Most other tests start from
 * small_analysis, change one thing and compare with the earlier run, so they need no exact answer
 * for so small a slab.
 */
#include <gmock/gmock.h>
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif

#include <cmath>

#include "geometry/polygon.hpp"
#include "support/lattices.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// RTLD_DEFAULT finds the first definition in the loader's search order, so the outcome hangs on
// the order in which this program's libraries are searched. dladdr then names the file that the
// found function lies in.
TEST(GelAnalysis, FitsTheMarkersWithGslsOwnCblasBesideTheBlasThatHypreLoads) {
#if __has_include(<dlfcn.h>)
  // Another BLAS rounds otherwise, and would move the fits by some 1e-9 px, which reshapes the slab's mesh. This
  // program links hypre, as the analysis does, and with it the system's BLAS, which has a CBLAS of its own.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "dgemm_"), nullptr) << "the system's BLAS is not loaded";
  Dl_info library{};
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "cblas_dnrm2"), &library), 0);
  EXPECT_THAT(library.dli_fname, HasSubstr("libgslcblas"));
#else
  GTEST_SKIP() << "no dynamic loader to ask";
#endif
}

/// Markers 2 apart around the origin, displaced along x by 0.5 exp(-r² / 18), and relaxed.
State with_gaussian_shear(int columns, int rows) {
  Eigen::MatrixXd rest = test::hexagonal_sites(columns, rows, 2);
  // eval() takes the mean before the subtraction starts to change the matrix it is read from.
  rest.rowwise() -= rest.colwise().mean().eval();
  State state = test::state_with_points(rest);
  // The shift is 0.5 at the origin and 0.18 at r = 4.24, where r² = 18. It is added after
  // detection, so the markers are detected at rest.
  state.mesh.detected.col(0).array() += 0.5 * (rest.rowwise().squaredNorm().array() / -18).exp();
  state.final_relax();
  state.scaling = 1;
  state.padding_size = 1;
  state.nu = 0.3f;
  return state;
}

/// The x traction that holds a half-space in that shape, by a Hankel transform. At the centre it differs from that of
/// a layer 30 thick by 0.1 %.
double exact_traction(const State& state, const Eigen::Vector2d& at) {
  // Stiffness per wavenumber against a displacement along the wave vector, and below against one
  // across it. At ν = 0.3 they are 0.549 E and 0.385 E; their difference makes the traction depend
  // on direction.
  const double along = state.E / (2 * (1 - state.nu * state.nu));
  const double across = state.E / (2 * (1 + state.nu));
  const double cos_2_theta = std::cos(2 * std::atan2(at.y(), at.x()));
  constexpr double step = 0.02;
  double sum = 0;
  // Midpoints from 0.01 to 1.99. At k = 2 the Gaussian factor is exp(-18), some 1e-8, so the cut
  // there costs next to nothing.
  for (double k = step / 2; k < 2; k += step) {
    const double response =
        (along + across) * jn(0, k * at.norm()) - (along - across) * jn(2, k * at.norm()) * cos_2_theta;
    // 4.5 exp(-4.5 k²) is the Hankel transform of 0.5 exp(-r² / 18). One k comes from the
    // stiffness, the other from integrating over the plane, and the half from averaging over
    // directions.
    sum += 4.5 * std::exp(-4.5 * k * k) * k * k * response / 2 * step;
  }
  return sum;
}

struct Comparison {
  double ratio_of_means;
  double l2_error;
};

// Faces differ in size, so each counts by its area. The error is relative to the norm of the exact
// traction, and the radius must take in at least one face, or both ratios divide by zero. It also
// expects the z traction of each face it counts to be exactly zero.
Comparison compare_within(const State& state, double radius) {
  const Mesh3d& slab = state.analysis;
  double found = 0, exact = 0, error = 0, norm = 0;
  for (int f = 0; f < slab.F.rows(); ++f) {
    const Eigen::MatrixXd corners = slab.V(slab.F.row(f), Eigen::all);
    const Eigen::Vector3d centre = corners.colwise().mean();
    if (centre.norm() > radius) continue;
    const double area = geometry::signed_area(corners);
    const double traction = exact_traction(state, centre.head<2>());
    found += area * slab.traction_forces(f, 0);
    exact += area * traction;
    error += area * std::pow(slab.traction_forces(f, 0) - traction, 2);
    norm += area * traction * traction;
    EXPECT_EQ(slab.traction_forces(f, 2), 0);
  }
  return {found / exact, std::sqrt(error / norm)};
}

// Coarse and thin, so its tractions serve for comparison between runs, not with exact_traction.
State small_analysis() {
  State state = with_gaussian_shear(14, 16);
  state.thickness = 6;
  state.mesh_size = 0.6f;
  state.analyze_3d_mesh();
  return state;
}

TEST(GelAnalysis, ConvergesToTheExactTraction) {
  State state = with_gaussian_shear(45, 52);
  // The exact traction is proportional to E, which the helper does not set, so this number holds
  // for the value that State comes with.
  ASSERT_NEAR(exact_traction(state, {0, 0}), 1.326, 0.003);
  std::vector<double> errors;
  for (const float edge : {0.6f, 0.3f}) {
    state.mesh_size = edge / 2;
    // Meshes again for the new size before each analysis, so the two errors belong to different
    // meshes.
    state.remesh_3d_adaptive();
    state.analyze_3d_mesh();
    errors.push_back(compare_within(state, 4).l2_error);
  }
  EXPECT_THAT(compare_within(state, 1).ratio_of_means, testing::AllOf(testing::Gt(0.8), testing::Lt(1.05)));
  // Halving the edge should about halve the error, as for a method of first order; ratios from
  // 0.35 to 0.65 pass.
  EXPECT_NEAR(errors[1] / errors[0], 0.5, 0.15);
}

TEST(GelAnalysis, ScalesWithTheModulusAndRemembersNoEarlierRun) {
  const State first = small_analysis();
  State state = first;
  for (const int marker : state.measurable_markers()) state.mesh.detected(marker, 1) += 0.3;
  state.analyze_3d_mesh();
  // Proves that the run in between did take in the shift along y; without it the comparison below
  // could not show that nothing of it remains.
  EXPECT_GT(state.analysis.displacement.col(1).maxCoeff(), 0.29);

  state.mesh = first.mesh;
  state.E *= 2;
  state.analyze_3d_mesh();
  // In a linear gel with prescribed displacements the modulus scales the tractions and leaves the
  // displacements alone.
  EXPECT_TRUE(state.analysis.displacement.isApprox(first.analysis.displacement, 1e-5));
  EXPECT_TRUE(state.analysis.traction_forces.isApprox(2 * first.analysis.traction_forces, 1e-5));
}

TEST(GelAnalysis, TheNeoHookeanGelIsLinearUnderASmallLoad) {
  State state = small_analysis();
  // Shrinks each displacement a thousandfold, where the terms that set the two formulations apart
  // are negligible.
  state.mesh.detected = state.mesh.points + 1e-3 * (state.mesh.detected - state.mesh.points);
  state.analyze_3d_mesh();
  const Eigen::MatrixXd linear = state.analysis.traction_forces;

  state.formulation = "NeoHookean";
  state.analyze_3d_mesh();
  EXPECT_EQ(state.analysis.simulation_output["formulation"], "NeoHookean");
  EXPECT_LT((state.analysis.traction_forces - linear).norm(), 0.01 * linear.norm());
}

TEST(GelAnalysis, NeverUsesASlabMeshedForOtherSettings) {
  State state = small_analysis();
  // Goes past analyze_3d_mesh, asking for a thickness of 7 on the slab as it stands, which was
  // first meshed for 6.
  const auto analyse_directly = [&] {
    state.analysis.init_nano_dots(state.mesh, 0, 7, state.E, state.nu, 1, state.formulation);
  };
  EXPECT_THAT(analyse_directly, ThrowsMessage<std::runtime_error>(HasSubstr("thickness")));

  state.thickness = 7;
  state.analyze_3d_mesh();
  // analyze_3d_mesh has to mesh anew by itself for the bottom to reach -7.
  EXPECT_EQ(state.analysis.V.col(2).minCoeff(), -7);
  state.scaling = 2;
  state.analyze_3d_mesh();
  // Scaling doubles the lattice but not the padding, which adds 1 beyond the outermost marker.
  EXPECT_NEAR(state.analysis.V.col(0).maxCoeff(), 2 * state.mesh.points.col(0).maxCoeff() + 1, 1e-9);

  // The thickness now agrees, so without its tetrahedra the slab is refused for another reason.
  state.analysis.T.resize(0, 4);
  EXPECT_THAT(analyse_directly, ThrowsMessage<std::runtime_error>(HasSubstr("volume mesh")));
}

TEST(GelAnalysis, APointMadeUpToFillAGapIsNoMeasurement) {
  const State first = small_analysis();
  const Mesh3d& slab = first.analysis;
  int centre = 0;
  first.mesh.points.leftCols<2>().rowwise().squaredNorm().minCoeff(&centre);
  // The face whose first corner lies nearest the origin. Its index is used on later results too,
  // which holds only while those runs keep the same faces.
  int under_centre = 0;
  (slab.V(slab.F.col(0), Eigen::seqN(0, 2)).rowwise().squaredNorm()).minCoeff(&under_centre);

  // Made up where the lattice says the marker belongs, the point has no displacement. Taken as measured, it stands
  // still amid the pull, which the lattice's checks refuse: the slab is analysed past them.
  State state = first;
  state.mesh.detected.row(centre) = state.mesh.points.row(centre);
  EXPECT_THAT([&] { state.analyze_3d_mesh(); },
              ThrowsMessage<std::runtime_error>(HasSubstr("moved 0.38 px beyond its neighbours")));
  // The same settings as the slab was meshed for, so only the check on neighbours is passed by.
  state.analysis.init_nano_dots(state.mesh, state.padding_size, state.thickness, state.E, state.nu, state.scaling,
                                state.formulation);
  const double as_measured = state.analysis.traction_forces(under_centre, 0);
  // The position stays as it was; the verdict alone turns the marker from a measurement into a
  // gap.
  state.mesh.verdicts[centre] = Verdict::made_up;
  state.analyze_3d_mesh();
  const double as_made_up = state.analysis.traction_forces(under_centre, 0);

  const double truth = first.analysis.traction_forces(under_centre, 0);
  EXPECT_GT(std::abs(as_measured - truth), 0.05 * truth) << as_measured << " against " << truth;
  EXPECT_LT(std::abs(as_made_up - truth), 0.01 * truth) << as_made_up << " against " << truth;

  // Here a made-up marker gets no vertex at all, hence one row fewer than there are points.
  state.analysis.init_pillars(state.mesh, 1, 1, 1, 1);
  EXPECT_EQ(state.analysis.V.rows(), state.mesh.points.rows() - 1);
  EXPECT_TRUE(state.analysis.traction_forces.allFinite());
}

TEST(GelAnalysis, AGapAtThePeakOfThePullKeepsTheTractionUnderIt) {
  const State first = small_analysis();
  const Mesh3d& slab = first.analysis;
  int under_centre = 0;
  (slab.V(slab.F.col(0), Eigen::seqN(0, 2)).rowwise().squaredNorm()).minCoeff(&under_centre);
  // The middle marker and its six neighbours, 2 apart, made up where the lattice says that they belong.
  State state = first;
  int centre = 0;
  first.mesh.points.leftCols<2>().rowwise().squaredNorm().minCoeff(&centre);
  for (int vertex = 0; vertex < state.mesh.points.rows(); ++vertex) {
    // 2.5 lies between the nearest neighbours at 2 and the next ones at 3.46, so it picks the
    // middle and its six neighbours.
    if ((state.mesh.points.row(vertex) - first.mesh.points.row(centre)).head<2>().norm() > 2.5) continue;
    state.mesh.detected.row(vertex) = state.mesh.points.row(vertex);
    state.mesh.verdicts[vertex] = Verdict::made_up;
  }
  ASSERT_EQ(state.mesh.made_up_vertices().size(), 7);
  state.analyze_3d_mesh();
  const double truth = first.analysis.traction_forces(under_centre, 0);
  const double found = state.analysis.traction_forces(under_centre, 0);
  // A spline through the markers around the gap alone gave 15 % too little; the fill of its sites 3.8 %.
  EXPECT_LT(std::abs(found - truth), 0.06 * truth) << found << " against " << truth;
}

TEST(GelAnalysis, AFailureLeavesTheEarlierResult) {
  State state = small_analysis();
  const Eigen::MatrixXd tractions = state.analysis.traction_forces;
  state.mesh.detected(5, 0) = NAN;
  EXPECT_ANY_THROW(state.analyze_3d_mesh());
  // A finite value again, though not the earlier one, so that the next failure comes from the
  // thickness.
  state.mesh.detected(5, 0) = state.mesh.points(5, 0);
  state.thickness = 1e-5f;
  EXPECT_ANY_THROW(state.analyze_3d_mesh());
  // Eigen can compare only matrices of equal size, so the rows are checked first. The values must
  // match exactly, since a failed run may not touch them.
  ASSERT_EQ(state.analysis.traction_forces.rows(), tractions.rows());
  EXPECT_EQ(state.analysis.traction_forces, tractions);
}

}  // namespace
}  // namespace florvane
