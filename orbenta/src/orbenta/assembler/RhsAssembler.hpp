#pragma once

#include <Eigen/Core>
#include <functional>
#include <string>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/assembler/Problem.hpp"
#include "orbenta/assembler/boundary_data.hpp"

namespace orbenta {

/// Turns the data of a problem into vectors over the unknowns of a space. `t` is the time or the load factor.
///
/// The mesh, the bases and the problem must outlive it. The problem's functions receive zeros of the right shape;
/// one that leaves another shape causes `std::invalid_argument`. Those over the volume run on several threads at once.
class RhsAssembler {
 public:
  /// `size` counts the components per node.
  RhsAssembler(const Mesh& mesh, const FunctionSpace& space, int size, std::string formulation, const Problem& problem);

  const FunctionSpace& space() const { return space_; }
  int size() const { return size_; }
  const std::string& formulation() const { return formulation_; }

  /// The integrals of the problem's `rhs` against the bases. The load vector is their negative.
  Eigen::VectorXd assemble(double t) const;

  /// The coefficients of the L2 projection of the problem's initial data.
  Eigen::VectorXd initial_solution() const;
  Eigen::VectorXd initial_velocity() const;
  Eigen::VectorXd initial_acceleration() const;

  /// Overwrites the Dirichlet entries of `rhs` with the prescribed values and adds the Neumann loads to the others.
  ///
  /// Each component is fitted by least squares to samples of the sides that prescribe it, so that any basis can carry
  /// the data. Data that lie all below 1e-8 become exactly zero, and non-finite ones throw `std::runtime_error`.
  /// `rhs` may have further entries at its end, which stay as they are.
  void set_bc(const BoundaryConditions& boundary, Eigen::VectorXd& rhs, double t) const;
  void set_velocity_bc(const BoundaryConditions& boundary, Eigen::VectorXd& rhs, double t) const;
  void set_acceleration_bc(const BoundaryConditions& boundary, Eigen::VectorXd& rhs, double t) const;

  /// The body and Neumann loads on all unknowns, the Dirichlet ones included.
  Eigen::VectorXd loads(const BoundaryConditions& boundary, double t) const;

  /// The potential energy of the loads: minus their work along `displacement`.
  double compute_energy(const Coefficients& displacement, const BoundaryConditions& boundary, double t) const;

  /// The right-hand side at `t` with its Dirichlet values, given `final_rhs`, the one at t = 1. A problem that is
  /// linear in time scales `final_rhs`, or keeps it if it is also time-dependent; any other is assembled anew.
  Eigen::VectorXd compute_energy_grad(const BoundaryConditions& boundary, const Eigen::VectorXd& final_rhs,
                                      double t) const;

 private:
  using VolumeData = std::function<void(const Problem::Points&, Problem::Values&)>;
  using BoundaryData = void (Problem::*)(const BoundaryPoints&, double t, Problem::Values&) const;

  Eigen::VectorXd integrate(const VolumeData& data) const;
  Eigen::VectorXd project(const VolumeData& data) const;
  BoundaryFunction at_time(BoundaryData data, double t) const;
  void set_bc(BoundaryData dirichlet, BoundaryData neumann, const BoundaryConditions& boundary, Eigen::VectorXd& rhs,
              double t) const;

  const Mesh& mesh_;
  FunctionSpace space_;
  int size_;
  std::string formulation_;
  const Problem& problem_;
};

}  // namespace orbenta
