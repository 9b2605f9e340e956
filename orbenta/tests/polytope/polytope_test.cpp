/*
 * Checks basis functions on polygonal and polyhedral cells, mostly by solving problems with a
 * known polynomial solution and measuring the error. grid_with_polytopes tags cells of a regular
 * grid, Space builds the ordinary bases and then those of the polytopes, and patch_error assembles
 * and solves on them with PatchProblem as data. Material parameters sit in the AssemblerUtils
 * singleton, which the Space constructor sets, so a Space has to be built before its formulation
 * is assembled. Further tests look at the outlines, integral constraints and harmonic fits
 * directly, and at layouts that must be refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/assembler/Problem.hpp"
#include "orbenta/assembler/RhsAssembler.hpp"
#include "orbenta/basis/lagrange_space.hpp"
#include "orbenta/basis/spline_space.hpp"
#include "orbenta/mesh/surface_utils.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/polytope/HarmonicBases.hpp"
#include "orbenta/polytope/PolygonalBasis2d.hpp"
#include "orbenta/polytope/PolygonalBasis3d.hpp"
#include "orbenta/quadrature/tensor_rules.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "support/grids.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

/// Its solution is a polynomial with values near 1, whatever the size and place of the mesh.
class PatchProblem final : public Problem {
 public:
  PatchProblem(const Mesh& mesh, int degree, int size)
      : Problem("patch"), box_(mesh.bounding_box()), degree_(degree), size_(size) {}

  bool is_scalar() const override { return size_ == 1; }
  bool is_rhs_zero() const override { return false; }
  bool has_exact_sol() const override { return true; }
  void bc(const BoundaryPoints& at, double /*t*/, Values& values) const override { exact(at.points, values); }

  // Sizes the output itself, unlike rhs, which assigns to rows that its caller must already have
  // allocated.
  void exact(const Points& points, Values& values) const override {
    values.resize(points.rows(), size_);
    for (int p = 0; p < points.rows(); ++p) {
      for (int c = 0; c < size_; ++c) values(p, c) = solution(points.row(p))(c).value;
    }
  }

  // Derives the load from the same expression that exact evaluates, so the two stay consistent
  // when the polynomial or the formulation changes.
  void rhs(const std::string& formulation, const Points& points, double /*t*/, Values& values) const override {
    for (int p = 0; p < points.rows(); ++p) {
      values.row(p) = AssemblerUtils::instance().compute_rhs(formulation, solution(points.row(p)));
    }
  }

 private:
  // Runs on automatic differentiation scalars, so one expression gives both the value for exact
  // and the derivatives for compute_rhs. With degree_ 1 the quadratic part is multiplied by 0 and
  // a linear function remains; with degree_ 2 it enters in full.
  PointVector<PointScalar2> solution(const RowVectorNd& point) const {
    // Subtracting the corner of the box first keeps a and b of order 1: on a mesh from 1000 to
    // 1001, a still runs from 0 to 1.
    const auto x = as_variables<PointScalar2>((point - box_.min).transpose());
    const double width = (box_.max - box_.min).maxCoeff();
    // The last coordinate is y again in 2D, giving b = 1.3 y / width, and z in 3D, giving b = (y +
    // 0.3 z) / width, so z takes part without a separate case.
    const PointScalar2 a = x(0) / width, b = (x(1) + 0.3 * x(x.size() - 1)) / width;
    PointVector<PointScalar2> u(size_);
    for (int c = 0; c < size_; ++c) {
      // The component number enters the coefficients, so mixed-up components would show as an
      // error: the factor of a is 1, 2, 3 and that of a * b is 0.4, -0.6, -1.6.
      u(c) = 0.3 + (1 + c) * a - 0.7 * b + (degree_ - 1.0) * (a * a + (0.4 - c) * a * b + 0.5 * b * b);
    }
    return u;
  }

  Mesh::BoundingBox box_;
  int degree_, size_;
};

// The tests override single fields with designated initializers, which must name them in the order
// declared here.
struct Options {
  std::string formulation = "Laplacian";
  int order = 2;
  int constraints = 2;
  // When set, order is not used, since the spline branch takes no element orders.
  bool use_spline = false;
  int n_samples = 10;
};

