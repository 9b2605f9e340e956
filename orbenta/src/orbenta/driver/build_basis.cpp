/*
 * Builds the finite element spaces of a loaded mesh and measures its edges. build_basis gives each
 * element the order discr_order, lets p_refinement raise it, then has build_spaces fill the
 * geometry, solution and pressure bases; the flipped count, the boundary conditions and the curved
 * edge lengths are derived from these. build_polygonal_basis is a separate step that reads those
 * bases and poly_edge_to_data, so it has to come after build_basis. Results are passed on through
 * members of State.
 */
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/basis/lagrange_space.hpp"
#include "orbenta/basis/spline_space.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/polytope/PolygonalBasis2d.hpp"
#include "orbenta/polytope/PolygonalBasis3d.hpp"
#include "orbenta/quadrature/EdgeSampler.hpp"
#include "orbenta/utils/Stopwatch.hpp"

namespace orbenta {
namespace {

constexpr int samples_per_curved_edge = 10;

Eigen::VectorXd straight_edge_lengths(const Mesh& mesh) {
  const auto [from, to] = mesh.get_edges();
  return (from - to).rowwise().norm();
}

/// The edges of each element in turn, followed through its geometric map.
Eigen::VectorXd curved_edge_lengths(const Mesh& mesh, std::span<const ElementBases> gbases, int n_samples) {
  Eigen::MatrixXd on_simplex, on_cube, points;
  (mesh.is_volume() ? EdgeSampler::sample_3d_simplex : EdgeSampler::sample_2d_simplex)(n_samples, on_simplex);
  (mesh.is_volume() ? EdgeSampler::sample_3d_cube : EdgeSampler::sample_2d_cube)(n_samples, on_cube);

  // An edge shared by two elements is measured once from each, so it weighs double in the average.
  // Polytopes contribute no lengths.
  std::vector<double> lengths;
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (mesh.is_polytope(e)) continue;
    gbases[e].eval_geom_mapping(mesh.is_simplex(e) ? on_simplex : on_cube, points);
    // The samples of one edge fill n_samples consecutive rows. With 10 samples a triangle gives 30
    // rows, hence three lengths, each the sum of 9 chords and so never longer than the true curve.
    // At least 2 samples are needed to measure anything.
    for (Eigen::Index first = 0; first < points.rows(); first += n_samples) {
      const auto steps = points.middleRows(first + 1, n_samples - 1) - points.middleRows(first, n_samples - 1);
      lengths.push_back(steps.rowwise().norm().sum());
    }
  }
  return Eigen::Map<Eigen::VectorXd>(lengths.data(), std::ssize(lengths));
}

}  // namespace

void State::build_basis() {
  discard_bases();
  // p_refinement sets these only when use_p_ref is on, so values from an earlier run must not
  // linger.
  sigma_max = sigma_min = sigma_avg = 0;
  AssemblerUtils::instance().set_parameters(build_json_params());
  problem->init(*mesh);

  logger().info("Building {} basis...", iso_parametric() ? "isoparametric" : "not isoparametric");
  const Stopwatch stopwatch;
  // p_refinement only ever raises these entries, so they must hold the base order before it runs.
  disc_orders.setConstant(mesh->n_elements(), setting<int>("discr_order"));
  if (setting<bool>("use_p_ref")) p_refinement();
  try {
    build_spaces();
    // Taken before the flipped count and the boundary setup, so the time covers p-refinement and
    // the spaces alone.
    building_basis_time = stopwatch.seconds();
    n_flipped = 0;
    if (setting<bool>("count_flipped_els")) count_flipped_elements();
    unknowns_per_node_ = solution_size();
    problem->setup_bc(*mesh, bases, local_boundary, boundary_nodes, local_neumann_boundary);
  } catch (...) {
    discard_bases();  // or a later step would solve without boundary conditions
    throw;
  }
  compute_mesh_size(samples_per_curved_edge);

  logger().info(" took {}s", building_basis_time);
  logger().info("flipped elements {}", n_flipped);
  logger().info("h: {}", mesh_size);
  logger().info("n bases: {}", n_bases);
  logger().info("n pressure bases: {}", n_pressure_bases);
}

