// The steps of the pipeline from the relaxed lattice to forces: choosing element sizes, meshing the slab, analysing it.

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "florvane/State.hpp"
#include "florvane/planar/interpolation.hpp"
#include "florvane/planar/shortest_paths.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/timed.hpp"
#include "florvane/volume/extrude_mesh.hpp"
#include "florvane/volume/memory_budget.hpp"
#include "florvane/volume/remesh_adaptive.hpp"
#include "florvane/volume/setting_checks.hpp"
#include "geometry/edges.hpp"
#include "geometry/polygon.hpp"

namespace florvane {
namespace {

constexpr Step building_slab{"the mesher failed while building the slab",
                             R"(a slightly different "thickness" or "mesh_size")"};

/// A displacement is taken for the gel's only beyond this many standard errors of its marker's place. Noise alone
/// carries a marker that far at a chance of exp(-4), all three corners of a triangle at about 6e-6, so that on dim
/// markers the slab is refined where the gel moved, not all over the noise (docs/validation.md, "Slab").
constexpr double least_displacement_over_error = 2;
/// The edges between markers with fits that tell how far the displacements' noise exceeds the fits' errors.
constexpr std::size_t fewest_noise_edges = 20;

/// Whether each background vertex has moved by more than `threshold` and beyond its noise.
std::vector<bool> moved_vertices(const BackgroundMesh& background, double threshold) {
  std::vector<bool> moved(background.displacement.size());
  for (Eigen::Index v = 0; v < background.displacement.size(); ++v)
    moved[v] = background.displacement[v] > threshold &&
               background.displacement[v] > least_displacement_over_error * background.error[v];
  return moved;
}

/// The corners of the triangles that have moved as a whole. One stray marker refines nothing.
std::vector<int> seed_vertices(const BackgroundMesh& background, double threshold) {
  const std::vector<bool> moved = moved_vertices(background, threshold);
  std::vector<int> seeds;
  for (const auto& corners : background.triangles.rowwise())
    if (std::ranges::all_of(corners, [&](int v) { return moved[v]; }))
      seeds.insert(seeds.end(), corners.begin(), corners.end());
  return seeds;
}

std::vector<int> inner_vertices(const BackgroundMesh& background) {
  const Eigen::MatrixXi border = geometry::border_edges(background.triangles);
  std::vector<bool> on_border(background.vertices.rows());
  for (const int vertex : border.reshaped()) on_border[vertex] = true;
  std::vector<int> inner;
  for (int vertex = 0; vertex < std::ssize(on_border); ++vertex)
    if (!on_border[vertex]) inner.push_back(vertex);
  return inner;
}

/// The standard error of each marker's displacement: its fit's error of its place, times how much more the
/// displacements of neighbours differ than those errors say, as a rule, where that is more. 0 for a point without a
/// fit, or without a fit's error.
Eigen::VectorXd displacement_errors(const Mesh& mesh) {
  const Eigen::Index count = mesh.detected.rows();
  Eigen::VectorXd errors = Eigen::VectorXd::Zero(count);
  if (mesh.params.size() != count) return errors;
  for (Eigen::Index v = 0; v < count; ++v) {
    const double error = std::hypot(mesh.params.std_x[v], mesh.params.std_y[v]);
    if (mesh.is_measured(static_cast<int>(v)) && std::isfinite(error)) errors[v] = error;
  }
  // The fits' errors leave out what the model of a spot does not hold. The difference of two neighbours'
  // displacements is of their noise alone where the gel moves smoothly, as it does between most of them: of errors
  // that are right, its length is 0.8326 (the root of ln 4 / 2) times the root of their summed squares at the median.
  const Eigen::MatrixXd moved = mesh.displacement();
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  std::vector<double> ratios;
  for (const auto& ends : edges.rowwise()) {
    const double a = errors[ends(0)], b = errors[ends(1)];
    if (a > 0 && b > 0) ratios.push_back((moved.row(ends(0)) - moved.row(ends(1))).norm() / std::hypot(a, b));
  }
  if (ratios.size() >= fewest_noise_edges) errors *= std::max(median(ratios) / 0.8326, 1.0);
  return errors;
}

/// The element sizes wanted on the top face.
struct SurfaceSizes {
  BackgroundMesh background;
  Eigen::VectorXd sizes;
  /// Where the displacements stand little above their noise, what the user should know of the forces; else empty.
  std::string notice;