// Does its work in the constructor, where the order matters: the ordinary spaces fill n_nodes,
// bases and interfaces, which the polytope builders then take as input.
struct Space {
  Space(const Mesh& mesh, const Options& options) {
    AssemblerUtils::instance().set_parameters({{"size", mesh.dimension()},
                                               {"lambda", 1.5},
                                               {"mu", 0.8},
                                               {"k", 2.0},
                                               {"elasticity_tensor", nlohmann::json::array()},
                                               {"alphas", {2.0}},
                                               {"mus", {1.0}},
                                               {"Ds", {1.0}}});
    const Eigen::VectorXi orders = Eigen::VectorXi::Constant(mesh.n_elements(), options.order);
    n_nodes = options.use_spline ? build_spline_space(mesh, 4, bases, boundary, interfaces)
                                 : build_lagrange_space(mesh, 4, orders, true, bases, boundary, interfaces);
    // The casts are unchecked and rely on is_volume to tell the two mesh classes apart. One of
    // surfaces and outlines is passed on, and the other stays empty.
    if (mesh.is_volume()) {
      PolygonalBasis3d::build_bases(options.formulation, options.n_samples, static_cast<const Mesh3D&>(mesh), n_nodes,
                                    4, options.constraints, bases, bases, interfaces, surfaces);
    } else {
      PolygonalBasis2d::build_bases(options.formulation, options.n_samples, static_cast<const Mesh2D&>(mesh), n_nodes,
                                    4, options.constraints, bases, bases, interfaces, outlines);
    }
  }

  std::vector<ElementBases> bases;
  std::vector<LocalBoundary> boundary;
  InterfaceMap interfaces;
  std::map<int, MatrixXd> outlines;
  std::map<int, PolygonalBasis3d::Surface> surfaces;
  int n_nodes;
};

/// The largest error at a quadrature point of solving for a polynomial.
double patch_error(const Mesh& mesh, int degree, const Options& options) {
  Space built(mesh, options);
  const FunctionSpace space{built.n_nodes, built.bases, built.bases};
  // A tensor formulation has one unknown per space dimension at a node, a scalar one has a single
  // unknown.
  const int size = AssemblerUtils::instance().is_tensor(options.formulation) ? mesh.dimension() : 1;
  const PatchProblem problem(mesh, degree, size);
  std::vector<int> fixed;
  std::vector<LocalBoundary> neumann;
  problem.setup_bc(mesh, built.bases, built.boundary, fixed, neumann);

  SparseMatrix stiffness;
  AssemblerUtils::instance().assemble_problem(options.formulation, space, stiffness);
  const RhsAssembler loads(mesh, space, size, options.formulation, problem);
  // The load is negated before set_bc works on the vector; in the other order the prescribed
  // values would change sign.
  VectorXd rhs = -loads.assemble(1), u;
  loads.set_bc({built.boundary, fixed, 5, neumann}, rhs, 1);
  dirichlet_solve(*LinearSolver::create("Eigen::SparseLU", ""), stiffness, rhs, fixed, u);

  double error = 0;
  // Runs over polytopes as well as ordinary cells, so an error in either kind counts.
  for (const ElementBases& element : built.bases) {
    ElementAssemblyValues vals;
    vals.compute(element, element);
    MatrixXd exact;
    problem.exact(vals.mapped_points, exact);
    error = std::max(error, (vals.field_values(u, size) - exact).cwiseAbs().maxCoeff());
  }
  return error;
}

/// A grid over [shift, shift + width]^d in which some cells count as polytopes.
std::unique_ptr<Mesh> grid_with_polytopes(Shape shape, int n, const std::vector<int>& polytopes,
                                          double distortion = 0.1, double shift = 0, double width = 1) {
  geometry::IndexedMesh source = test::grid(shape, n, {.distortion = distortion});
  for (int v = 0; v < source.n_vertices(); ++v) {
    // Scales about the origin before moving, so width does not affect the shift. Only x and y
    // move: in 3D, z stays between 0 and width.
    source.vertex(v) = source.vertex(v) * width + Eigen::Vector3d(shift, shift, 0);
  }
  std::unique_ptr<Mesh> mesh = test::load(source);
  for (const int e : polytopes) mesh->set_tag(e, ElementType::InteriorPolytope);
  const MatrixXd centers = mesh->compute_element_barycenters();
  for (int e = 0; e < mesh->n_elements(); ++e) {
    const auto touches = [&](int p) {
      // Finds neighbours across corners too. With n = 5 and width 1 their barycentres lie about
      // 0.2 apart along an axis and the next ring about 0.4, so the limit of 0.3 leaves room for
      // the distortion on both sides.
      return (centers.row(e) - centers.row(p)).cwiseAbs().maxCoeff() < 1.5 * width / n;
    };
    // A polytope is at distance 0 from itself, so tagging has to come first for is_cube to leave
    // it out here.
    if (mesh->is_cube(e) && std::ranges::any_of(polytopes, touches)) mesh->set_tag(e, ElementType::InterfaceCube);
  }
  return mesh;
}