void State::build_spaces() {
  const int quadrature_order = setting<int>("quadrature_order");
  const bool use_spline = setting<bool>("use_spline");
  const bool polytopes = has_polytopes();
  // Tested before any space is built. build_basis catches the exception, discards the bases and
  // passes it on.
  if (polytopes && is_mixed()) {
    throw std::invalid_argument(
        fmt::format("[State] \"{}\" needs pressure bases, which polygons and polyhedra do not have", formulation()));
  }

  const auto everywhere = [&](int order) { return Eigen::VectorXi::Constant(mesh->n_elements(), order); };
  const auto lagrange = [&](const Eigen::VectorXi& orders, std::vector<ElementBases>& out, InterfaceMap& interfaces) {
    return build_lagrange_space(*mesh, quadrature_order, orders, polytopes, out, local_boundary, interfaces);
  };
  // Takes the interfaces of the geometry and pressure spaces, so that poly_edge_to_data describes
  // the solution space alone.
  InterfaceMap unused;
  // Isoparametric elements use the solution bases as their geometry. Otherwise the geometry gets
  // its own bases: at the element orders with splines, at the order of the mesh without.
  if (!iso_parametric()) lagrange(use_spline ? disc_orders : everywhere(mesh->geometric_order()), geom_bases, unused);
  n_bases = use_spline ? build_spline_space(*mesh, quadrature_order, bases, local_boundary, poly_edge_to_data)
                       : lagrange(disc_orders, bases, poly_edge_to_data);
  if (is_mixed()) n_pressure_bases = lagrange(everywhere(setting<int>("pressure_discr_order")), pressure_bases, unused);
}

void State::count_flipped_elements() {
  logger().info("Counting flipped elements...");
  const auto gbases = space().gbases;
  for (int e = 0; e < mesh->n_elements(); ++e) {
    // The count only grows here, so build_basis zeroes it first.
    if (!mesh->is_polytope(e) && !ElementAssemblyValues::is_geom_mapping_positive(gbases[e])) ++n_flipped;
  }
  logger().info(" done");
}

// mesh_size is the longest edge, not the mean: lengths 0.1, 0.2 and 0.6 give a minimum of 0.1, a
// mesh_size of 0.6 and an average of 0.3.
void State::compute_mesh_size(int n_samples) {
  const Eigen::VectorXd lengths = setting<bool>("curved_mesh_size")
                                      ? curved_edge_lengths(*mesh, space().gbases, n_samples)
                                      : straight_edge_lengths(*mesh);
  // Eigen's minCoeff and maxCoeff need at least one entry, and the curved lengths of a mesh made
  // only of polytopes are empty.
  const bool any = lengths.size() > 0;
  min_edge_length = any ? lengths.minCoeff() : 0;
  mesh_size = any ? lengths.maxCoeff() : 0;
  average_edge_length = any ? lengths.mean() : 0;
  logger().info("hmin: {}", min_edge_length);
  logger().info("hmax: {}", mesh_size);
  logger().info("havg: {}", average_edge_length);
}

void State::build_polygonal_basis() {
  discard_system();
  const Stopwatch stopwatch;
  logger().info("Computing polygonal basis...");

  // n_nodes is fixed when the lambda is created, before the builder receives bases by reference.
  const auto build = [&, n_nodes = space().n_basis](auto builder, const auto& typed_mesh, auto& outlines) {
    builder.build_bases(formulation(), setting<int>("n_harmonic_samples"), typed_mesh, n_nodes,
                        setting<int>("quadrature_order"), setting<int>("integral_constraints"), bases,
                        iso_parametric() ? bases : geom_bases, poly_edge_to_data, outlines);
  };
  if (mesh->is_volume()) {
    build(PolygonalBasis3d(), static_cast<const Mesh3D&>(*mesh), polys_3d);
  } else {
    build(PolygonalBasis2d(), static_cast<const Mesh2D&>(*mesh), polys);
  }
  computing_poly_basis_time = stopwatch.log_took();
}

}  // namespace orbenta