  Eigen::MatrixXd table() const { return (Eigen::MatrixXd(sizes.size(), 3) << background.vertices, sizes).finished(); }
};

/// TetGen takes points that are closer than 1e-8 of the whole for one. On a surface full of them it fails or never
/// ends.
void require_resolvable(const BackgroundMesh& background, double thickness, double finest_size) {
  const auto& vertices = background.vertices;
  const double extent = std::max(thickness, (vertices.colwise().maxCoeff() - vertices.colwise().minCoeff()).maxCoeff());
  if (extent < 1e8 * finest_size) return;
  throw std::invalid_argument(
      fmt::format(R"(The slab is {:.2g} times as large as its finest element: check "mesh_size", and that "scaling", )"
                  R"("padding_size" and "thickness" are in one unit)",
                  extent / finest_size));
}

/// Markers at one place give the lattice edges of no length, and with them the slab a finest element of no size.
void require_lattice_lengths(const Mesh& mesh) {
  if (median_edge_length(mesh.detected, mesh.triangles) > 0) return;
  std::vector<Eigen::Index> degenerate;
  for (Eigen::Index row = 0; row < mesh.triangles.rows(); ++row) {
    const Eigen::MatrixXd corners = mesh.detected(mesh.triangles.row(row), Eigen::all);
    if (corners.row(0) == corners.row(1) || corners.row(1) == corners.row(2) || corners.row(2) == corners.row(0))
      degenerate.push_back(row);
  }
  const auto first = mesh.triangles.row(degenerate.at(0));
  throw std::runtime_error(fmt::format(
      "The lattice is degenerate: {} of its {} triangles have corners detected at one place, such as triangle {}, of "
      "the markers {}, {} and {} at ({:g}, {:g}), and its edges have no length to size the slab's elements by",
      degenerate.size(), mesh.triangles.rows(), degenerate[0], first(0), first(1), first(2), mesh.detected(first(0), 0),
      mesh.detected(first(0), 1)));
}

/// Says so where the threshold of refinement lies within the noise of the displacements at the median marker: it
/// is their noise, not the pull, that then sets where the slab is fine, and forces within that noise tell nothing.
std::string noise_notice(const BackgroundMesh& background, double scaling, double threshold, bool relative) {
  std::vector<double> errors;
  for (const double error : background.error)
    if (error > 0) errors.push_back(error);
  if (errors.empty()) return "";
  const double noise = median(errors), largest = background.displacement.maxCoeff();
  if (!(threshold * (relative ? largest : 1) < least_displacement_over_error * noise)) return "";
  return fmt::format(
      "The markers' displacements stand little above the noise of their places: the largest is {:.2g} px, and noise "
      "alone moves a marker by {:.2g} px as a rule. The slab is refined only where markers moved more than {:g} times "
      "their noise, and forces from displacements within it are noise",
      largest / scaling, noise / scaling, least_displacement_over_error);
}

SurfaceSizes surface_sizes(const State& state) {
  check_meshing_settings(state);
  if (state.mesh.triangles.size() == 0) throw std::runtime_error("There is no lattice to build a slab under");
  require_lattice_lengths(state.mesh);
  BackgroundMesh background = state.mesh.get_background_mesh(state.scaling, state.padding_size);
  Eigen::VectorXd sizes = state.propagate_sizing_field(background);
  require_resolvable(background, state.thickness, sizes.minCoeff());
  // Better now than after meshing, which could take minutes, and all the memory, for nothing. The top face's elements
  // are no wider than the slab is thick, so that a slab of well-shaped ones has at least 6 area / thickness² of them.
  require_memory_for(6 * geometry::signed_area(geometry::bounding_rectangle(background.vertices)) /
                         (state.thickness * state.thickness),
                     R"(raise "thickness" or lower "padding_size")", state.formulation);
  require_memory_for(expected_slab_tetrahedra(background.vertices, background.triangles, sizes, state.thickness,
                                              state.mmg_options.hgrad),
                     R"(raise "mesh_size" or "mesh_gradation")", state.formulation);
  std::string notice = noise_notice(background, state.scaling, state.displacement_threshold, state.relative_threshold);
  return {std::move(background), std::move(sizes), std::move(notice)};
}

/// From the surface's sizes at the top to the largest of them at the bottom.
Eigen::VectorXd volume_sizes(const SurfaceSizes& surface, const Eigen::MatrixXd& vertices) {
  const Eigen::ArrayXd above =
      interpolate_2d(surface.background.vertices, surface.background.triangles, surface.sizes, vertices.leftCols<2>());
  const Eigen::ArrayXd z = vertices.col(2);
  const Eigen::ArrayXd height = (z - z.minCoeff()) / (z.maxCoeff() - z.minCoeff());
  return (1 - height) * surface.sizes.maxCoeff() + height * above;
}

const MmgOptions& allow_range_of(const Eigen::VectorXd& sizes, MmgOptions& options) {
  options.hmin = sizes.minCoeff();
  options.hmax = sizes.maxCoeff();
  return options;
}

/// Starts the volume result afresh, since results computed on another mesh would not fit.
void replace_mesh(Mesh3d& analysis, geometry::TetMesh mesh, Mesh3d::Recipe recipe) {
  analysis.clear();
  analysis.V = std::move(mesh.vertices);
  analysis.F = std::move(mesh.boundary);
  analysis.T = std::move(mesh.tetrahedra);
  analysis.recipe = std::move(recipe);
}

bool is_planar_mesh(const Mesh3d& analysis) {
  return analysis.F.size() > 0 && analysis.V.col(2).maxCoeff() - analysis.V.col(2).minCoeff() <= 1e-6;
}

bool has_fitting_slab(const State& state) {
  const Mesh3d::Recipe& recipe = state.analysis.recipe;
  return state.analysis.T.size() > 0 && recipe.scaling == state.scaling && recipe.thickness == state.thickness;
}

bool has_fresh_extrusion(const State& state, const SurfaceSizes& surface) {
  const Eigen::MatrixXd& used = state.analysis.recipe.surface_sizes;
  return has_fitting_slab(state) && used.rows() == surface.sizes.size() && used == surface.table();
}

void analyse_gel(State& state) {
  state.analysis.init_nano_dots(state.mesh, state.padding_size, state.thickness, state.E, state.nu, state.scaling,
                                state.formulation);
}

/// Runs `meshing`, and names a failure of the mesher in it, and what to try.
template <class Meshing>
void naming_mesher_failures(Meshing&& meshing) {
  try {
    meshing();
  } catch (const geometry::MeshingFailed& error) {
    const std::string_view failure = building_slab.failure;
    throw std::runtime_error(fmt::format("{}{}: {}. Try {}", static_cast<char>(std::toupper(failure[0])),
                                         failure.substr(1), error.what(), building_slab.remedy));
  }
}

void mesh_and_analyse_gel(State& state) {
  Mesh3d earlier = std::exchange(state.analysis, {});
  try {
    naming_mesher_failures([&] { state.remesh_3d_adaptive(); });
    analyse_gel(state);
  } catch (...) {
    state.analysis = std::move(earlier);
    throw;
  }
}

}  // namespace

BackgroundMesh Mesh::get_background_mesh(double scale, double margin) const {
  // A made-up point has no displacement to grade by; its measured neighbours speak for the gap.
  const std::vector<int> measured = measured_vertices();
  const auto count = std::ssize(measured);
  BackgroundMesh background{
      Eigen::MatrixXd(count + 4, 2), {}, Eigen::VectorXd(count + 4), Eigen::VectorXd::Zero(count + 4)};
  background.vertices << scale * points(measured, Eigen::seqN(0, 2)),
      geometry::bounding_rectangle(scale * points, margin);
  background.triangles = delaunay_triangulation(background.vertices);
  background.displacement << scale * displacement()(measured, Eigen::all).rowwise().norm(), Eigen::Vector4d::Zero();
  const Eigen::VectorXd errors = displacement_errors(*this);
  background.error.head(count) = scale * errors(measured);
  return background;
}

void State::check_analysis_settings() const {
  if (image_from_pillars) {
    require_positive("scaling", scaling, numbers_as_written);
    check_pillars(eps, I, L, numbers_as_written);
  } else {
    check_meshing_settings(*this);
    check_gel(E, nu, formulation, numbers_as_written);
  }
}

Eigen::VectorXd State::propagate_sizing_field(const BackgroundMesh& background) const {
  const double default_size = scaling * median_edge_length(mesh.detected, mesh.triangles);
  const double threshold = displacement_threshold * (relative_threshold ? background.displacement.maxCoeff() : 1);
  Eigen::VectorXd sizes = Eigen::VectorXd::Constant(background.vertices.rows(), default_size);

  const std::vector<int> seeds = seed_vertices(background, threshold);
  sizes(seeds).setConstant(mesh_size * default_size);
  dijkstra_grading(background.vertices, background.triangles, sizes, mmg_options.hgrad, seeds);

  // Among the markers no element is larger than the lattice spacing; only the padding is coarser.
  const std::vector<int> inner = inner_vertices(background);
  sizes(inner) = sizes(inner).cwiseMin(default_size).eval();
  dijkstra_grading(background.vertices, background.triangles, sizes, mmg_options.hgrad, inner);
  return sizes;
}

void State::mesh_2d_adaptive() {
  const SurfaceSizes surface = surface_sizes(*this);
  // No element of the top face is wider than the slab is thick. An edge of its border more than twice as long has the
  // bottom edge of its wall inside its diametral sphere; TetGen 1.5's refinement then puts the point that splits it on
  // another edge of the box, and aborts where that point is a vertex already.
  const Eigen::VectorXd sizes = surface.sizes.cwiseMin(thickness);
  geometry::TriangleMesh top = remesh_adaptive_2d(surface.background.vertices, surface.background.triangles, sizes,
                                                  allow_range_of(sizes, mmg_options), formulation);
  replace_mesh(analysis, {std::move(top.vertices), Eigen::MatrixXi(0, 4), std::move(top.triangles)},
               {scaling, 0, surface.table()});
  analysis.notice = surface.notice;
}

void State::extrude_2d_mesh() {
  check_meshing_settings(*this);
  if (!is_planar_mesh(analysis)) mesh_2d_adaptive();
  std::string notice = std::move(analysis.notice);
  replace_mesh(analysis, extrude_mesh(analysis.V, analysis.F, -thickness),
               {analysis.recipe.scaling, thickness, analysis.recipe.surface_sizes});
  analysis.notice = std::move(notice);
}

void State::remesh_3d_adaptive() {
  const SurfaceSizes surface = surface_sizes(*this);
  if (!has_fresh_extrusion(*this, surface)) {
    mesh_2d_adaptive();
    extrude_2d_mesh();
  }
  const Eigen::VectorXd sizes = volume_sizes(surface, analysis.V);
  replace_mesh(analysis,
               remesh_adaptive_3d(analysis.V, analysis.T, sizes, allow_range_of(sizes, mmg_options), formulation),
               {scaling, thickness, {}});
  analysis.notice = surface.notice;
}

void State::build_slab() {
  check_gel(E, nu, formulation, numbers_as_written);
  const StepUnderWay step(building_slab);
  timed("Building the slab", [&] {
    naming_mesher_failures([&] {
      mesh_3d_volume();
      remesh_3d_adaptive();
    });
  });
}

void State::analyze_3d_mesh() {
  check_analysis_settings();
  if (!is_relaxed())
    throw std::runtime_error(
        "There is no relaxed lattice to analyse: its rest positions are not those that relaxation gives. Relax it "
        "first");
  // As a batch run judges a lattice before its analysis, then the sound lattice. The light around the markers is that
  // which detection measured, unless the scene was loaded or its markers edited.
  Refusals refusals(refusals_as_warnings);
  timed("Checking the lattice", [&] {
    require_measurable_markers(fmt::format("the lattice has {} markers", mesh.points.rows()));
    judge_places(refusals);
    refusals.judge([&] { require_undisplaced_rim(); });
    judge_sound_lattice(refusals);
  });
  static constexpr Step analysing{"the solver failed while analysing the gel",
                                  R"(a slightly different "mesh_size" or "thickness")"};
  const StepUnderWay step(has_fitting_slab(*this) || image_from_pillars ? analysing : building_slab);
  timed("Analysis", [&] {
    if (image_from_pillars) {
      analysis.init_pillars(mesh, eps, I, L, scaling);
    } else if (has_fitting_slab(*this)) {
      analyse_gel(*this);
    } else {
      mesh_and_analyse_gel(*this);
    }
  });
  keep_warnings("analysis", refusals.set_aside());
  phase_enumeration = 4;
}

}  // namespace florvane
