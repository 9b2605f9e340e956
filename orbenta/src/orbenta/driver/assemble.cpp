/*
 * Turns the problem and the bases into a linear system: `assemble_rhs` makes the right-hand side,
 * `assemble_stiffness_mat` the matrix and, for a run in time, the mass matrix. `assemble_rhs` has
 * to come first, because it hands the current parameters to the problem and discards the whole
 * previous system, matrices included. Both put the solution's unknowns before those of the
 * pressure, so the blocks of the matrix line up with the parts of `rhs`.
 */
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/utils/Stopwatch.hpp"
#include "orbenta/utils/read_matrix.hpp"

namespace orbenta {
namespace {

/// The Neumann data of this formulation load its auxiliary field, not its solution.
constexpr std::string_view bilaplacian = "Bilaplacian";

Eigen::VectorXd read_column(const std::string& path) {
  Eigen::MatrixXd matrix;
  if (!read_matrix(path, matrix) || matrix.cols() != 1) {
    throw std::runtime_error("The \"rhs_path\" file must hold one number per line: " + path);
  }
  return matrix;
}

/// [A B; Bᵀ P]
void join_blocks(const SparseMatrix& A, const SparseMatrix& B, const SparseMatrix& P, SparseMatrix& joined) {
  const SparseMatrix B_transposed = B.transpose();
  const Eigen::Index n = A.rows();
  joined.resize(n + P.rows(), n + P.rows());
  joined.reserve(A.nonZeros() + 2 * B.nonZeros() + P.nonZeros());
  // `insertBack` needs ascending rows within a column, so each joined column takes its upper block
  // first and then the lower one, shifted by n. If A is 6×6 and P is 2×2, entry (1, 0) of P lands
  // at (7, 6).
  const auto append_columns = [&](const SparseMatrix& upper, const SparseMatrix& lower, Eigen::Index first) {
    for (Eigen::Index j = 0; j < upper.cols(); ++j) {
      joined.startVec(first + j);
      for (SparseMatrix::InnerIterator it(upper, j); it; ++it) joined.insertBack(it.row(), first + j) = it.value();
      for (SparseMatrix::InnerIterator it(lower, j); it; ++it) joined.insertBack(n + it.row(), first + j) = it.value();
    }
  };
  append_columns(A, B_transposed, 0);
  append_columns(B, P, n);
  joined.finalize();
}

}  // namespace

void State::assemble_rhs() {
  discard_system();
  complete_problem_parameters();
  const Stopwatch stopwatch;
  logger().info("Assigning rhs...");

  Eigen::VectorXd load = body_load();
  BoundaryConditions boundary = boundary_conditions();
  if (formulation() == bilaplacian) boundary.local_neumann_boundary = {};
  // `set_bc` puts the prescribed values in place of load entries, so the body force must already
  // be there.
  rhs_assembler().set_bc(boundary, load, 1);

  const Eigen::VectorXd on_pressure = pressure_load();
  rhs.resize(load.size() + on_pressure.size());
  rhs << load, on_pressure;
  assigning_rhs_time = stopwatch.log_took();
}

// Throws if, say, the bases were numbered with 1 unknown per node and the problem now has 3.
// Without bases there is nothing to compare, and the check is skipped.
void State::complete_problem_parameters() {
  const auto [low, high] = loaded_mesh().bounding_box();
  const RowVectorNd centre = low + (high - low) / 2;
  nlohmann::json params = args.at("problem_params");
  params["formulation"] = formulation();
  params["bbox_center"] = std::vector(centre.begin(), centre.end());
  problem->set_parameters(params);

  // These settings, or a second `init`, may have turned a vector problem into a scalar one or the reverse.
  if (!bases.empty() && solution_size() != unknowns_per_node_) {
    throw std::invalid_argument(fmt::format("[State] the bases number {} unknowns per node, but \"{}\" with {} has {}",
                                            unknowns_per_node_, problem->name(), params["formulation"].dump(),
                                            solution_size()));
  }
}

Eigen::VectorXd State::body_load() const {
  const auto path = setting<std::string>("rhs_path");
  // Values preset by the caller win over the file; the problem's own force is used only when
  // neither is given.
  if (path.empty() && preset_rhs.size() == 0) return -rhs_assembler().assemble(1);

  logger().debug("Loading rhs...");
  const Eigen::VectorXd force = preset_rhs.size() > 0 ? preset_rhs : read_column(path);
  SparseMatrix mass_matrix;
  AssemblerUtils::instance().assemble_mass_matrix(formulation(), mesh->is_volume(), space(), mass_matrix);
  if (force.size() != mass_matrix.cols() || force.size() != n_bases * solution_size()) {
    throw std::invalid_argument(fmt::format("[State] \"rhs_path\" gives {} values for the {} unknowns of \"{}\"",
                                            force.size(), n_bases * solution_size(), formulation()));
  }
  logger().debug("done!");
  // The given force is nodal, and the mass matrix turns it into integrals against the basis
  // functions. On 100 nodes with 3 components it must have 300 entries.
  return mass_matrix * force;
}

Eigen::VectorXd State::pressure_load() const {
  Eigen::VectorXd load = Eigen::VectorXd::Zero(n_pressure_bases);
  if (formulation() == bilaplacian && !local_neumann_boundary.empty()) {
    // The empty lists of sides and nodes leave `set_bc` no values to prescribe, so only the
    // Neumann sides contribute, numbered by pressure nodes.
    const BoundaryConditions neumann_only = {{}, {}, setting<int>("n_boundary_samples"), local_neumann_boundary};
    RhsAssembler(*mesh, pressure_space(), solution_size(), formulation(), *problem).set_bc(neumann_only, load, 1);
  }
  return load;
}

void State::assemble_stiffness_mat() {
  // `rhs` belongs to the system being built and must survive, so only the matrix and the solution
  // are dropped.
  stiffness.resize(0, 0);
  discard_solution();
  const Stopwatch stopwatch;
  logger().info("Assembling stiffness mat...");

  const AssemblerUtils& assembler = AssemblerUtils::instance();
  const std::string name = formulation();
  if (is_mixed()) {
    SparseMatrix main_block, coupling, pressure_block;
    assembler.assemble_problem(name, space(), main_block);
    assembler.assemble_mixed_problem(name, pressure_space(), space(), coupling);
    assembler.assemble_pressure_problem(name, pressure_space(), pressure_block);
    join_blocks(main_block, coupling, pressure_block, stiffness);
  } else {
    assembler.assemble_problem(name, space(), stiffness);
  }
  if (problem->is_time_dependent()) {
    assembler.assemble_mass_matrix(name, mesh->is_volume(), space(), mass);
    // The pressure unknowns get empty rows and columns, which brings `mass` to the size of the
    // joined matrix; without pressure bases nothing changes.
    mass.conservativeResize(mass.rows() + n_pressure_bases, mass.cols() + n_pressure_bases);
  }
  assembling_stiffness_mat_time = stopwatch.log_took();

  nn_zero = stiffness.nonZeros();
  num_dofs = stiffness.rows();
  // `num_dofs` has 64 bits, so 100,000 unknowns give 10,000,000,000 without overflow.
  mat_size = num_dofs * stiffness.cols();
  logger().info("sparsity: {}/{}", nn_zero, mat_size);
}

}  // namespace orbenta
