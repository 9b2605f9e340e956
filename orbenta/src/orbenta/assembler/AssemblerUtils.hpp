#pragma once

#include <Eigen/Core>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/autodiff/point_scalars.hpp"
#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/formulation/LocalAssembler.hpp"
#include "orbenta/solver/SparseMatrix.hpp"

namespace orbenta {

/// The registry that turns the name of a formulation into work.
///
/// The names are "Laplacian", "Helmholtz", "Bilaplacian", "LinearElasticity", "HookeLinearElasticity", "SaintVenant",
/// "NeoHookean", "Ogden", "Stokes" and "IncompressibleLinearElasticity". Where a comment names a fallback, a name that
/// is unknown or lacks the operation logs a warning and runs the fallback.
/// Any number of threads may call the const operations, but none while `set_parameters` runs.
class AssemblerUtils {
 public:
  /// The registry of the process.
  static AssemblerUtils& instance();

  /// Hands the same object to every formulation. It holds "size", the dimension of the mesh, and the material:
  /// "young" or "E" with "nu", or else "lambda" and "mu"; "elasticity_tensor"; "alphas", "mus", "Ds"; "k"; "viscosity".
  /// Throws when a value is missing or unfit, whichever formulation it is for.
  void set_parameters(const nlohmann::json& params);

  /// The assemblers keep nothing between calls, so there is nothing to clear.
  void clear_cache() {}

  bool is_scalar(const std::string& name) const;
  bool is_tensor(const std::string& name) const;
  bool is_solution_displacement(const std::string& name) const;

  /// The solids whose material can be given by Young's modulus and Poisson's ratio, or Lamé's parameters, alone.
  std::vector<std::string> isotropic_materials() const;

  /// Whether a pressure or auxiliary field stands beside the main one.
  bool is_mixed(const std::string& name) const;

  /// False for the hyperelastic materials alone. Their `compute_tensor_value` is the first Piola-Kirchhoff stress.
  bool is_linear(const std::string& name) const;

  /// The stiffness matrix, or the main block of a mixed formulation. A hyperelastic material leaves `stiffness` as it
  /// is. Falls back to "Laplacian".
  void assemble_problem(const std::string& name, const FunctionSpace& space, SparseMatrix& stiffness) const;

  /// Has one component per node for a scalar formulation and one per coordinate for any other name.
  void assemble_mass_matrix(const std::string& name, bool is_volume, const FunctionSpace& space,
                            SparseMatrix& mass) const;

  /// The coupling block: a row per unknown of the main space `phi`, a column per node of the pressure space `psi`.
  /// Falls back to "Stokes".
  void assemble_mixed_problem(const std::string& name, const FunctionSpace& psi, const FunctionSpace& phi,
                              SparseMatrix& coupling) const;

  /// The square block of the pressure space. Falls back to "Stokes".
  void assemble_pressure_problem(const std::string& name, const FunctionSpace& psi, SparseMatrix& block) const;

  /// The stored energy of a hyperelastic material, and its derivatives by the displacement. Inverted elements may give
  /// non-finite results. For any other name the energy is 0 and the outputs stay as they are.
  double assemble_energy(const std::string& name, const FunctionSpace& space, const Coefficients& displacement) const;
  void assemble_energy_gradient(const std::string& name, const FunctionSpace& space, const Coefficients& displacement,
                                Eigen::VectorXd& gradient) const;
  void assemble_energy_hessian(const std::string& name, const FunctionSpace& space, const Coefficients& displacement,
                               SparseMatrix& hessian) const;

  /// One value per reference point `local_pts` of an element: the von Mises stress, or the speed for "Stokes".
  /// A scalar formulation leaves `result` as it is. Falls back to "LinearElasticity".
  void compute_scalar_value(const std::string& name, const ElementBases& bs, const ElementBases& gbs,
                            const Eigen::MatrixXd& local_pts, const Coefficients& fun, Eigen::MatrixXd& result) const;

  /// The same with the stress, column by column in size² columns. "Stokes" gives the velocity, in `size` columns.
  void compute_tensor_value(const std::string& name, const ElementBases& bs, const ElementBases& gbs,
                            const Eigen::MatrixXd& local_pts, const Coefficients& fun, Eigen::MatrixXd& result) const;

  /// The differential operator applied to `u` at one point: Δu or the divergence of the stress, which is minus the
  /// load that has `u` as its solution. Empty for "Ogden", and when `u` lacks components. Falls back to "Laplacian".
  PointVector<double> compute_rhs(const std::string& name, const PointVector<PointScalar2>& u) const;

  /// The block of the bilinear form between two entries of `vals.basis_data`, of which it reads `values` and
  /// `physical_gradients`. Falls back to "Laplacian".
  LocalBlock local_assemble(const std::string& name, const ElementAssemblyValues& vals, int i, int j,
                            const Eigen::VectorXd& da) const;

  /// The fundamental solution at distance `r`, in a vector of one entry. Falls back to "Laplacian".
  PointVector<PointScalar1> kernel(const std::string& name, int dim, const PointScalar1& r) const;

  /// The same for many distances: the name is looked up once.
  const FundamentalSolution& fundamental_solution(const std::string& name) const;

 private:
  enum class Field { scalar, displacement, velocity };
  /// Whether "E" and "nu", or "lambda" and "mu", can be all of the material.
  enum class Moduli { other, isotropic };

  struct Formulation {
    std::string name;
    Field field;
    Moduli moduli;
    std::shared_ptr<LocalAssembler> main;
    std::shared_ptr<MixedLocalAssembler> coupling = nullptr;
    std::shared_ptr<LinearLocalAssembler> pressure = nullptr;
  };

  AssemblerUtils();

  /// Null for an unknown name.
  const Formulation* find(const std::string& name) const;

  /// The main assembler of a formulation, if there is one and it can play the role.
  template <class Role>
  const Role* find_as(const std::string& name) const;

  template <class Role>
  const Role& find_as(const std::string& name, const std::string& fallback) const;

  const Formulation& find_mixed(const std::string& name) const;

  std::vector<Formulation> formulations_;
};

}  // namespace orbenta
