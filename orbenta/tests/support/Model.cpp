/*
 * Sets up a small finite element model for tests, from a mesh and a scenario of boundary data to a
 * right-hand side with its boundary conditions applied. The scenario is wrapped in a problem class
 * that answers the assembler's queries by evaluating the scenario's fields point by point. A
 * Lagrange space supplies the bases and boundary sides, and the model's constructor ties these
 * together in a fixed order. Material parameters go to a registry shared by the whole process, so
 * building another model sets them anew.
 */
#include "support/Model.hpp"

#include <nlohmann/json.hpp>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/basis/lagrange_space.hpp"

namespace orbenta::test {
namespace {

// Pads a point in the plane with z = 0 and keeps the first `size` components, so one field serves
// scalar and vector problems in two or three dimensions.
Eigen::RowVectorXd evaluate(const Field& field, const Eigen::RowVectorXd& point, Eigen::Index size) {
  return field({point(0), point(1), point.size() == 3 ? point(2) : 0}).head(size);
}

class ScriptedProblem final : public Problem {
 public:
  ScriptedProblem(Scenario scenario, bool is_scalar)
      : Problem("Scripted"), scenario_(std::move(scenario)), is_scalar_(is_scalar) {
    dirichlet_ids = {0};  // no side has it, but an empty list would mean all sides
    for (const auto& [id, support] : scenario_.dirichlet) dirichlet_ids.push_back(id);
    for (const auto& [id, traction] : scenario_.neumann) neumann_ids.push_back(id);
  }

  bool is_scalar() const override { return is_scalar_; }
  // An empty field means no right-hand side. Calling an empty std::function throws, so rhs() may
  // be called only when this is false.
  bool is_rhs_zero() const override { return !scenario_.rhs; }
  bool has_exact_sol() const override { return false; }
  bool all_dimentions_dirichelt() const override { return false; }

  bool is_dimention_dirichet(int id, int component) const override {
    // Component 0 is looked up as 'x', 1 as 'y' and 2 as 'z'. With "x" only component 0 is
    // prescribed. An id without a support, such as the placeholder 0, makes at() throw.
    return scenario_.dirichlet.at(id).components.find("xyz"[component]) != std::string::npos;
  }

  void rhs(const std::string&, const Points& points, double t, Values& values) const override {
    fill(points, t, values, [&](int) { return scenario_.rhs; });
  }

  void bc(const BoundaryPoints& at, double t, Values& values) const override {
    // The side is looked up per point, because the points of one call may lie on different sides.
    fill(at.points, t, values, [&](int i) { return scenario_.dirichlet.at(at.boundary_id(i)).value; });
  }

  void neumann_bc(const BoundaryPoints& at, double t, Values& values) const override {
    fill(at.points, t, values, [&](int i) { return scenario_.neumann.at(at.boundary_id(i)); });
  }

  void initial_solution(const Points& points, Values& values) const override {
    // No load factor is passed in, so the initial field is taken at its full size.
    fill(points, 1, values, [&](int) { return scenario_.initial; });
  }

 private:
  static void fill(const Points& points, double t, Values& values, const std::function<Field(int)>& field_at) {
    // `values` must already have a row per point; its column count decides how many components are
    // kept.
    for (int i = 0; i < points.rows(); ++i) values.row(i) = t * evaluate(field_at(i), points.row(i), values.cols());
  }

  Scenario scenario_;
  bool is_scalar_;
};

}  // namespace

Scenario Scenario::enclosed(const Field& value) {
  Scenario scenario;
  // Six ids cover the cube; a square has only 1 to 4, and the rest go unmatched.
  for (int id = 1; id <= 6; ++id) scenario.dirichlet[id] = {value};
  return scenario;
}

Scenario Scenario::on_rollers() {
  // Each side is held only along its normal and may slide otherwise. Together the three supports
  // rule out rigid translations and rotations without hindering a uniform stretch.
  return {.dirichlet = {{1, {constant(0), "x"}}, {2, {constant(0), "y"}}, {5, {constant(0), "z"}}}};
}

LagrangeSpace::LagrangeSpace(const Mesh& mesh, int order)
    : LagrangeSpace(mesh, Eigen::VectorXi::Constant(mesh.n_elements(), order)) {}

LagrangeSpace::LagrangeSpace(const Mesh& mesh, const Eigen::VectorXi& orders) {
  constexpr int quadrature_order = 4;
  InterfaceMap interfaces;
  std::vector<LocalBoundary> unused;
  n_basis = build_lagrange_space(mesh, quadrature_order, orders, false, bases, sides, interfaces);
  // The geometry stays linear whatever the orders of the solution. The returned count is dropped
  // so that n_basis keeps describing the solution space, and the sides go to a separate list for
  // the same reason.
  build_lagrange_space(mesh, quadrature_order, Eigen::VectorXi::Ones(orders.size()), false, geometry, unused,
                       interfaces);
}

Eigen::VectorXd LagrangeSpace::interpolate(const Field& field, int size) const {
  Eigen::VectorXd coefficients(n_basis * size);
  for (const ElementBases& element : bases) {
    for (const Basis& basis : element.bases) {
      for (const Local2Global& global : basis.local_to_global) {
        // Components of one node are adjacent: with size 2, index 3 fills entries 6 and 7. A node
        // shared by several elements is written repeatedly with the same value. The vector starts
        // uninitialised, so each index has to occur in some element.
        coefficients.segment(global.index * size, size) = evaluate(field, global.node, size);
      }
    }
  }
  return coefficients;
}

// Members are initialised in the order of their declaration, and the later ones use the mesh,
// space and problem before them. The parameter is named `grid` so that `*mesh` means the member
// and not the emptied argument.
Model::Model(std::unique_ptr<Mesh> grid, int order, const std::string& formulation, Scenario scenario, int resolution)
    : mesh(std::move(grid)),
      space(*mesh, order),
      problem(
          std::make_unique<ScriptedProblem>(std::move(scenario), AssemblerUtils::instance().is_scalar(formulation))),
      assembler(*mesh, space.view(), problem->is_scalar() ? 1 : mesh->dimension(), formulation, *problem),
      dirichlet_sides_(space.sides) {
  AssemblerUtils::instance().set_parameters(material_parameters(mesh->dimension()));
  problem->setup_bc(*mesh, space.bases, dirichlet_sides_, dirichlet_dofs_, neumann_sides_);
  boundary = {dirichlet_sides_, dirichlet_dofs_, resolution, neumann_sides_};
  // The sign is turned before set_bc, so that what set_bc writes into the vector is not negated.
  // Both calls use load factor 1.
  rhs = -assembler.assemble(1);
  assembler.set_bc(boundary, rhs, 1);
}

nlohmann::json material_parameters(int dimension) {
  return {{"size", dimension},
          {"E", 1},
          {"nu", 0.3},
          {"k", 1},
          {"viscosity", 1},
          {"alphas", {2.13185026692482, -0.600299816209491}},
          {"mus", {0.00407251192475097, 0.000167202574129608}},
          {"Ds", {9.4979, 1000000}}};
}

}  // namespace orbenta::test
