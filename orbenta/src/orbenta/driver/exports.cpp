/*
 * Writes the solution to whichever files the export settings name. export_data checks that the
 * solution fits the space, then hands each non-empty path to its writer: plain text for
 * coefficients and nodes, save_vtu for the sampled fields, save_wire for edges or isolines. The
 * samples and the fields must use the same boundary_only flag, since row i of a field belongs to
 * point i.
 */
#include <fmt/core.h>

#include <sstream>

#include "geometry/Segments.hpp"
#include "orbenta/driver/ElementSamples.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/driver/save_text.hpp"
#include "orbenta/mesh/VTUWriter.hpp"
#include "orbenta/mesh/edge_sets.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;

constexpr int n_isolines = 20;
constexpr double same_point = 1e-14;

/// Viewers want vectors in space, so planar ones get z = 0. Scalars stay as they are.
MatrixXd in_space(MatrixXd rows) {
  if (rows.cols() == 2) rows.conservativeResizeLike(MatrixXd::Zero(rows.rows(), 3));
  return rows;
}

// Needs a vector-valued solution, which save_vtu checks before the call.
void add_stress_fields(const State& state, bool boundary_only, VTUWriter& writer) {
  writer.add_field("scalar_value", state.compute_scalar_value(state.sol, boundary_only));
  const MatrixXd tensors = state.compute_tensor_value(state.sol, boundary_only);
  const int dimension = state.mesh->dimension();
  for (int i = 0; i < dimension; ++i) {
    for (int j = 0; j < dimension; ++j) {
      // Each row holds a tensor column by column: in a volume tensor_value_12 has i = 0 and j = 1,
      // so it is column 3.
      writer.add_field(fmt::format("tensor_value_{}{}", i + 1, j + 1), tensors.col(j * dimension + i));
    }
  }
  if (!state.setting<bool>("use_spline")) {
    writer.add_field("scalar_value_avg", state.average_grad_based_function(state.sol, boundary_only));
  }
}

// Row i is the position of node i. A node shared by several elements is written again by each, and
// one that no basis refers to stays at the origin.
MatrixXd node_positions(const FunctionSpace& space, int dimension) {
  MatrixXd positions = MatrixXd::Zero(space.n_basis, dimension);
  for (const ElementBases& element : space.bases) {
    for (const Basis& basis : element.bases) {
      for (const Local2Global& node : basis.local_to_global) positions.row(node.index) = node.node;
    }
  }
  return positions;
}

/// In aligned columns, with every digit of every number.
std::string table(const MatrixXd& numbers) {
  std::ostringstream text;
  // Keeps the decimal point a point, whatever the global locale is.
  text.imbue(std::locale::classic());
  text.precision(100);
  text << numbers;
  return std::move(text).str();
}

}  // namespace

void State::save_vtu(const std::string& path) const {
  const bool boundary_only = export_setting<bool>("vis_boundary_only");
  const ElementSamples samples(*this, boundary_only);
  const MatrixXd points = samples.points();
  const MatrixXd solution = interpolate_function(sol, boundary_only);

  VTUWriter writer;
  writer.add_field("solution", in_space(solution));
  if (is_mixed()) writer.add_field("pressure", interpolate_function(1, pressure_bases, pressure, boundary_only));
  writer.add_field("discr", samples.evaluate(1, [&](int element, const MatrixXd& reference) {
    return MatrixXd::Constant(reference.rows(), 1, disc_orders(element));
  }));
  if (problem->has_exact_sol()) {
    MatrixXd exact;
    problem->exact(points, exact);
    writer.add_field("exact", in_space(exact));
    // Uses the solution as interpolated, not the copy padded by in_space, so that its columns
    // match those of exact.
    writer.add_field("error", (solution - exact).rowwise().norm());
  }
  if (solution.cols() > 1) add_stress_fields(*this, boundary_only, writer);
  require_written(writer.write_tet_mesh(path, points, samples.cells()), path);
}

void State::save_wire(const std::string& path, bool isolines) const {
  const ElementSamples samples(*this, false);
  const MatrixXd solution = in_space(interpolate_function(sol, false));
  MatrixXd points = in_space(samples.points());
  // A vector solution displaces the points. A scalar one becomes their height, but only for
  // isolines, so a scalar wire mesh keeps its shape. in_space has already given planar points the
  // third column this needs.
  if (solution.cols() > 1) {
    points += solution;
  } else if (isolines) {
    points.col(2) += solution;
  }

  // For a vector solution the isolines follow its first component.
  const geometry::Segments lines =
      isolines ? geometry::isolines(points, samples.simplex_faces(), solution.col(0), n_isolines)
               : geometry::Segments{points, samples.edges()};
  // Merges points that coincide within same_point, so that lines meeting there share one point.
  const geometry::Segments wire = geometry::weld(lines, same_point);
  save_edges(path, wire.points, wire.edges);
}

void State::export_data() const {
  check_field(sol, space().n_basis, solution_size());
  const auto write = [&](const char* key, const auto& writer) {
    // An empty path means that this output is not wanted.
    if (const auto path = export_setting<std::string>(key); !path.empty()) writer(path);
  };
  write("solution", [&](const std::string& path) { save_text(path, table(sol) + '\n'); });
  write("vis_mesh", [&](const std::string& path) { save_vtu(path); });
  write("wire_mesh", [&](const std::string& path) { save_wire(path, false); });
  write("iso_mesh", [&](const std::string& path) { save_wire(path, true); });
  write("nodes", [&](const std::string& path) { save_text(path, table(node_positions(space(), mesh->dimension()))); });
}

}  // namespace orbenta
