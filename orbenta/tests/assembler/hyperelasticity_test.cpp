/*
 * Checks the hyperelastic materials from a single energy density up to whole load-stepping solves.
 * The references are closed forms, central differences and the linear stiffness at rest. Most
 * tests build a Model from a grid, an order, a material name and a scenario, impose a homogeneous
 * deformation and read energy or stress back through the registry. The registry is one shared
 * object, so parameters set through it stay in force for later calls; tests that choose their own
 * do so after building the Model.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <fstream>
#include <future>
#include <numbers>
#include <thread>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/assembler/NLProblem.hpp"
#include "orbenta/assembler/load_stepping.hpp"
#include "orbenta/autogen/principal_values.hpp"
#include "orbenta/formulation/PowerTrace.hpp"
#include "orbenta/formulation/hyperelastic_materials.hpp"
#include "orbenta/formulation/linear_elasticity.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "support/Model.hpp"
#include "support/ScratchFolder.hpp"

namespace orbenta::test {
namespace {

using Eigen::Matrix3d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;

constexpr std::array materials = {"NeoHookean", "SaintVenant", "Ogden"};
constexpr GridOptions scrambled{.distortion = 0.12, .shuffled = true};
// Has no symmetry that could hide a transposed index. Its determinant is 1.1941, so it is a valid
// deformation, while its negative is an inverted one.
const Matrix3d general_F{{1.2, 0.1, 0}, {-0.05, 0.9, 0.2}, {0.03, 0, 1.1}};

AssemblerUtils& registry = AssemblerUtils::instance();

// The displacement that takes p to F p; the identity gives zero. F is captured by value because
// callers pass temporaries such as 2 F - I, which are gone when the field is evaluated.
Field deformed_by(const Matrix3d& F) {
  return [=](const Vector3d& p) -> Vector3d { return F * p - p; };
}

double energy(const Model& model, const VectorXd& u) {
  return registry.assemble_energy(model.assembler.formulation(), model.space.view(), u);
}

// The stress at one point of element 0, for meshes in space only. On linear elements under a
// homogeneous deformation the choice of point does not matter. `reshaped` fills column by column,
// so the second entry of the row lands at (1, 0).
MatrixXd stress(const Model& model, const VectorXd& u) {
  MatrixXd row;
  registry.compute_tensor_value(model.assembler.formulation(), model.space.bases[0], model.space.geometry[0],
                                MatrixXd::Constant(1, 3, 0.2), u, row);
  return row.reshaped(3, 3);
}

Equilibrium equilibrium(const Model& model, const LoadStepping& settings = {}) {
  return solve_by_load_stepping(model.assembler, model.boundary, model.rhs, settings);
}

void set_lambda_mu(int size, double lambda, double mu) {
  registry.set_parameters({{"size", size}, {"lambda", lambda}, {"mu", mu}});
}

TEST(Hyperelasticity, MaterialsGiveTheirKnownEnergyAndStressFromAnyViewpoint) {
  // Each entry holds the energy density, P(0, 1) and P(1, 0). The two shear stresses differ, so a
  // transposed stress would fail. For SaintVenant with lambda 2 and mu 1 the strain E has trace
  // 0.2567 and squared norm 0.0921529, and 0.2567² + 0.0921529 = 0.1580478.
  const std::map<std::string, Vector3d> known = {{"NeoHookean", {0.110775429005, 0.0670395420, 0.0094368914}},
                                                 {"SaintVenant", {0.15804778, 0.12334, 0.02426}},
                                                 {"Ogden", {0.00422432003501, 0.0026448457, -0.0042775504}}};
  for (const auto& [name, expected] : known) {
    SCOPED_TRACE(name);
    const Model model(grid_mesh(Shape::Tetrahedron, 2, scrambled), 1, name, {});
    set_lambda_mu(3, 2, 1);
    // The grid fills a unit cube, so the total energy of a homogeneous deformation equals its
    // energy density.
    const auto psi = [&](const Matrix3d& F) { return energy(model, model.interpolate(deformed_by(F))); };
    const MatrixXd P = stress(model, model.interpolate(deformed_by(general_F)));
    EXPECT_LT((Vector3d(psi(general_F), P(0, 1), P(1, 0)) - expected).norm(), 1e-10);

    // A rotation alone stores nothing, one after F must not matter to any material, and one before
    // F must not matter to an isotropic one. The axis (1, 2, 2) / 3 has length 1, as AngleAxis
    // requires.
    for (const double degrees : {50, 90}) {
      const Matrix3d R(Eigen::AngleAxisd(degrees * std::numbers::pi / 180, Vector3d(1, 2, 2) / 3));
      EXPECT_NEAR(psi(R), 0, 1e-14);
      EXPECT_NEAR(psi(R * general_F), psi(general_F), 1e-14);
      EXPECT_NEAR(psi(general_F * R), psi(general_F), 1e-14);
    }
    // In space -F has the determinant -1.1941, where the logarithm or fractional power of the
    // volume ratio is NaN. SaintVenant depends on F only through FᵀF, which is the same for -F,
    // and stays finite.
    EXPECT_EQ(std::isnan(psi(-general_F)), name != "SaintVenant");
  }
}

TEST(Hyperelasticity, TheNeoHookeanEnergyOfTinyStrainsIsNotRoundingNoise) {
  NeoHookeanElasticity material;
  material.set_parameters({{"size", 3}, {"lambda", 0}, {"mu", 1}});
  // The energy is of order 1e-16 here. A formula that subtracts 3 from the trace of FᵀF would keep
  // no correct digit. To leading order, with lambda 0 and mu 1, the energy is the squared norm of
  // the symmetric part of G.
  const Matrix3d G = 1e-8 * general_F;
  EXPECT_NEAR(material.energy_density(G) / ((G + G.transpose()).squaredNorm() / 4), 1, 1e-6);
}

TEST(Hyperelasticity, OgdenWithExponentTwoHasAClosedForm) {
  OgdenElasticity ogden;
  // With exponent 2 the powers of the stretches add up to the squared norm of F, 3.5134, and the
  // empty Ds leave no volume term: (1.1941^(-2/3) * 3.5134 - 3) / 2 = 0.06076.
  ogden.set_parameters({{"size", 3}, {"alphas", {2}}, {"mus", {1}}, {"Ds", nlohmann::json::array()}});
  EXPECT_NEAR(ogden.energy_density(general_F - Matrix3d::Identity()), 0.06076362807, 1e-11);
}

TEST(Hyperelasticity, OgdenAtRestHasTheStiffnessOfItsShearAndBulkModuli) {
  OgdenElasticity ogden;
  ogden.set_parameters(material_parameters(3));
  const double mu = 0.00407251192475097 + 0.000167202574129608;
  const Eigen::SelfAdjointEigenSolver<MatrixXd> tangent(MatrixXd(ogden.tangent(Matrix3d::Zero())));
  Eigen::VectorXd expected(9);
  // The solver sorts eigenvalues in ascending order, and so must this list: three infinitesimal
  // rotations cost nothing, five volume-preserving strains have 2 mu, and uniform dilation has
  // three times the bulk modulus 2 / 9.4979.
  expected << 0, 0, 0, Eigen::VectorXd::Constant(5, 2 * mu), 6 / 9.4979;
  EXPECT_LT((tangent.eigenvalues() - expected).norm(), 1e-12 * mu);
}

TEST(Hyperelasticity, TheHessianAtRestIsTheLinearStiffness) {
  for (const Shape shape : {Shape::Quad, Shape::Tetrahedron}) {
    for (const std::string name : materials) {
      const Model model(grid_mesh(shape, 2, scrambled), 2, name, {});
      const int size = model.mesh->dimension();
      const double mu = 0.00407251192475097 + 0.000167202574129608;
      // Chosen so that lambda + 2 mu / size is the bulk modulus 2 / 9.4979, which gives all
      // materials the same moduli at rest. In space lambda is 0.21057 - 0.00283 = 0.20775.
      set_lambda_mu(size, 2 / 9.4979 - 2 * mu / size, mu);
      SparseMatrix hessian;
      SparseMatrix stiffness;
      // The empty scenario makes model.rhs a zero vector of the right length, which serves as the
      // displacement at rest.
      registry.assemble_energy_hessian(name, model.space.view(), model.rhs, hessian);
      registry.assemble_problem("LinearElasticity", model.space.view(), stiffness);
      EXPECT_LT((hessian - stiffness).norm(), 1e-12 * stiffness.norm()) << name;
    }
  }
}

/// Runs `work` on one of TBB's worker threads, whose stacks are smaller than that of the main thread.
template <class Work>
void on_a_worker(const Work& work) {
  tbb::task_arena arena;
  std::promise<void> done;
  // `enqueue` leaves the work to a worker, whereas `execute` could run it on the calling thread.
  // The captured references stay valid because the caller waits for the promise before it returns.
  arena.enqueue([&, caller = std::this_thread::get_id()] {
    EXPECT_NE(std::this_thread::get_id(), caller);
    try {
      work();
      done.set_value();
    } catch (...) {
      // Carries the exception to the waiting caller, where `get` throws it again; it must not
      // escape from the task.
      done.set_exception(std::current_exception());
    }
  });
  done.get_future().get();
}

TEST(Hyperelasticity, DerivativesMatchDifferencesEvenWhereStretchesCoincide) {
  // The first three have two or three equal stretches, where formulas that divide by differences
  // of eigenvalues break down. The last is the ordinary case.
  const std::array<Matrix3d, 4> deformations = {Matrix3d::Identity(), Vector3d(1.2, 1, 1).asDiagonal(),
                                                1.1 * Matrix3d::Identity(), general_F};
  const Scenario loaded{
      .dirichlet = {{1, {constant(0)}}}, .neumann = {{3, constant(0.1, 0.2)}}, .rhs = constant(1, 2, 3)};
  for (const auto& [shape, order] : {std::pair{Shape::Tetrahedron, 1}, {Shape::Tetrahedron, 4}, {Shape::Triangle, 3}}) {
    for (const char* name : materials) {
      on_a_worker([&] {
        for (const Matrix3d& F : deformations) {
          // Set inside the worker because GoogleTest keeps its traces per thread.
          SCOPED_TRACE(testing::Message() << name << ", order " << order << ", F\n" << F);
          Scenario scenario = loaded;
          scenario.dirichlet[1] = {deformed_by(2 * F - Matrix3d::Identity())};
          const Model model(grid_mesh(shape, 1), order, name, scenario);
          NLProblem problem(model.assembler, model.boundary, model.rhs, 0.5);
          const VectorXd x = problem.full_to_reduced(model.interpolate(deformed_by(F)));
          const VectorXd step = 1e-6 * VectorXd::Random(x.size());

          VectorXd gradient, ahead, behind;
          SparseMatrix hessian;
          problem.gradient(x, gradient);
          problem.gradient(x + step, ahead);
          problem.gradient(x - step, behind);
          problem.hessian(x, hessian);
          // Central differences cancel the second-order terms, so value and gradient are compared
          // up to third order in the step. The next check does the same for gradient and Hessian.
          EXPECT_NEAR(problem.value(x + step) - problem.value(x - step), 2 * gradient.dot(step),
                      1e-6 * gradient.norm() * step.norm());
          EXPECT_LT((ahead - behind - 2 * hessian * step).norm(), 1e-6 * (hessian * step).norm());
        }
      });
    }
  }
}

TEST(Hyperelasticity, TheFullHessianIsHandedOverOnceAndReducesToTheHessian) {
  const Scenario held{.dirichlet = {{1, {constant(0)}}}, .rhs = constant(1, 2, 3)};
  const Model model(grid_mesh(Shape::Tetrahedron, 1), 1, "NeoHookean", held);
  NLProblem problem(model.assembler, model.boundary, model.rhs, 1);
  const VectorXd x = problem.full_to_reduced(model.interpolate(deformed_by(general_F)));
  SparseMatrix hessian, full, reduced;
  // Must come before the hand-over, since this call assembles the full matrix that is then taken.
  problem.hessian(x, hessian);
  problem.take_full_hessian(full);
  ASSERT_EQ(full.rows(), model.rhs.size());
  problem.reduce(full, reduced);
  EXPECT_EQ((reduced - hessian).norm(), 0);
  // The problem keeps no copy: a second hand-over finds nothing.
  problem.take_full_hessian(full);
  EXPECT_EQ(full.size(), 0);
}

// A smooth field whose second derivatives do not vanish, so that the divergence of its stress is
// not trivially zero. The template lets one definition carry values or derivatives. The product
// p(1) * p(p.size() - 1) is y² in the plane and y z in space.
template <class T>
PointVector<T> wavy(const PointVector<T>& p) {
  PointVector<T> u(p.size());
  for (int c = 0; c < p.size(); ++c) u(c) = 0.1 * sin(p(0) * (c + 1.0) + p(1) * p(p.size() - 1)) + 0.2 * p(c) * p(0);
  return u;
}

template <class Material>
void expect_rhs_is_stress_divergence(int size) {
  nlohmann::json params = material_parameters(size);
  // The 21 = 6 * 7 / 2 values fill the upper triangle of a symmetric 6 x 6 matrix. They all
  // differ, so swapped entries would show.
  for (int k = 0; k < 21; ++k) params["elasticity_tensor"].push_back(std::sin(k + 1));
  Material material;
  material.set_parameters(params);

  const auto stress_at = [&](const VectorXd& p) {
    const PointVector<PointScalar2> u = wavy(as_variables<PointScalar2>(p));
    return material.stress(MatrixXd::NullaryExpr(size, size, [&](int c, int k) { return u(c).gradient(k); }));
  };
  const VectorXd p = Vector3d(0.3, 0.5, 0.7).head(size);
  VectorXd divergence = VectorXd::Zero(size);
  for (int k = 0; k < size; ++k) {
    const VectorXd step = 1e-5 * VectorXd::Unit(size, k);
    // Column k of the stress is differentiated along axis k, and the sum over k is the divergence.
    // The divisor is twice the step of 1e-5.
    divergence += (stress_at(p + step) - stress_at(p - step)).col(k) / 2e-5;
  }
  EXPECT_LT((material.compute_rhs(wavy(as_variables<PointScalar2>(p))) - divergence).norm(), 1e-8);
}

TEST(ManufacturedLoads, AreTheDivergenceOfTheStress) {
  for (const int size : {2, 3}) {
    expect_rhs_is_stress_divergence<LinearElasticity>(size);
    expect_rhs_is_stress_divergence<HookeLinearElasticity>(size);
    expect_rhs_is_stress_divergence<SaintVenantElasticity>(size);
    expect_rhs_is_stress_divergence<NeoHookeanElasticity>(size);
  }
}

TEST(PrincipalValues, StayAccurateNearTheIdentity) {
  // With the small spread the three eigenvalues nearly coincide, which is where closed formulas
  // lose digits.
  for (const double spread : {1.0, 1e-5}) {
    const Matrix3d noise = Matrix3d::Random();
    const Matrix3d A = Matrix3d::Identity() + spread * (noise + noise.transpose());
    const VectorXd ascending = decompose_symmetric(A).values;
    // eigs_3d returns the largest, the smallest and then the middle value, hence the indices 2, 0,
    // 1 into the ascending list. For diag(1, 4, 4) below that is (4, 1, 4).
    EXPECT_LT((autogen::eigs_3d(A) - ascending({2, 0, 1})).norm(), 1e-12);
  }
  EXPECT_LT((autogen::eigs_3d(Matrix3d(Vector3d(1, 4, 4).asDiagonal())) - Vector3d(4, 1, 4)).norm(), 1e-14);
  EXPECT_EQ(autogen::eigs_3d(Matrix3d::Identity()), Vector3d::Ones());
  // Only the upper triangle is read: the 100 is ignored, and the symmetric matrix with 1, 2, 3 has
  // the values 2 ± √5.
  EXPECT_EQ(autogen::eigs_2d(Eigen::Matrix2d{{1, 2}, {100, 3}}), Eigen::Vector2d(2 - std::sqrt(5), 2 + std::sqrt(5)));
  // The exact values would be 2 ± 1e-6; a pair this close is expected to come back as equal.
  EXPECT_EQ(autogen::eigs_2d(Eigen::Matrix2d{{2, 1e-6}, {0, 2}}), Eigen::Vector2d(2, 2));
}

TEST(PrincipalValues, CarryDerivatives) {
  // Coupling two eigenvalues by x pushes them apart by x² over their gap.
  Eigen::Matrix3<DScalar2<1>> A = Matrix3d(Vector3d(1, 2, 3).asDiagonal()).cast<DScalar2<1>>();
  // Makes entry (0, 1) the only variable, at the value 0. The lower entry can stay constant
  // because only the upper triangle is read.
  A(0, 1) = DScalar2<1>(0, 0.0);
  // Entry 1 is the smallest value, 1 - x² for small x, with second derivative -2. In the 2 x 2
  // block entry 1 is the larger value, 2 + x², with second derivative 2.
  EXPECT_NEAR(autogen::eigs_3d(A)(1).hessian(0), -2, 1e-12);
  EXPECT_NEAR(autogen::eigs_2d(A)(1).hessian(0), 2, 1e-12);
}

TEST(LoadStepping, EveryMinimiserStretchesACubeOnRollers) {
  Scenario scenario = Scenario::on_rollers();
  scenario.dirichlet[3] = {constant(0.2), "x"};
  const Model model(grid_mesh(Shape::Tetrahedron, 2, scrambled), 1, "NeoHookean", scenario);
  // At the sideways stretch of 0.94563 the free sides carry no stress. The field is linear, so
  // linear elements hold it exactly on any mesh.
  const VectorXd exact = model.interpolate(deformed_by(Vector3d(1.2, 0.9456326243, 0.9456326243).asDiagonal()));

  for (const char* line_search : {"armijo", "armijo_alt", "bisection", "more_thuente"}) {
    SCOPED_TRACE(line_search);
    std::vector<double> load_factors;
    const auto record = [&](double t, const VectorXd&) { load_factors.push_back(t); };
    const VectorXd u = equilibrium(model, {.line_search = line_search, .on_equilibrium = record}).displacement;
    // The callback also reports the unloaded state at 0; the default settings then take four equal
    // steps.
    EXPECT_THAT(load_factors, testing::ElementsAre(0, 0.25, 0.5, 0.75, 1));
    EXPECT_LT((u - exact).norm(), 1e-6);
    EXPECT_NEAR(stress(model, u)(0, 0), 0.1749291474, 1e-6);
    EXPECT_NEAR(energy(model, u), 0.0182428827, 1e-10);
  }
  for (const char* line_search : {"armijo", "more_thuente"}) {
    const VectorXd u = equilibrium(model, {.nl_solver = "lbfgs", .line_search = line_search}).displacement;
    EXPECT_LT((u - exact).cwiseAbs().maxCoeff(), 1e-3);
  }
  EXPECT_THROW(equilibrium(model, {.n_steps = 0}), std::invalid_argument);
  EXPECT_THROW(equilibrium(model, {.nl_solver = "Newton"}), std::invalid_argument);
}

TEST(LoadStepping, AnOgdenCubeShearsAlikeInEveryOrientation) {
  // Each driven side has two prescribed components, one of them 0, and is free along the third.
  // The two scenarios are the same shear along different axes, so energy and iteration counts must
  // agree.
  const Scenario along_x{.dirichlet = {{5, {constant(0)}}, {6, {constant(0.05), "xy"}}}};
  const Scenario along_z{.dirichlet = {{1, {constant(0)}}, {3, {constant(0, 0, 0.05), "yz"}}}};
  std::vector<int> iterations;
  for (const Scenario& scenario : {along_x, along_z}) {
    const Model model(grid_mesh(Shape::Tetrahedron, 3), 1, "Ogden", scenario);
    const auto [u, report] = equilibrium(model);
    EXPECT_NEAR(energy(model, u), 4.4219876e-6, 1e-13);
    iterations.push_back(report.at("iterations"));
  }
  // The last step starts from the prediction and the correction of the step before, scaled to its rise.
  EXPECT_THAT(iterations, testing::ElementsAre(2, 2));
}

TEST(LoadStepping, EachPredictionWritesItsMatrixWithTheDirichletValuesEliminated) {
  Scenario scenario = Scenario::on_rollers();
  scenario.dirichlet[3] = {constant(0.2), "x"};
  const Model model(grid_mesh(Shape::Tetrahedron, 2, scrambled), 1, "NeoHookean", scenario);
  const ScratchFolder folder;
  VectorXd last_start;
  const auto keep_start = [&](double t, const VectorXd& u) {
    // Leaves out the prediction for the full load, so that the start of Newton's method at 0.75
    // remains.
    if (t < 1) last_start = u;
  };
  equilibrium(model, {.hessian_path = folder / "H.mtx", .on_prediction = keep_start});

  // The last prediction starts from the equilibrium at 0.75 with the Hessian that Newton's method assembled at the
  // start of that step.
  SparseMatrix expected;
  registry.assemble_energy_hessian(model.assembler.formulation(), model.space.view(), last_start, expected);
  VectorXd values = VectorXd::Zero(expected.rows());
  eliminate_dirichlet(expected, values, model.boundary.boundary_nodes);

  std::ifstream file(folder / "H.mtx");
  std::string banner;
  std::getline(file, banner);
  EXPECT_EQ(banner, "%%MatrixMarket matrix coordinate real general");
  Eigen::Index rows = 0, columns = 0, entries = 0;
  file >> rows >> columns >> entries;
  ASSERT_EQ(rows, expected.rows());
  MatrixXd written = MatrixXd::Zero(rows, columns);
  // Matrix Market counts rows and columns from 1. Entries that are not listed stay zero, and the
  // countdown stops the loop before it reads past the last one.
  for (int row = 0, column = 0; entries > 0 && file >> row >> column; --entries) file >> written(row - 1, column - 1);
  EXPECT_LT((written - MatrixXd(expected)).norm(), 1e-12 * expected.norm());
}

TEST(LoadStepping, AFailedStepIsHalvedButNotForever) {
  // In one step the prediction would turn the elements inside out.
  Scenario scenario = Scenario::on_rollers();
  scenario.dirichlet[3] = {constant(4), "x"};
  std::vector<double> attempts;
  const LoadStepping settings{.n_steps = 1, .on_prediction = [&](double t, const VectorXd&) { attempts.push_back(t); }};
  const Model stretched(grid_mesh(Shape::Triangle, 1), 1, "NeoHookean", scenario);
  EXPECT_TRUE(std::isfinite(energy(stretched, equilibrium(stretched, settings).displacement)));
  // The full step fails, half of it succeeds, and the second half completes the load.
  EXPECT_THAT(attempts, testing::ElementsAre(1, 0.5, 1));

  attempts.clear();
  scenario.dirichlet[3] = {constant(0.1), "x"};
  scenario.rhs = constant(NAN);
  EXPECT_THROW(equilibrium(Model(grid_mesh(Shape::Tetrahedron, 2), 1, "NeoHookean", scenario), settings), SolveError);
  // A NaN load makes every attempt fail: the first one and ten halvings, down to a step of 1/1024,
  // before the solver gives up.
  EXPECT_EQ(attempts.size(), 11);
}

}  // namespace
}  // namespace orbenta::test
