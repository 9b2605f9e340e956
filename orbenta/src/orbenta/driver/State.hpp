#pragma once

#include <Eigen/Core>
#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orbenta/assembler/Problem.hpp"
#include "orbenta/assembler/RhsAssembler.hpp"
#include "orbenta/basis/InterfaceData.hpp"
#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/solver/SparseMatrix.hpp"
#include "orbenta/utils/types.hpp"

namespace orbenta {

class LinearSolver;

/// One finite-element run, from a settings json to a solution and its exports. The steps are declared in the order in
/// which they are taken. Each throws on failure, also when an earlier one is missing; from `load_mesh` on, each
/// discards what later ones made.
///
/// Runs share the problems, the formulations and the logger of the process, so they take place one at a time.
/// A field with `size` components, such as `sol`, holds component c of node i at `size * i + c`.
class State {
 public:
  State();

  /// `log_level` runs from 0 (trace) to 6 (off). Where messages go can be chosen only before the first of the
  /// process is logged, and only once.
  static void init_logger(const std::string& log_file, int log_level, bool quiet);

  /// Merges `settings` over `default_settings` and configures the problem that they name.
  void init(const nlohmann::json& settings);

  /// Reads the file "mesh". If that fails, an error is logged and `mesh` is left null, so the next step throws.
  void load_mesh();
  /// The same from memory. `boundary_marker` gives the id of each boundary edge or face.
  void load_mesh(const geometry::IndexedMesh& source, const Mesh::BoundaryMarker& boundary_marker);

  /// Optional: counts the elements of each kind, for the log and the report.
  void compute_mesh_stats();

  void build_basis();
  void build_polygonal_basis();
  void assemble_rhs();
  void assemble_stiffness_mat();

  /// The steps from a loaded mesh to the solution in turn: `build_basis`, `build_polygonal_basis`, `assemble_rhs`,
  /// `assemble_stiffness_mat` and `solve_problem`.
  void build_and_solve();

  /// A time-dependent run writes its steps to the working directory, as step_N.vtu and step_N.obj.
  void solve_problem();

  /// Without an exact solution, the errors are the norms of `sol` itself.
  void compute_errors();

  /// Writes the report to the file "output", if there is one.
  void save_json() const;
  void save_json(std::ostream& out) const;
  void save_json(nlohmann::json& report) const;

  /// Writes the files named under "export".
  void export_data() const;
  void save_vtu(const std::string& path) const;
  /// The edges of the elements, moved by a vector solution; or the isolines of the solution's first component.
  void save_wire(const std::string& path, bool isolines) const;

  // A field on a triangle surface (V, F) that lies on the boundary of a volume mesh. Each boundary face of the mesh
  // speaks for the triangle nearest to it. Vertices that none reaches get 0, and such triangles NaN.

  /// One row per vertex.
  Eigen::MatrixXd interpolate_boundary_function_at_vertices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                                            const Coefficients& field) const;
  /// One row per triangle: the integral over its face, or with `compute_avg` the mean.
  Eigen::MatrixXd interpolate_boundary_function(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                                const Coefficients& field, bool compute_avg) const;
  /// The same for the traction: the Cauchy stress times the triangle's unit normal, once V has moved by `displacement`.
  /// The normal follows the winding of F.
  Eigen::MatrixXd interpolate_boundary_tensor_function(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                                       const Coefficients& field, const Eigen::MatrixXd& displacement,
                                                       bool compute_avg) const;
  Eigen::MatrixXd interpolate_boundary_tensor_function(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                                       const Coefficients& field, bool compute_avg) const;

  // A field at the points of `ElementSamples`, one per row.

  Eigen::MatrixXd interpolate_function(const Coefficients& field, bool boundary_only) const;
  Eigen::MatrixXd interpolate_function(int size, const std::vector<ElementBases>& field_bases,
                                       const Coefficients& field, bool boundary_only) const;
  /// The von Mises stress, or the speed of a fluid.
  Eigen::MatrixXd compute_scalar_value(const Coefficients& field, bool boundary_only) const;
  /// The formulation's stress, column by column.
  Eigen::MatrixXd compute_tensor_value(const Coefficients& field, bool boundary_only) const;
  /// `compute_scalar_value` made continuous: averaged at each node over its elements, by their measure.
  Eigen::MatrixXd average_grad_based_function(const Coefficients& field, bool boundary_only) const;

  /// The setting `args[key]`, or `args["export"][key]`. A missing one raises json's error, which names it.
  template <class T>
  T setting(const char* key) const {
    return args.at(key).get<T>();
  }
  template <class T>
  T export_setting(const char* key) const {
    return args.at("export").at(key).get<T>();
  }