TEST(PolygonalBasis, PassesThePatchTestOfItsConstraintOrder) {
  struct Layout {
    const char* name;
    std::vector<int> polygons;
    double shift = 0, width = 1, tolerance = 1e-9;
  };
  // The first entry names its type because the compiler deduces the list's type from it; the plain
  // braces that follow could not supply one. Cell 12 is the middle of the 5 by 5 grid, and cell 6
  // touches it at one corner.
  for (const auto& [name, polygons, shift, width, tolerance] : {Layout{"centre", {12}},
                                                                {"sharing a vertex", {6, 12}},
                                                                {"far away", {6, 12}, 1000, 1, 1e-8},
                                                                {"tiny", {12}, 0, 2.5e-3},
                                                                {"large", {12}, 0, 100},
                                                                {"huge, with kernels 16 cells away", {12}, 0, 500}}) {
    const auto mesh = grid_with_polytopes(Shape::Quad, 5, polygons, 0.1, shift, width);
    for (const char* formulation : {"Laplacian", "Helmholtz", "LinearElasticity", "HookeLinearElasticity"}) {
      SCOPED_TRACE(testing::Message() << name << ", " << formulation);
      // Quadratic solution with second-order cells and quadratic constraints, then a linear
      // solution with first-order cells under both kinds of constraint.
      EXPECT_LT(patch_error(*mesh, 2, {.formulation = formulation}), tolerance);
      EXPECT_LT(patch_error(*mesh, 1, {.formulation = formulation, .order = 1}), tolerance);
      EXPECT_LT(patch_error(*mesh, 1, {.formulation = formulation, .order = 1, .constraints = 1}), tolerance);
    }
  }
  // The counterpart: without constraints the error must be visible, which shows that the bounds
  // above are not met by chance.
  EXPECT_GT(patch_error(*grid_with_polytopes(Shape::Quad, 5, {12}), 2, {.constraints = 0}), 1e-5);
}

TEST(PolygonalBasis, PassesThePatchTestAmongSplinesAndWithoutKernels) {
  const auto mesh = grid_with_polytopes(Shape::Quad, 7, {24}, 0);
  EXPECT_LT(patch_error(*mesh, 2, {.formulation = "LinearElasticity", .use_spline = true}), 1e-9);
  EXPECT_LT(patch_error(*mesh, 1, {.order = 1, .constraints = 1, .n_samples = 2}), 1e-9);
}

TEST(PolygonalBasis, FitsAHexagonAmongTrianglesThatReachesTheBoundary) {
  const geometry::IndexedMesh triangles = test::grid(Shape::Triangle, 4, {.distortion = 0.1});
  geometry::IndexedMesh source = geometry::IndexedMesh::from_facets(triangles.vertex_matrix(), Eigen::MatrixXi(0, 3));
  for (int f = 0; f < triangles.n_facets(); ++f) {
    // Leaves out the triangles around vertex 12 as well as numbers 2 and 3, which split the cell
    // with corners 1, 2, 7 and 6. The two facets added below close the gap again.
    if (std::ranges::count(triangles.facet(f), 12) == 0 && f != 2 && f != 3) source.add_facet(triangles.facet(f));
  }
  // Around the unused vertex 12, and on through the cell below to the boundary vertex 1.
  source.add_facet({1, 2, 7});
  source.add_facet({1, 7, 13, 18, 17, 11, 6});
  const auto mesh = test::load(source);
  for (const int order : {2, 3}) {
    EXPECT_LT(patch_error(*mesh, 2, {.formulation = "LinearElasticity", .order = order}), 1e-9);
  }

  const Space space(*mesh, {.formulation = "NeoHookean", .order = 1});
  const auto& [polygon, outline] = *space.outlines.begin();
  // Each of the 7 edges contributes 9 points, its 10 samples less the end that the next edge
  // starts with. Row 9 is therefore the start of the second edge, vertex 7. The check is fatal
  // because that row is read next.
  ASSERT_EQ(outline.rows(), 7 * 9);
  EXPECT_TRUE(outline.row(9).isApprox(mesh->point(7)));
  // The nodes of the polygon's functions must coincide with sampled outline points, up to
  // rounding.
  for (const Basis& basis : space.bases[polygon].bases) {
    EXPECT_LT((outline.rowwise() - basis.local_to_global[0].node).rowwise().norm().minCoeff(), 1e-15);
  }
}

