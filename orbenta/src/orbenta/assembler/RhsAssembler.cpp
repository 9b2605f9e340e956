/*
 * Integrates volume and boundary data of a problem against the bases and places the prescribed
 * values in the result. Volume data pass through `integrate`, boundary data through `at_time`, and
 * both through `ask`, which supplies zeros and checks the shape. `project` turns integrals into
 * coefficients with the mass matrix, while `set_bc` combines the Neumann integrals with the
 * Dirichlet fit. The problem states the negative of the body force, so loads take `assemble` with
 * a minus sign.
 */
#include "orbenta/assembler/RhsAssembler.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "orbenta/assembler/global_assemblers.hpp"

namespace orbenta {
namespace {

/// Runs `fill(values)` on zeros, since a problem leaves alone what it does not provide, and checks what comes back.
template <class Fill>
Eigen::MatrixXd ask(const Problem& problem, Eigen::Index n_points, int size, const Fill& fill) {
  Eigen::MatrixXd values = Eigen::MatrixXd::Zero(n_points, size);
  fill(values);
  if (values.rows() != n_points || values.cols() != size) {
    throw std::invalid_argument(fmt::format("[RhsAssembler] the problem {} gave {} x {} values in place of {} x {}",
                                            problem.name(), values.rows(), values.cols(), n_points, size));
  }
  return values;
}

}  // namespace

RhsAssembler::RhsAssembler(const Mesh& mesh, const FunctionSpace& space, int size, std::string formulation,
                           const Problem& problem)
    : mesh_(mesh), space_(space), size_(size), formulation_(std::move(formulation)), problem_(problem) {}

Eigen::VectorXd RhsAssembler::integrate(const VolumeData& data) const {
  return assemble_vector(
      {space_, size_}, [&](int, const ElementAssemblyValues& vals, Eigen::Ref<Eigen::MatrixXd> local) {
        const Eigen::MatrixXd f =
            ask(problem_, vals.da().size(), size_, [&](Eigen::MatrixXd& values) { data(vals.mapped_points, values); });
        for (int i = 0; i < std::ssize(vals.basis_data); ++i) {
          for (int c = 0; c < size_; ++c) {
            // Quadrature of data times basis. Unknowns are grouped by basis: with three
            // components, basis 2 and component 1 use local row 7.
            local(i * size_ + c, 0) = f.col(c).cwiseProduct(vals.basis_data[i].values).dot(vals.da());
          }
        }
      });
}

Eigen::VectorXd RhsAssembler::assemble(double t) const {
  if (problem_.is_rhs_zero()) return Eigen::VectorXd::Zero(space_.n_basis * size_);
  return integrate([&](const auto& points, auto& values) { problem_.rhs(formulation_, points, t, values); });
}

Eigen::VectorXd RhsAssembler::project(const VolumeData& data) const {
  Eigen::VectorXd integrals = integrate(data);
  // Only exact zeros take this way out, which saves the mass matrix and the solve. Tiny data are
  // still projected, and NaN goes on to `solve_projection`, which throws.
  if (integrals.isZero(0)) return integrals;
  SparseMatrix mass;
  MassMatrixAssembler::assemble(size_, space_, mass);
  return solve_projection(mass, integrals, "the initial data");
}

Eigen::VectorXd RhsAssembler::initial_solution() const {
  return project(std::bind_front(&Problem::initial_solution, &problem_));
}

Eigen::VectorXd RhsAssembler::initial_velocity() const {
  return project(std::bind_front(&Problem::initial_velocity, &problem_));
}

Eigen::VectorXd RhsAssembler::initial_acceleration() const {
  return project(std::bind_front(&Problem::initial_acceleration, &problem_));
}

BoundaryFunction RhsAssembler::at_time(BoundaryData data, double t) const {
  // The result captures `this` and so must not outlive the assembler. `data` picks the member
  // function, so values, velocities and accelerations share one path.
  return [this, data, t](const BoundaryPoints& at) {
    return ask(problem_, at.size(), size_, [&](Eigen::MatrixXd& values) { (problem_.*data)(at, t, values); });
  };
}

void RhsAssembler::set_bc(BoundaryData dirichlet, BoundaryData neumann, const BoundaryConditions& boundary,
                          Eigen::VectorXd& rhs, double t) const {
  const Unknowns unknowns{space_, size_};
  if (rhs.size() < unknowns.count()) throw std::invalid_argument("[RhsAssembler] the right-hand side is too short");

  Eigen::VectorXd tractions = integrate_neumann_data(mesh_, unknowns, boundary, at_time(neumann, t));
  // Clearing these entries keeps the sum below from touching prescribed unknowns, which matters if
  // the function returns before the fit.
  for (const int dof : boundary.boundary_nodes) tractions(dof) = 0;
  rhs.head(unknowns.count()) += tractions;

  if (boundary.local_boundary.empty()) return;
  const Eigen::VectorXd fitted = fit_dirichlet_data(mesh_, unknowns, boundary, problem_, at_time(dirichlet, t));
  // The fit returns a value for every unknown, but only the prescribed ones are taken over; the
  // others keep their loads.
  for (const int dof : boundary.boundary_nodes) rhs(dof) = fitted(dof);
}

void RhsAssembler::set_bc(const BoundaryConditions& boundary, Eigen::VectorXd& rhs, double t) const {
  set_bc(&Problem::bc, &Problem::neumann_bc, boundary, rhs, t);
}

void RhsAssembler::set_velocity_bc(const BoundaryConditions& boundary, Eigen::VectorXd& rhs, double t) const {
  set_bc(&Problem::velocity_bc, &Problem::neumann_velocity_bc, boundary, rhs, t);
}

void RhsAssembler::set_acceleration_bc(const BoundaryConditions& boundary, Eigen::VectorXd& rhs, double t) const {
  set_bc(&Problem::acceleration_bc, &Problem::neumann_acceleration_bc, boundary, rhs, t);
}

Eigen::VectorXd RhsAssembler::loads(const BoundaryConditions& boundary, double t) const {
  // No Dirichlet entry is cleared here, unlike in `set_bc`, so the work on prescribed
  // displacements counts too.
  return integrate_neumann_data(mesh_, {space_, size_}, boundary, at_time(&Problem::neumann_bc, t)) - assemble(t);
}

double RhsAssembler::compute_energy(const Coefficients& displacement, const BoundaryConditions& boundary,
                                    double t) const {
  return -loads(boundary, t).dot(displacement);
}

Eigen::VectorXd RhsAssembler::compute_energy_grad(const BoundaryConditions& boundary, const Eigen::VectorXd& final_rhs,
                                                  double t) const {
  // At t = 0.5 a static problem halves both the loads and the prescribed displacements in
  // `final_rhs`; a time-dependent one gets the factor 1.
  if (problem_.is_linear_in_time()) return final_rhs * (problem_.is_time_dependent() ? 1 : t);
  // `set_bc` adds to the body loads and then overwrites the Dirichlet entries, so the body loads
  // must be there first.
  Eigen::VectorXd rhs = -assemble(t);
  set_bc(boundary, rhs, t);
  return rhs;
}

}  // namespace orbenta
