#pragma once

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/basis/LocalBoundary.hpp"

namespace orbenta {

class Mesh;

/// Points on the boundary of a mesh, one per row.
struct BoundaryPoints {
  const Mesh& mesh;
  const Eigen::VectorXi& global_ids;  ///< the edge (planar mesh) or face (volume mesh) under each point
  const Eigen::MatrixXd& uv;          ///< each point's weights of that primitive's corners
  const Eigen::MatrixXd& points;      ///< physical coordinates

  int size() const { return static_cast<int>(points.rows()); }
  int boundary_id(int i) const;
};

/// What a run solves: the loads, the boundary and initial data, and the solution where it is known.
///
/// Points are rows of two or three coordinates. An operation resizes `values` to one row per point and one column per
/// component of the solution; one that a problem does not provide leaves `values` as it is. `t` is the time, or the
/// load factor of a static run. The const operations may be called from many threads at once.
class Problem {
 public:
  using Points = Eigen::MatrixXd;
  using Values = Eigen::MatrixXd;

  explicit Problem(std::string name) : problem_name(std::move(name)) {}
  virtual ~Problem() = default;

  const std::string& name() const { return problem_name; }

  /// Reads the problem's own settings. A run calls it twice; unknown keys are ignored and absent ones change nothing.
  virtual void set_parameters(const nlohmann::json& /*params*/) {}

  /// Shows the problem the mesh of the run, before `setup_bc`.
  virtual void init(const Mesh& /*mesh*/) {}

  /// One unknown per node, rather than one per node and coordinate.
  virtual bool is_scalar() const = 0;
  /// The data are proportional to `t`, or constant in a time-dependent run, so need evaluating only once.
  virtual bool is_linear_in_time() const { return true; }
  virtual bool is_time_dependent() const { return false; }

  /// The formulation's operator applied to the solution, +Δu or +div σ: the negative of the body force.
  virtual void rhs(const std::string& formulation, const Points& points, double t, Values& values) const = 0;
  virtual bool is_rhs_zero() const = 0;

  /// Dirichlet data.
  virtual void bc(const BoundaryPoints& at, double t, Values& values) const = 0;
  virtual void velocity_bc(const BoundaryPoints& /*at*/, double /*t*/, Values& /*values*/) const {}
  virtual void acceleration_bc(const BoundaryPoints& /*at*/, double /*t*/, Values& /*values*/) const {}

  /// Neumann data: the flux, or the traction.
  virtual void neumann_bc(const BoundaryPoints& /*at*/, double /*t*/, Values& /*values*/) const {}
  virtual void neumann_velocity_bc(const BoundaryPoints& /*at*/, double /*t*/, Values& /*values*/) const {}
  virtual void neumann_acceleration_bc(const BoundaryPoints& /*at*/, double /*t*/, Values& /*values*/) const {}

  /// Whether a Dirichlet boundary prescribes a component. Who says no must also deny `all_dimentions_dirichelt`.
  virtual bool is_dimention_dirichet(int /*boundary_id*/, int /*component*/) const { return true; }
  virtual bool all_dimentions_dirichelt() const { return true; }

  virtual void initial_solution(const Points& /*points*/, Values& /*values*/) const {}
  virtual void initial_velocity(const Points& /*points*/, Values& /*values*/) const {}
  virtual void initial_acceleration(const Points& /*points*/, Values& /*values*/) const {}

  virtual bool has_exact_sol() const = 0;
  virtual void exact(const Points& /*points*/, Values& /*values*/) const {}
  /// Column c·d + k holds the derivative of component c along coordinate k of d.
  virtual void exact_grad(const Points& /*points*/, Values& /*values*/) const {}

  /// Sorts the primitives of `local_boundary` by their boundary ids. Those with Dirichlet data stay in it, those with
  /// Neumann data go to `local_neumann_boundary`, and those with an id below 1 have neither.
  /// `boundary_nodes` gets the prescribed unknowns, ascending; component c of node g is unknown size·g + c.
  void setup_bc(const Mesh& mesh, const std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                std::vector<int>& boundary_nodes, std::vector<LocalBoundary>& local_neumann_boundary) const;

 protected:
  std::vector<int> dirichlet_ids;  ///< empty means all
  std::vector<int> neumann_ids;

 private:
  std::vector<int> dirichlet_dofs(const Mesh& mesh, const std::vector<ElementBases>& bases,
                                  const std::vector<LocalBoundary>& dirichlet_boundary) const;

  std::string problem_name;
};

}  // namespace orbenta