TEST(PolygonalBasis, PolyhedraPassThePatchTest) {
  const auto mesh = grid_with_polytopes(Shape::Hexahedron, 3, {13}, 0);
  EXPECT_LT(patch_error(*grid_with_polytopes(Shape::Hexahedron, 3, {13}), 1, {.order = 1, .constraints = 1}), 1e-8);
  EXPECT_LT(patch_error(*mesh, 1, {.order = 1}), 1e-8);
  EXPECT_LT(patch_error(*mesh, 2, {}), 1e-8);
  EXPECT_LT(patch_error(*grid_with_polytopes(Shape::Hexahedron, 5, {62}, 0), 2, {.use_spline = true}), 1e-8);
  EXPECT_LT(patch_error(*mesh, 1, {.formulation = "LinearElasticity", .order = 1}), 1e-8);
  // Cells 21 and 26 of the 4 by 4 by 4 grid are diagonal neighbours that share an edge.
  EXPECT_LT(patch_error(*grid_with_polytopes(Shape::Hexahedron, 4, {21, 26}, 0, 1000), 2, {}), 1e-8);

  const Space space(*mesh, {.order = 1});
  const auto& [points, triangles] = space.surfaces.at(13);
  EXPECT_EQ(points.rows(), 110);
  // The triangles are wound so that the signed volume is negative, while the quadrature weights
  // add up to the positive volume of one cell, (1/3)^3.
  EXPECT_NEAR(signed_volume(points, triangles), -1.0 / 27, 1e-15);
  EXPECT_NEAR(space.bases[13].quadrature->weights.sum(), 1.0 / 27, 1e-15);
}

TEST(PolygonalBasis, IntegralsVanishOnlyForNodesAwayFromPolytopesAndTheBoundary) {
  const auto plane = grid_with_polytopes(Shape::Quad, 5, {12});
  const Space in_plane(*plane, {.order = 1});
  const MatrixXd U = PolygonalBasis2d::compute_integral_constraints("LinearElasticity", static_cast<Mesh2D&>(*plane),
                                                                    in_plane.n_nodes, in_plane.bases, in_plane.bases);
  EXPECT_EQ(U.cols(), 20);
  // Of 36 vertices 20 lie on the boundary, and 4 of the other 16 are corners of the polygon. For
  // the 12 left, integration by parts has no boundary term, so their rows vanish.
  EXPECT_EQ((U.rowwise().norm().array() < 1e-14).count(), 16 - 4);

  // The functions add up to 1, which leaves the Laplacian of each monomial times the volume.
  const auto solid = grid_with_polytopes(Shape::Hexahedron, 3, {13}, 0);
  const Space in_solid(*solid, {.order = 1});
  const MatrixXd B = PolygonalBasis3d::compute_integral_constraints("Laplacian", static_cast<Mesh3D&>(*solid),
                                                                    in_solid.n_nodes, in_solid.bases, in_solid.bases);
  // The linear and mixed monomials have Laplacian 0 and the three squares have 2. The volume is
  // 26/27 because the middle cell is not integrated.
  EXPECT_TRUE(B.colwise().sum().isApprox(MatrixXd{{0, 0, 0, 0, 0, 0, 2, 2, 2}} * 26 / 27));
}

TEST(PolygonalBasis, RefusesWhatItCannotFit) {
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Quad, 3, {1}), {}), std::out_of_range);
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Quad, 1, {0}), {}), std::out_of_range);
  // Cells 5 and 6 share an edge, whereas polygons that meet in a vertex are accepted.
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Quad, 4, {5, 6}), {}), std::invalid_argument);
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Hexahedron, 3, {4}), {}), std::invalid_argument);
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Tetrahedron, 3, {13 * 6}), {}), std::invalid_argument);
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Quad, 3, {4}), {.n_samples = 1}), std::invalid_argument);
  EXPECT_THROW(Space(*grid_with_polytopes(Shape::Quad, 3, {4}), {.constraints = 3}), std::runtime_error);
}