  /// "scalar_formulation" or "tensor_formulation", as the problem needs.
  std::string formulation() const;
  /// Whether `bases` also map the geometry.
  bool iso_parametric() const;
  /// "params", with the dimension as "size".
  nlohmann::json build_json_params() const;

  /// Throws `std::runtime_error` unless a mesh is loaded.
  const Mesh& loaded_mesh() const;
  /// The number of components of the solution.
  int solution_size() const;
  /// Whether the formulation has a pressure, or another field beside the solution.
  bool is_mixed() const;
  /// The solution's space with its geometry. Throws `std::runtime_error` unless the bases are built.
  FunctionSpace space() const;
  int count_of(ElementType tag) const { return element_counts[static_cast<int>(tag)]; }

  nlohmann::json args;
  std::shared_ptr<Problem> problem;

  // From `load_mesh` and `compute_mesh_stats`.
  std::unique_ptr<Mesh> mesh;
  std::vector<int> parent_elements;
  std::array<int, static_cast<int>(ElementType::Undefined) + 1> element_counts = {};

  // From `build_basis` and `build_polygonal_basis`.
  Eigen::VectorXi disc_orders;
  std::vector<ElementBases> bases, pressure_bases, geom_bases;
  int n_bases = 0, n_pressure_bases = 0;
  std::vector<int> boundary_nodes;  ///< the Dirichlet unknowns
  std::vector<LocalBoundary> local_boundary, local_neumann_boundary;
  InterfaceMap poly_edge_to_data;
  std::map<int, Eigen::MatrixXd> polys;
  std::map<int, std::pair<Eigen::MatrixXd, Eigen::MatrixXi>> polys_3d;
  double mesh_size = 0, min_edge_length = 0, average_edge_length = 0;
  int n_flipped = 0;

  // From p-refinement. The angle is in degrees, and sigma is a simplex's inradius over its longest edge.
  double max_angle = 0, sigma_max = 0, sigma_min = 0, sigma_avg = 0;

  // From the assembly. A mixed system has the pressure unknowns last, and a hyperelastic one has no `stiffness`.
  Eigen::VectorXd preset_rhs;  ///< set by the caller: nodal values of the body force, in place of the problem's
  Eigen::VectorXd rhs;         ///< the loads, but the prescribed values at `boundary_nodes`
  SparseMatrix stiffness, mass;
  std::int64_t nn_zero = 0, mat_size = 0, num_dofs = 0;

  // From `solve_problem` and `compute_errors`.
  Eigen::VectorXd sol, pressure;
  Eigen::Vector4d spectrum = Eigen::Vector4d::Zero();
  nlohmann::json solver_info;
  double err_l2 = 0, err_linf = 0, err_lp = 0, err_h1 = 0, err_h1_semi = 0, err_linf_grad = 0;

  // Seconds.
  double loading_mesh_time = 0, building_basis_time = 0, computing_poly_basis_time = 0, assigning_rhs_time = 0;
  double assembling_stiffness_mat_time = 0, solving_time = 0, computing_errors_time = 0;

 private:
  void discard_bases();
  void discard_system();
  void discard_solution();

  bool has_polytopes() const;
  /// Throws `std::invalid_argument` unless `field` has `size` components on each of `n_nodes` nodes.
  static void check_field(const Coefficients& field, int n_nodes, int size);

  void load_mesh(const std::function<std::unique_ptr<Mesh>()>& create, const char* separator,
                 const std::function<void()>& mark_boundary);
  void mark_boundary_from_settings();
  /// Throws `std::runtime_error` if refining `n_refs` times would need more memory than there is.
  void require_memory_for_refinement(int n_refs) const;

  void p_refinement();
  void build_spaces();
  void count_flipped_elements();
  void compute_mesh_size(int n_samples);

  FunctionSpace pressure_space() const;
  RhsAssembler rhs_assembler() const;
  BoundaryConditions boundary_conditions() const;
  void complete_problem_parameters();
  Eigen::VectorXd body_load() const;
  Eigen::VectorXd pressure_load() const;

  std::unique_ptr<LinearSolver> create_solver() const;
  void solve_dirichlet(LinearSolver& solver, SparseMatrix& A, Eigen::VectorXd& b, Eigen::VectorXd& x, bool is_first);
  void solve_linear();
  void solve_in_time();
  void solve_nonlinear();
  void sol_to_pressure();
  void save_step(const std::string& name) const;

  int unknowns_per_node_ = 0;  ///< with which `boundary_nodes` were numbered
};

/// Every setting of a run, with its default.
nlohmann::json default_settings();

}  // namespace orbenta
