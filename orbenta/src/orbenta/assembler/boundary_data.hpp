#pragma once

#include <Eigen/Core>
#include <functional>
#include <span>
#include <string>

#include "orbenta/assembler/Problem.hpp"
#include "orbenta/assembler/element_loop.hpp"

namespace orbenta {

/// A view of where a problem's boundary data apply, as `Problem::setup_bc` found it.
struct BoundaryConditions {
  std::span<const LocalBoundary> local_boundary;  ///< the sides with Dirichlet data
  std::span<const int> boundary_nodes;            ///< the Dirichlet unknowns
  int resolution;  ///< Dirichlet samples along an edge, and the order of the Neumann quadrature
  std::span<const LocalBoundary> local_neumann_boundary;
};

/// Gives one row per point and one column per component.
using BoundaryFunction = std::function<Eigen::MatrixXd(const BoundaryPoints&)>;

/// The coefficients that reproduce `function` best at samples of the Dirichlet sides; zero at the other unknowns.
/// Each component is fitted only to the sides on which `problem` prescribes it.
Eigen::VectorXd fit_dirichlet_data(const Mesh& mesh, const Unknowns& unknowns, const BoundaryConditions& boundary,
                                   const Problem& problem, const BoundaryFunction& function);

/// The integrals of `function` against the bases over the Neumann sides.
Eigen::VectorXd integrate_neumann_data(const Mesh& mesh, const Unknowns& unknowns, const BoundaryConditions& boundary,
                                       const BoundaryFunction& function);

/// Solves `gram` x = b for a matrix of inner products of bases. Rows without entries give zero.
/// Throws `SolveError`, naming `what` is being fitted, when that fails.
Eigen::VectorXd solve_projection(const SparseMatrix& gram, const Eigen::VectorXd& b, const std::string& what);

}  // namespace orbenta