TEST(HarmonicBases, MeetsItsIntegralsWhateverTheValues) {
  HarmonicFit fit;
  // The centres lie outside the unit square that holds the collocation points and the quadrature.
  fit.centers = MatrixXd{{-1, 0.5}, {2, 0.3}, {0.5, 2}};
  fit.collocation_points = MatrixXd::Random(30, 2).cwiseAbs();
  // Three kernels and a quadratic have far fewer coefficients than there are points, so these
  // random values cannot be matched, yet the integrals have to hold almost to rounding.
  fit.values = MatrixXd::Random(30, 2);
  fit.integrals = MatrixXd::Random(2, 5);
  fit.frame = LocalFrame::global(2);
  QuadQuadrature::get_quadrature(4, fit.quadrature);
  const auto& [points, weights] = fit.quadrature;

  const RBFWithQuadratic quadratic("Laplacian", fit, true);
  // Integrand of grad(x^2) . grad(phi) + phi * Laplacian(x^2) for function 1, which is 2x * phi_x
  // + 2 * phi. Its target is column 3, as the columns run x, y, xy, x^2, y^2.
  const VectorXd against_x_squared =
      2 * points.col(0).cwiseProduct(quadratic.bases_grads(0, points).col(1)) + 2 * quadratic.basis(1, points);
  EXPECT_NEAR(weights.dot(against_x_squared), fit.integrals(1, 3), 1e-12);
  EXPECT_THROW(RBFWithQuadratic("LinearElasticity", fit, true), std::invalid_argument);

  const RBFWithLinear linear(fit, true);
  // For x and y the Laplacian is 0, which leaves the integral of the gradient itself as the first
  // two targets.
  EXPECT_TRUE((weights.transpose() * linear.grad(0, points)).isApprox(fit.integrals.topLeftCorner(1, 2)));
  const MatrixXd step = MatrixXd{{0, 1e-6}}.replicate(points.rows(), 1);
  const MatrixXd differences = (linear.bases_values(points + step) - linear.bases_values(points - step)) / 2e-6;
  EXPECT_TRUE(differences.isApprox(linear.bases_grads(1, points), 1e-6));

  fit.values(0, 0) = NAN;
  EXPECT_THROW(RBFWithLinear(fit, false), std::runtime_error);
}

TEST(HarmonicBases, PlanarMonomialsAndTheirStrongForms) {
  const MatrixXd point{{2, 3}};
  ElementAssemblyValues vals;
  // One slot for the constant, which the call leaves to its caller, and five from offset 1 on: x,
  // y, xy, x^2, y^2. Slot 3 is thus xy = 6 at (2, 3).
  vals.basis_data.resize(6);
  RBFWithQuadratic::setup_monomials_vals_2d(1, point, vals);
  EXPECT_EQ(vals.basis_data[3].values(0), 6);
  EXPECT_EQ(vals.basis_data[3].physical_gradients, (MatrixXd{{3, 2}}));
  EXPECT_EQ(vals.basis_data[5].reference_gradients, (MatrixXd{{0, 6}}));

  // The operator is μ Δu + (λ + μ) ∇ div u.
  AssemblerUtils::instance().set_parameters({{"size", 2}, {"lambda", 3.0}, {"mu", 1.0}});
  const VectorXd weight{{0.5}};
  const auto strong = RBFWithQuadratic::setup_monomials_strong_2d(2, "LinearElasticity", point, weight);
  EXPECT_TRUE(strong[1].isZero());
  // For u = (xy, 0), div u = y, so the operator gives 4 * (0, 1), and the weight 0.5 makes it (0,
  // 2). The other component gives (2, 0).
  EXPECT_EQ(strong[2], Eigen::Vector4d(0, 2, 2, 0));
  // For u = (x^2, 0) it is 1 * 2 + 4 * 2 = 10, halved to 5; for u = (0, x^2) the divergence is 0
  // and only 2 * 0.5 = 1 remains.
  EXPECT_EQ(strong[3], Eigen::Vector4d(5, 0, 0, 1));
  EXPECT_THROW(RBFWithQuadratic::setup_monomials_strong_2d(2, "Ogden", point, weight), std::invalid_argument);
}

}  // namespace
}  // namespace orbenta
