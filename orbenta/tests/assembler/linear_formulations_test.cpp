/*
 * Checks the matrices of the linear formulations mainly through problems whose exact solution lies
 * in the finite element space, so that only rounding and solver errors remain. The helpers
 * assemble through the registry, impose the Dirichlet data of a Model and return nodal values,
 * which the tests compare with an interpolated field. Mixed formulations take a path of their own
 * that adds a pressure block. The registry and its parameters are shared by the tests, so one that
 * needs certain values sets them before it assembles.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <nlohmann/json.hpp>
#include <numbers>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/formulation/ElasticMaterial.hpp"
#include "orbenta/formulation/material_parameters.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "support/Model.hpp"

namespace orbenta::test {
namespace {

using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;

constexpr GridOptions scrambled{.distortion = 0.12, .shuffled = true};

const std::vector<std::pair<Shape, int>> lagrange_cases = {
    {Shape::Triangle, 1},    {Shape::Triangle, 2},    {Shape::Triangle, 3},    {Shape::Triangle, 4},
    {Shape::Tetrahedron, 1}, {Shape::Tetrahedron, 2}, {Shape::Tetrahedron, 3}, {Shape::Tetrahedron, 4},
    {Shape::Quad, 1},        {Shape::Quad, 2},        {Shape::Hexahedron, 1},  {Shape::Hexahedron, 2}};

AssemblerUtils& registry = AssemblerUtils::instance();

// The gradient is not symmetric, so the field contains a rotation as well as strain.
Vector3d affine(const Vector3d& p) {
  return Vector3d(0.1, -0.2, 0.3) + Eigen::Matrix3d{{0.3, -0.1, 0.2}, {0.4, 0.2, 0.1}, {-0.2, 0.5, -0.3}} * p;
}

// Without PropagateNaN the maximum could pass over a NaN; with it the comparison in the test
// fails.
double distance(const VectorXd& a, const VectorXd& b) { return (a - b).cwiseAbs().maxCoeff<Eigen::PropagateNaN>(); }

SparseMatrix stiffness(const std::string& formulation, const LagrangeSpace& space) {
  SparseMatrix K;
  registry.assemble_problem(formulation, space.view(), K);
  return K;
}

VectorXd solve(const Model& model, const std::string& solver = "Eigen::SimplicialLDLT") {
  SparseMatrix K = stiffness(model.assembler.formulation(), model.space);
  VectorXd f = model.rhs;
  VectorXd u;
  const auto linear_solver = LinearSolver::create(solver, "");
  // Tells the solver which component each unknown belongs to, and has to happen before the solve.
  linear_solver->setComponents(interleaved_components(model.space.n_basis, model.assembler.size()));
  dirichlet_solve(*linear_solver, K, f, model.boundary.boundary_nodes, u);
  return u;
}

/// The main field of a mixed formulation with linear pressures, by the default solver.
VectorXd solve_mixed(const Model& model) {
  const std::string& name = model.assembler.formulation();
  const LagrangeSpace pressure(*model.mesh, 1);
  SparseMatrix B;
  SparseMatrix P;
  registry.assemble_mixed_problem(name, pressure.view(), model.space.view(), B);
  registry.assemble_pressure_problem(name, pressure.view(), P);
  MatrixXd blocks(B.rows() + B.cols(), B.rows() + B.cols());
  // The main field comes first, so the boundary nodes, which are numbered for that field alone,
  // stay valid in the larger system. B has one row per main unknown and one column per pressure.
  blocks << stiffness(name, model.space).toDense(), B.toDense(), B.toDense().transpose(), P.toDense();

  SparseMatrix A = blocks.sparseView();
  // The pressure equations have no load, so their part stays zero.
  VectorXd f = VectorXd::Zero(A.rows());
  f.head(B.rows()) = model.rhs;
  VectorXd u;
  dirichlet_solve(*LinearSolver::create(LinearSolver::defaultSolver(), ""), A, f, model.boundary.boundary_nodes, u,
                  {.n_pressure_dofs = pressure.n_basis});
  return u.head(B.rows());
}

/// Counts the vanishing pivots of Gaussian elimination on a positive semi-definite matrix.
int nullity(MatrixXd K) {
  for (int rank = 0; rank < K.rows(); ++rank) {
    Eigen::Index k;
    // In a positive semi-definite matrix no entry exceeds the largest diagonal one. Once that
    // vanishes the whole remainder does, and its size less the steps taken is the nullity.
    const double pivot = K.diagonal().maxCoeff(&k);
    if (pivot < 1e-10) return static_cast<int>(K.rows()) - rank;
    const VectorXd column = K.col(k);
    // Removes one rank and clears row and column k, so the same pivot is not chosen again. K is
    // the function's own copy.
    K -= column * column.transpose() / pivot;
  }
  return 0;
}

TEST(Assembly, EveryElementPassesThePatchTest) {
  for (const auto& [shape, order] : lagrange_cases) {
    for (const char* formulation : {"Laplacian", "LinearElasticity"}) {
      SCOPED_TRACE(fmt::format("{}, shape {}, order {}", formulation, static_cast<int>(shape), order));
      // One sample to an edge is too few for any order, and must not matter.
      const Model model(grid_mesh(shape, 2, scrambled), order, formulation, Scenario::enclosed(affine), 1);
      // An affine field has a constant gradient, which every order represents, so the solution
      // must match it on distorted elements too.
      EXPECT_LT(distance(solve(model), model.interpolate(affine)), 1e-9);
    }
  }
}

TEST(Assembly, OnlyRigidMotionsCostNoEnergy) {
  for (const auto& [shape, order] : lagrange_cases) {
    SCOPED_TRACE(fmt::format("shape {}, order {}", static_cast<int>(shape), order));
    const Model model(grid_mesh(shape, 1), order, "LinearElasticity", {});
    // Space has three translations and three rotations, the plane two and one. A larger count
    // would reveal a deformation that the quadrature does not see.
    EXPECT_EQ(nullity(stiffness("LinearElasticity", model.space)), model.mesh->is_volume() ? 6 : 3);
  }
}

TEST(Assembly, ConstrainedBasesSpreadTheirWeights) {
  const auto mesh = grid_mesh(Shape::Tetrahedron, 2, scrambled);
  // The orders 2, 3 and 4 alternate, so neighbours differ and the nodes between them must be
  // constrained.
  const LagrangeSpace space(*mesh, Eigen::VectorXi::NullaryExpr(mesh->n_elements(), [](int e) { return 2 + e % 3; }));
  const VectorXd u = space.interpolate([](const Vector3d& p) { return Vector3d(p.x() * p.y(), 0, 0); }, 1);
  // The field x y is quadratic and thus exact at every order used. Its energy is the integral of
  // x² + y² over the unit cube, 1/3 + 1/3.
  EXPECT_NEAR(u.dot(stiffness("Laplacian", space) * u), 2.0 / 3, 1e-12);
}

TEST(Assembly, TheNumberOfThreadsChangesNoBit) {
  const Model model(grid_mesh(Shape::Tetrahedron, 10, scrambled), 1, "LinearElasticity", {});
  const SparseMatrix parallel = stiffness("LinearElasticity", model.space);
  // An arena of one thread gives the serial result. Floating-point sums depend on their order, so
  // equality to the last bit requires the same order of additions in both runs.
  const SparseMatrix serial = tbb::task_arena(1).execute([&] { return stiffness("LinearElasticity", model.space); });
  EXPECT_EQ((parallel - serial).norm(), 0);
}

TEST(Assembly, MassSumsToTheVolumeForEachComponent) {
  const Model model(grid_mesh(Shape::Hexahedron, 2, scrambled), 2, "Laplacian", {});
  SparseMatrix scalar;
  SparseMatrix vector;
  registry.assemble_mass_matrix("Bilaplacian", true, model.space.view(), scalar);
  registry.assemble_mass_matrix("Stokes", true, model.space.view(), vector);
  // The basis functions add up to 1, so the sum of all entries is the volume, once per component.
  // The threefold count of nonzeros below shows that components do not couple.
  EXPECT_NEAR(scalar.sum(), 1, 1e-12);
  EXPECT_NEAR(vector.sum(), 3, 1e-12);
  EXPECT_EQ(vector.nonZeros(), 3 * scalar.nonZeros());

  nlohmann::json params = material_parameters(3);
  params["k"] = 2;
  registry.set_parameters(params);
  // Helmholtz is the Laplacian less k² times the mass, and k = 2 gives the 4. An unknown name is
  // expected to fall back to the Laplacian.
  EXPECT_LT((stiffness("Helmholtz", model.space) - stiffness("mistyped", model.space) + 4 * scalar).norm(), 1e-12);
  EXPECT_EQ(stiffness("Bilaplacian", model.space).nonZeros(), 0);
}

TEST(Elasticity, ACubeOnRollersStretchesUniformly) {
  Scenario pulled = Scenario::on_rollers();
  pulled.dirichlet[3] = {constant(0.1), "x"};
  Scenario loaded = Scenario::on_rollers();
  loaded.neumann[3] = constant(0.1);
  const Field stretch = [](const Vector3d& p) { return Vector3d(0.1 * p.x(), -0.03 * p.y(), -0.03 * p.z()); };

  // Pulling by 0.1 and loading with a traction of 0.1 must give the same state: the strain equals
  // the stress, and the sides contract by 0.3 of it.
  for (const Scenario& scenario : {pulled, loaded}) {
    for (const char* name : {"LinearElasticity", "HookeLinearElasticity", "IncompressibleLinearElasticity"}) {
      SCOPED_TRACE(name);
      // No rule of order 20 exists on triangles, which must not lose the load.
      const Model model(grid_mesh(Shape::Tetrahedron, 2, scrambled), 2, name, scenario, 20);
      const VectorXd u = registry.is_mixed(name) ? solve_mixed(model) : solve(model, "Hypre");
      EXPECT_LT(distance(u, model.interpolate(stretch)), 1e-8);
      MatrixXd von_mises;
      registry.compute_scalar_value(name, model.space.bases[5], model.space.geometry[5], MatrixXd::Constant(1, 3, 0.2),
                                    u, von_mises);
      // In uniaxial tension the von Mises stress is the tension itself, 0.1 everywhere.
      EXPECT_NEAR(von_mises.value(), 0.1, 1e-7);
    }
  }
}

TEST(Elasticity, AnAnisotropicStiffnessStoresTheEnergyOfItsVoigtMatrix) {
  const Model model(grid_mesh(Shape::Tetrahedron, 2, scrambled), 1, "HookeLinearElasticity", {});
  const MatrixXd D = MatrixXd::Random(6, 6).selfadjointView<Eigen::Upper>();
  nlohmann::json params = material_parameters(3);
  for (int i = 0; i < 6; ++i) {
    // Row by row, the upper triangle of the symmetric D, 21 values in all.
    for (int j = i; j < 6; ++j) params["elasticity_tensor"].push_back(D(i, j));
  }
  registry.set_parameters(params);
  const VectorXd u = model.interpolate(affine);
  // The strain of `affine` in the order xx, yy, zz, yz, xz, xy, with shears as sums of both
  // gradient entries: yz is 0.1 + 0.5 = 0.6 and xz is 0.2 - 0.2 = 0. The volume is 1, so the
  // energy needs no factor.
  const VectorXd strain{{0.3, 0.2, -0.3, 0.6, 0, 0.3}};
  EXPECT_NEAR(u.dot(stiffness("HookeLinearElasticity", model.space) * u), strain.dot(D * strain), 1e-13);
}

TEST(Elasticity, ParametersFollowTheirPrecedenceAndAreChecked) {
  // `young` wins over `E`, and `nu` over `mu`. In the plane lambda is 0.3 / (1 - 0.3²) = 30/91,
  // and mu is 1 / (2 * 1.3) = 5/13.
  const auto [lambda, mu] = read_lame_parameters({{"size", 2}, {"young", 1}, {"E", 9}, {"nu", 0.3}, {"mu", 7}});
  EXPECT_DOUBLE_EQ(lambda, 30.0 / 91);
  EXPECT_DOUBLE_EQ(mu, 5.0 / 13);
  // A modulus of 0 or a ratio of 1 would reach the solver as a matrix of zeros or infinities.
  for (const char* patch :
       {R"({"nu": null})", R"({"size": 4})", R"({"elasticity_tensor": [1, 2]})", R"({"mus": [1]})", R"({"E": 0})",
        R"({"young": -1})", R"({"nu": 1})", R"({"nu": -1})", R"({"size": 3, "nu": 0.5})"}) {
    nlohmann::json params = material_parameters(2);
    // A null in a merge patch removes the key, so the first case tests a missing ratio. The ratio
    // 0.5 is refused only in space, where 1 - 2 nu vanishes.
    params.merge_patch(nlohmann::json::parse(patch));
    EXPECT_THROW(registry.set_parameters(params), std::invalid_argument) << patch;
  }
  nlohmann::json params = material_parameters(3);
  params["nu"] = 0.4999;
  EXPECT_NO_THROW(registry.set_parameters(params));

  const Model model(grid_mesh(Shape::Triangle, 1), 1, "IncompressibleLinearElasticity", {});
  // set_parameters accepts a lambda of 0; only the pressure block has to refuse it.
  registry.set_parameters({{"size", 2}, {"lambda", 0}, {"mu", 1}});
  SparseMatrix P;
  EXPECT_THROW(registry.assemble_pressure_problem("IncompressibleLinearElasticity", model.space.view(), P),
               std::invalid_argument);

  ElasticityTensor tensor(2);
  // Four different primes show which arguments an entry uses: -5/3 takes the third and the second.
  tensor.set_orthotropic(2, 3, 5, 7);
  EXPECT_DOUBLE_EQ(tensor(1, 0), -5.0 / 3);
  // In the plane the equal stresses 2 and 2 give √(4 - 4 + 4) = 2, since the stress across the
  // plane is 0. The pure shear of 1 below gives √3.
  EXPECT_DOUBLE_EQ(von_mises_stress_for_stress_tensor(2 * Eigen::Matrix2d::Identity()), 2);
  EXPECT_DOUBLE_EQ(von_mises_stress_for_stress_tensor(Eigen::Matrix3d{{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}), std::sqrt(3));
}

TEST(Stokes, PoiseuilleFlowIsExact) {
  // The profile is quadratic and its pressure linear, so order 2 with linear pressures already
  // contains the solution.
  const Field flow = [](const Vector3d& p) { return Vector3d(p.y() * (1 - p.y()), 0, 0); };
  for (const int order : {2, 4}) {
    const Model model(grid_mesh(Shape::Triangle, 3, scrambled), order, "Stokes", Scenario::enclosed(flow));
    EXPECT_LT(distance(solve_mixed(model), model.interpolate(flow)), 1e-8) << order;
  }
}

TEST(RhsAssembler, InitialDataBecomeNodalValues) {
  const Model model(grid_mesh(Shape::Tetrahedron, 2, scrambled), 2, "LinearElasticity", {.initial = affine});
  EXPECT_LT(distance(model.assembler.initial_solution(), model.interpolate(affine)), 1e-9);
  EXPECT_TRUE(model.assembler.initial_velocity().isZero(0));
}

TEST(RhsAssembler, TinyDirichletDataVanishAndNaNIsRefused) {
  const auto rhs = [](double value) {
    return Model(grid_mesh(Shape::Quad, 1), 1, "Laplacian", Scenario::enclosed(constant(value))).rhs;
  };
  // Values this small become exactly 0, while 1e-8 is kept, so the cut-off lies between them.
  EXPECT_TRUE(rhs(5e-9).isZero(0));
  EXPECT_NEAR(rhs(1e-8)(0), 1e-8, 1e-20);
  EXPECT_THROW(rhs(NAN), std::runtime_error);
}

TEST(ElementAssemblyValues, FindsInvertedElements) {
  const auto mesh = grid_mesh(Shape::Triangle, 1);
  ElementBases element = LagrangeSpace(*mesh, 1).bases[0];
  EXPECT_TRUE(ElementAssemblyValues::is_geom_mapping_positive(element));
  // Swapping two corners reverses the orientation of the triangle and with it the sign of the
  // Jacobian.
  std::swap(element.bases[0], element.bases[1]);
  EXPECT_FALSE(ElementAssemblyValues::is_geom_mapping_positive(element));
  // The arguments are the derivatives along each axis; here the determinant is 2 * 1 - 0 * 1 = 2.
  // The three vectors below lie in one plane, and a determinant of 0 does not count as positive.
  EXPECT_TRUE(ElementAssemblyValues::is_geom_mapping_positive(MatrixXd{{2, 0}}, MatrixXd{{1, 1}}));
  EXPECT_FALSE(
      ElementAssemblyValues::is_geom_mapping_positive(MatrixXd{{1, 0, 0}}, MatrixXd{{0, 1, 0}}, MatrixXd{{1, 1, 0}}));
}

TEST(Kernels, MatchTheFundamentalSolutions) {
  // Sets the shared parameters anew, because another test leaves k = 2 in the registry.
  registry.set_parameters(material_parameters(2));
  const auto kernel = [](const char* name, int dim, double r) {
    // The distance is the only variable, so gradient(0) is the derivative along the radius.
    return registry.kernel(name, dim, as_variables<PointScalar1>(VectorXd{{r}})(0))(0);
  };
  EXPECT_NEAR(kernel("Helmholtz", 2, 1).value, -0.02206424, 1e-8);
  EXPECT_NEAR(kernel("Helmholtz", 2, 10).value, -0.01391779, 1e-8);
  EXPECT_NEAR(kernel("Helmholtz", 3, 1).value, std::cos(1) / (4 * std::numbers::pi), 1e-15);
  // A unit source sends a unit flux through any circle or sphere around it.
  EXPECT_NEAR(kernel("Laplacian", 2, 3).gradient(0) * 6 * std::numbers::pi, -1, 1e-15);
  // The sphere of radius 3 has the area 4π * 3² = 36π, as the circle above has the length 6π.
  EXPECT_NEAR(kernel("Laplacian", 3, 3).gradient(0) * 36 * std::numbers::pi, -1, 1e-15);
}

}  // namespace
}  // namespace orbenta::test
