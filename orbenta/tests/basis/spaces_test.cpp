/*
 * Tests the Lagrange and spline spaces through the properties that assembly relies on: continuity
 * across shared sides, constants and polynomials reproduced, and boundary sides listed with the
 * right bases. The builders fill a Space, whose methods turn one coefficient per global node into
 * values and gradients inside an element. The shared checks walk over a mesh and evaluate such
 * fields from both elements at a side. Small hand-made meshes then pin down node counts and
 * constraint weights around irregular vertices, polygons and neighbors of another order.
 */
#include <gtest/gtest.h>

#include <Eigen/LU>
#include <cmath>
#include <numbers>
#include <random>

#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/basis/FEBasis2d.hpp"
#include "orbenta/basis/FEBasis3d.hpp"
#include "orbenta/basis/QuadraticBSpline.hpp"
#include "orbenta/basis/lagrange_space.hpp"
#include "orbenta/basis/spline_space.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/quadrature/BoundarySampler.hpp"
#include "support/grids.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using Eigen::VectorXi;
using geometry::IndexedMesh;

// The distortion keeps wrong mappings from cancelling out on equal cells, and the shuffling keeps
// a test from passing just because neighbors number their corners alike.
constexpr test::GridOptions scrambled{.distortion = 0.1, .shuffled = true};

// Holds the output of one builder call. A field is a vector with n_nodes entries, indexed by the
// global indices in the bases.
struct Space {
  std::vector<ElementBases> bases;
  std::vector<LocalBoundary> boundary;
  InterfaceMap interfaces;
  int n_nodes = 0;

  // A local basis may hang on several global nodes, as on a side whose neighbor has a lower order,
  // so its coefficient is the weighted sum over them. With a single entry of weight 1 it is just
  // the node's own coefficient.
  double coefficient(const Basis& basis, const VectorXd& field) const {
    double sum = 0;
    for (const Local2Global& global : basis.local_to_global) sum += global.weight * field(global.index);
    return sum;
  }

  // Gives one value for each row of `uv`. The evaluated functions are looked up by local_index,
  // not by the position of the basis in the list.
  VectorXd values(int element, const MatrixXd& uv, const VectorXd& field) const {
    std::vector<AssemblyValues> functions;
    bases[element].evaluate_bases(uv, functions);
    VectorXd sum = VectorXd::Zero(uv.rows());
    for (const Basis& basis : bases[element].bases)
      sum += coefficient(basis, field) * functions[basis.local_index].values;
    return sum;
  }

  /// At the first row of `uv`.
  VectorXd physical_gradient(int element, const MatrixXd& uv, const VectorXd& field) const {
    std::vector<AssemblyValues> functions;
    bases[element].evaluate_grads(uv, functions);
    VectorXd sum = VectorXd::Zero(uv.cols());
    for (const Basis& basis : bases[element].bases) {
      sum += coefficient(basis, field) * functions[basis.local_index].reference_gradients.row(0);
    }
    std::vector<MatrixXd> jacobians;
    bases[element].eval_geom_mapping_grads(uv, jacobians);
    // With the derivatives along reference axis i in row i of the Jacobian J, the chain rule reads
    // reference gradient = J * physical gradient, hence the plain inverse without a transpose.
    return jacobians[0].inverse() * sum;
  }

  VectorXd interpolate(const std::function<double(const RowVectorNd&)>& f) const {
    // Starts from NaN so that a node which no basis refers to stays visible;
    // expect_continuous_with_constants looks for such leftovers. Setting a coefficient to the
    // value at its node suits only nodal bases, so the polynomial check is used on Lagrange spaces
    // alone.
    VectorXd field = VectorXd::Constant(n_nodes, NAN);
    for (const ElementBases& element : bases) {
      for (const Basis& basis : element.bases) {
        for (const Local2Global& global : basis.local_to_global) field(global.index) = f(global.node);
      }
    }
    return field;
  }
};

Space lagrange(const Mesh& mesh, const VectorXi& orders, int quadrature_order = 4) {
  Space space;
  space.n_nodes =
      build_lagrange_space(mesh, quadrature_order, orders, true, space.bases, space.boundary, space.interfaces);
  return space;
}

// Gives the same order to all elements. The default quadrature order is enough here because the
// checks evaluate at their own points and do not integrate.
Space lagrange(const Mesh& mesh, int order, int quadrature_order = 4) {
  return lagrange(mesh, VectorXi::Constant(mesh.n_elements(), order), quadrature_order);
}

Space splines(const Mesh& mesh) {
  Space space;
  space.n_nodes = build_spline_space(mesh, 4, space.bases, space.boundary, space.interfaces);
  return space;
}

/// Calls `visit(element, point, neighbor, the same point in the neighbor)` for points all over every inner side.
void for_shared_points(const Mesh& mesh, const std::function<void(int, MatrixXd, int, MatrixXd)>& visit) {
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (mesh.is_polytope(e)) continue;
    const ElementTopology element(mesh, e);
    for (int s = 0; s < element.n_sides(); ++s) {
      const int other = element.side(s).neighbor;
      // Visits a pair once, from the element with the lower number. The comparison also drops a
      // negative index before it can reach is_polytope or transfer.
      if (other < e || mesh.is_polytope(other)) continue;
      MatrixXd uv, points;
      BoundarySampler::sample_parametric(side_of(element.shape()), s, 6, uv, points);
      for (const auto& point : points.rowwise()) visit(e, point, other, element.transfer(point, {mesh, other}));
    }
  }
}

void expect_continuous_with_constants(const Mesh& mesh, const Space& space) {
  // Random coefficients load all nodes at once, so a mismatch in a single shared basis shows up as
  // a jump. Coefficients of one must sum to the constant one, which tests that the bases, with
  // their weights, form a partition of unity.
  const VectorXd field = VectorXd::Random(space.n_nodes), ones = VectorXd::Ones(space.n_nodes);
  double jump = 0, constant_error = 0;
  for_shared_points(mesh, [&](int a, const MatrixXd& in_a, int b, const MatrixXd& in_b) {
    // Only the worst error is kept, so a broken space gives one failure for a mesh and not one for
    // each point.
    jump = std::max(jump, std::abs(space.values(a, in_a, field)(0) - space.values(b, in_b, field)(0)));
    constant_error = std::max(constant_error, std::abs(space.values(a, in_a, ones)(0) - 1));
  });
  EXPECT_LT(jump, 1e-12);
  EXPECT_LT(constant_error, 1e-12);
  EXPECT_TRUE(space.interpolate([](const auto&) { return 1; }).allFinite()) << "a node that no basis uses";
}

/// Every boundary side is listed, and only the bases that it names are alive on it.
void expect_boundary_is_listed(const Mesh& mesh, const Space& space) {
  // Counts the listed sides over all records. As each must have a positive boundary id, the final
  // comparison with the number of positive ids shows that no side is left out.
  int count = 0;
  for (const LocalBoundary& record : space.boundary) {
    const ElementBases& element = space.bases[record.element];
    for (int k = 0; k < record.count; ++k, ++count) {
      MatrixXd uv, points;
      BoundarySampler::sample_parametric(record.kind, record.local_ids[k], 6, uv, points);
      std::vector<AssemblyValues> functions;
      element.evaluate_bases(points, functions);
      std::vector<int> alive, named = element.primitive_local_nodes(record.global_ids[k], mesh);
      for (int b = 0; b < std::ssize(functions); ++b) {
        // The norm runs over all sample points, so a basis that vanishes at some of them still
        // counts as alive. Indices are added in ascending order, which is why only the other list
        // needs sorting.
        if (functions[b].values.norm() > 1e-10) alive.push_back(b);
      }
      std::ranges::sort(named);
      EXPECT_EQ(named, alive);
      EXPECT_GT(mesh.get_boundary_id(record.global_ids[k]), 0);
    }
  }
  EXPECT_EQ(count, std::ranges::count_if(mesh.boundary_ids(), [](int id) { return id > 0; }));
}

/// The elements are straight, so their linear space is their geometry.
void expect_reproduces_degree(const Mesh& mesh, const Space& space, int degree) {
  // In the plane this is (2x + y - 0.8)^degree. The unequal factors of x and y make swapped axes
  // or permuted nodes change the result, which a symmetric polynomial could hide.
  const auto polynomial = [&](const RowVectorNd& x) { return std::pow(x.sum() + x(0) - 0.8, degree); };
  const VectorXd field = space.interpolate(polynomial);
  const Space geometry = lagrange(mesh, 1);
  // The coordinates add up to 0.71, so the point lies inside the reference tetrahedron as well as
  // the cube; the first two serve for triangles and quads.
  const MatrixXd uv = MatrixXd{{0.21, 0.13, 0.37}}.leftCols(mesh.dimension());
  for (int e = 0; e < mesh.n_elements(); ++e) {
    MatrixXd x;
    geometry.bases[e].eval_geom_mapping(uv, x);
    ASSERT_NEAR(space.values(e, uv, field)(0), polynomial(x), 1e-12) << "element " << e;
  }
}

TEST(LagrangeSpace, UniformOrdersShareEveryNode) {
  for (const auto& [shape, max_order] :
       {std::pair(Shape::Triangle, 4), {Shape::Quad, 2}, {Shape::Tetrahedron, 4}, {Shape::Hexahedron, 2}}) {
    const auto mesh = test::grid_mesh(shape, 2, scrambled);
    for (int p = 1; p <= max_order; ++p) {
      SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << " order " << p);
      const Space space = lagrange(*mesh, p);
      // Two cells along a side with p steps each give 2p + 1 nodes, if shared ones are counted
      // once: 81 for triangles of order 4, 125 for hexahedra of order 2.
      EXPECT_EQ(space.n_nodes, std::pow(2 * p + 1, mesh->dimension()));
      expect_continuous_with_constants(*mesh, space);
      expect_reproduces_degree(*mesh, space, p);
      expect_boundary_is_listed(*mesh, space);
      EXPECT_EQ(space.bases.front().shape_functions, space.bases.back().shape_functions);
      // Even at order 1, the map of a quad or hexahedron has mixed terms such as u * v, so only
      // linear simplices may count as affine.
      EXPECT_EQ(space.bases.front().is_affine(), p == 1 && mesh->is_simplex(0));
    }
  }
}

TEST(LagrangeSpace, OrderZeroHasOneNodePerSimplex) {
  for (const Shape shape : {Shape::Triangle, Shape::Tetrahedron}) {
    const auto mesh = test::grid_mesh(shape, 2);
    const Space space = lagrange(*mesh, 0);
    EXPECT_EQ(space.n_nodes, mesh->n_elements());
    // The single node of a constant element sits at its barycenter. Element 3 is checked so that
    // an index stuck at the first element would show.
    EXPECT_TRUE(space.bases[3].bases[0].local_to_global[0].node.isApprox(mesh->compute_element_barycenters().row(3)));
  }
}

TEST(LagrangeSpace, MixedOrdersStayContinuous) {
  // The engine's numbers are fixed by the C++ standard, and taking a remainder instead of a
  // library distribution keeps the orders the same on all platforms.
  std::mt19937 random(1);
  for (const Shape shape : {Shape::Triangle, Shape::Tetrahedron}) {
    const auto mesh = test::grid_mesh(shape, shape == Shape::Triangle ? 5 : 2, scrambled);
    for (const int lowest : {1, 2, 3}) {
      VectorXi orders(mesh->n_elements());
      // Draws from lowest to 4, for example 3 or 4 when lowest is 3.
      for (int& order : orders) order = lowest + static_cast<int>(random() % (5 - lowest));
      const Space space = lagrange(*mesh, orders);
      expect_continuous_with_constants(*mesh, space);
      // The mixed space holds all polynomials only up to the smallest order that may occur, so a
      // higher degree cannot be expected.
      expect_reproduces_degree(*mesh, space, lowest);
    }
  }
}

TEST(LagrangeSpace, CubicNodesFollowALinearNeighbor) {
  Mesh3D mesh;
  // Two tetrahedra share the face 1, 2, 3; the first is cubic and the second linear.
  mesh.build_from_matrices(MatrixXd{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                           Eigen::MatrixXi{{0, 1, 2, 3}, {1, 2, 3, 4}});
  const Space space = lagrange(mesh, Eigen::Vector2i(3, 1));
  // The 5 vertices are joined by two nodes on each of the 3 edges at vertex 0 and one on each of
  // the 3 faces there, 14 in all. The shared face adds none, since its cubic nodes depend on its
  // vertices.
  EXPECT_EQ(space.n_nodes, 5 + 3 * 2 + 3);
  std::map<int, int> entries_by_thirds;
  for (const Basis& basis : space.bases[0].bases) {
    // Rounding to thirds gives exact map keys, and a needless entry of weight zero would appear
    // under key 0.
    for (const Local2Global& global : basis.local_to_global) ++entries_by_thirds[std::lround(3 * global.weight)];
  }
  // Of the 20 cubic bases, 13 are free with weight 1: 4 vertices, 6 edge nodes and 3 face nodes.
  // The 6 nodes on shared edges take 1/3 and 2/3 from the edge's ends, and the node in the shared
  // face takes 1/3 from each of three vertices. That makes 9 thirds and 6 two-thirds.
  EXPECT_EQ(entries_by_thirds, (std::map<int, int>{{1, 6 + 3}, {2, 6}, {3, 13}}));
}

TEST(LagrangeSpace, RejectsOrdersWithoutAContinuousSpace) {
  const auto triangles = test::grid_mesh(Shape::Triangle, 1), hexahedra = test::grid_mesh(Shape::Hexahedron, 2);
  IndexedMesh source = test::grid(Shape::Quad, 1);
  // The triangle leans on the right side of the square, so the mesh has one inner edge between a
  // quad and a triangle.
  source.add_facet({1, source.add_vertex({2, 0, 0}), 3});
  const auto quad_and_triangle = test::load(source);
  VectorXi one_raised = VectorXi::Ones(8);
  one_raised(3) = 2;

  // In turn: an order that is too high, constants beside linears, three orders for two elements,
  // cubic hexahedra, a single raised hexahedron, and unequal orders across the quad and triangle
  // in both directions.
  for (const auto& [mesh, orders] : {std::pair<Mesh*, VectorXi>(triangles.get(), Eigen::Vector2i(5, 5)),
                                     {triangles.get(), Eigen::Vector2i(0, 1)},
                                     {triangles.get(), Eigen::Vector3i(1, 1, 1)},
                                     {hexahedra.get(), VectorXi::Constant(8, 3)},
                                     {hexahedra.get(), one_raised},
                                     {quad_and_triangle.get(), Eigen::Vector2i(2, 1)},
                                     {quad_and_triangle.get(), Eigen::Vector2i(1, 2)}}) {
    EXPECT_THROW(lagrange(*mesh, orders), std::invalid_argument) << orders.transpose();
  }
  EXPECT_THROW(lagrange(*triangles, 1, 16), std::invalid_argument);
  EXPECT_THROW(splines(*quad_and_triangle), std::invalid_argument);
  // A quad and a triangle do fit together when their orders are equal, so the mesh itself is not
  // the reason for the rejections above.
  expect_continuous_with_constants(*quad_and_triangle, lagrange(*quad_and_triangle, 2));
}

TEST(LagrangeSpace, BothElementsListASharedSideAlike) {
  // Compares global indices position by position, so the same nodes in another sequence fail as
  // well. Looking at the first entry is enough because uniform orders need no constraints.
  const auto expect_same_nodes = [](const Space& space, int a, const auto& in_a, int b, const auto& in_b) {
    ASSERT_EQ(in_a.size(), in_b.size());
    for (size_t k = 0; k < in_a.size(); ++k) {
      EXPECT_EQ(space.bases[a].bases[in_a[k]].local_to_global[0].index,
                space.bases[b].bases[in_b[k]].local_to_global[0].index);
    }
  };
  Space space;
  // Order 4 puts three nodes inside an edge, so a list that runs the wrong way on one side is
  // noticed.
  for (const auto& [shape, order, list] : {std::tuple(Shape::Triangle, 4, &FEBasis2d::tri_edge_local_nodes),
                                           {Shape::Quad, 2, &FEBasis2d::quad_edge_local_nodes}}) {
    Mesh2D plane;
    plane.load(test::grid(shape, 2, scrambled));
    const Eigen::VectorXi orders = Eigen::VectorXi::Constant(plane.n_elements(), order);
    build_lagrange_space(plane, 4, orders, false, space.bases, space.boundary, space.interfaces);
    // Turns around element 0 until the edge has a neighbor. The loop ends because each cell of a 2
    // by 2 grid has an inner edge.
    auto edge = plane.get_index_from_face(0);
    while (plane.is_boundary_edge(edge.edge)) edge = plane.next_around_face(edge);
    const auto across = plane.switch_face(edge);
    expect_same_nodes(space, 0, list(order, plane, edge), across.face, list(order, plane, across));
  }
  for (const auto& [shape, order, list] : {std::tuple(Shape::Tetrahedron, 4, &FEBasis3d::tet_face_local_nodes),
                                           {Shape::Hexahedron, 2, &FEBasis3d::hex_face_local_nodes}}) {
    Mesh3D solid;
    solid.load(test::grid(shape, 2, scrambled));
    const Eigen::VectorXi orders = Eigen::VectorXi::Constant(solid.n_elements(), order);
    build_lagrange_space(solid, 4, orders, false, space.bases, space.boundary, space.interfaces);
    auto face = solid.get_index_from_element_face(0);
    // Tries the faces of element 0 in turn until one is shared, which a grid of more than one cell
    // guarantees.
    for (int k = 1; solid.is_boundary_face(face.face); ++k) face = solid.get_index_from_element_face(0, k, 1);
    const auto across = solid.switch_element(face);
    expect_same_nodes(space, 0, list(order, solid, face), across.element, list(order, solid, across));
  }
}

TEST(QuadraticBSpline, MatchesItsPiecesAndTheLimitAtTheLastKnot) {
  struct Case {
    QuadraticBSpline::Knots knots;
    double x, value, slope;
  };
  // The values are dyadic fractions, so exact comparison works. For example, knots -2, -1, 0, 1 at
  // 0.25 use the last piece, (1 - x)² / 2 = 9/32. Repeated knots clamp the spline, and at a last
  // knot such as 5 the limit from the left is expected, where half-open intervals alone would give
  // 0. Points outside the support, and NaN, give 0.
  for (const auto& [knots, x, value, slope] : {Case{{-2, -1, 0, 1}, 0.25, 9.0 / 32, -0.75},
                                               {{-1, 0, 1, 2}, 0.25, 11.0 / 16, 0.5},
                                               {{0, 1, 2, 3}, 0.25, 1.0 / 32, 0.25},
                                               {{0, 0, 0, 1}, 0, 1, -2},
                                               {{0, 0, 1, 2}, 0, 0, 2},
                                               {{0, 1, 5, 5}, 5, 0, -0.5},
                                               {{1, 5, 5, 5}, 5, 1, 0.5},
                                               {{0, 1, 2, 3}, 3.5, 0, 0},
                                               {{0, 1, 2, 3}, NAN, 0, 0}}) {
    QuadraticBSpline spline;
    spline.init(knots);
    MatrixXd values, slopes;
    spline.interpolate(MatrixXd::Constant(1, 2, x), values);
    spline.derivative(MatrixXd::Constant(1, 2, x), slopes);
    EXPECT_EQ(values, MatrixXd::Constant(2, 1, value)) << x;
    EXPECT_EQ(slopes, MatrixXd::Constant(2, 1, slope)) << x;
  }
  QuadraticBSpline2d product;
  product.init({{{0, 0, 0, 1}, {0, 1, 2, 3}}});
  // The clamped factor is 1 at its first knot and the other is 0.5² / 2, so the product is 0.125.
  EXPECT_EQ(product.interpolate(0.0, 0.5), 0.125);
}

TEST(SplineSpace, IsSmoothOnARegularGrid) {
  for (const Shape shape : {Shape::Quad, Shape::Hexahedron}) {
    for (const int n : {1, 3}) {
      const auto mesh = test::grid_mesh(shape, n, scrambled);
      const Space space = splines(*mesh);
      // A row of n cells carries n + 2 quadratic splines, so n = 3 gives 25 nodes in the plane and
      // 125 in space.
      EXPECT_EQ(space.n_nodes, std::pow(n + 2, mesh->dimension()));
      expect_continuous_with_constants(*mesh, space);
      expect_boundary_is_listed(*mesh, space);

      const VectorXd field = VectorXd::Random(space.n_nodes);
      for_shared_points(*mesh, [&](int a, const MatrixXd& in_a, int b, const MatrixXd& in_b) {
        // Gradients are compared in physical coordinates because the reference axes of two
        // shuffled cells need not line up.
        EXPECT_LT((space.physical_gradient(a, in_a, field) - space.physical_gradient(b, in_b, field)).norm(), 1e-12);
      });
    }
  }
}

/// A regular polygon cut into quads at its centre and the middles of its edges.
IndexedMesh star(int n) {
  IndexedMesh mesh;
  for (int k = 0; k < 2 * n; ++k) {
    // Odd vertices are the polygon's corners at radius 1, even ones the middles of its edges at
    // radius cos(π / n).
    const double angle = std::numbers::pi * k / n, radius = k % 2 == 0 ? std::cos(std::numbers::pi / n) : 1;
    mesh.add_vertex({radius * std::cos(angle), radius * std::sin(angle), 0});
  }
  const int center = mesh.add_vertex({0, 0, 0});
  // The remainder closes the ring: for n = 3 the last quad is 6, 4, 5, 0. The centre, vertex 2n,
  // belongs to all n quads.
  for (int k = 0; k < n; ++k) mesh.add_facet({center, 2 * k, 2 * k + 1, (2 * k + 2) % (2 * n)});
  return mesh;
}

// Each corner of the inner square touches three quads, which gives four irregular inner vertices
// close together.
IndexedMesh square_in_ring() {
  return IndexedMesh::from_facets(
      MatrixXd{{1, 1}, {2, 1}, {2, 2}, {1, 2}, {0, 0}, {3, 0}, {3, 3}, {0, 3}},
      Eigen::MatrixXi{{0, 1, 2, 3}, {4, 5, 1, 0}, {5, 6, 2, 1}, {6, 7, 3, 2}, {7, 4, 0, 3}});
}

/// Three quads around a re-entrant corner, and a star whose centre is irregular too.
IndexedMesh notched_star() {
  IndexedMesh mesh = star(3);
  // Vertex 0 is the middle of a polygon edge at (0.5, 0), where two quads already meet; the new
  // one fills another 90 degrees and leaves the notch.
  mesh.add_facet({0, mesh.add_vertex({1.5, 0, 0}), mesh.add_vertex({1.5, 0.9, 0}), 1});
  return mesh;
}

// Starts each quad at a later corner, so 0, 1, 2, 3 becomes 1, 2, 3, 0 after one step. Shape and
// orientation stay the same while the reference axes turn, which exposes code that assumes one
// starting corner.
IndexedMesh with_corners_rotated(const IndexedMesh& quads, int steps) {
  Eigen::MatrixXi facets(quads.n_facets(), 4);
  for (int f = 0; f < facets.rows(); ++f) {
    for (int k = 0; k < 4; ++k) facets(f, k) = quads.facet(f)[(k + steps) % 4];
  }
  return IndexedMesh::from_facets(quads.vertex_matrix(), facets);
}

IndexedMesh extruded(const IndexedMesh& quads, int layers) {
  IndexedMesh mesh;
  const int n = quads.n_vertices();
  for (int z = 0; z <= layers; ++z) {
    for (int v = 0; v < n; ++v) mesh.add_vertex(quads.vertex(v) + Eigen::Vector3d(0, 0, z));
  }
  for (int cell = 0; cell < layers * quads.n_facets(); ++cell) {
    std::array<int, 8> corners;
    for (int k = 0; k < 8; ++k) {
      // The remainder picks the quad and the quotient the layer; corners 4 to 7 lie one layer
      // higher. For star(3), with 7 vertices and 3 quads, cell 4 is quad 1 (6, 2, 3, 4) in layer
      // 1, and its corner 5 is 2 + 2 * 7 = 16.
      corners[k] = quads.facet(cell % quads.n_facets())[k % 4] + (cell / quads.n_facets() + k / 4) * n;
    }
    mesh.add_cell(geometry::CellType::hexahedron, corners);
  }
  return mesh;
}

// The tagger gives quadratic Lagrange elements to the inner cells at an irregular vertex and to every cell at an
// irregular edge. Tagged by hand, all cells carry splines.
TEST(SplineSpace, IsContinuousAroundIrregularVerticesAndEdges) {
  for (const IndexedMesh& quads : {star(3), star(5), square_in_ring(), notched_star()}) {
    for (int steps = 0; steps < 4; ++steps) {
      const IndexedMesh rotated = with_corners_rotated(quads, steps);
      for (const auto& [source, refinements] : {std::pair(rotated, 0), {rotated, 2}, {extruded(rotated, 1), 1}}) {
        for (const bool all_splines : {false, true}) {
          SCOPED_TRACE(testing::Message() << quads.n_facets() << " quads, " << source.n_cells() << " cells, turn "
                                          << steps << (all_splines ? ", all splines" : ""));
          const auto mesh = test::load(source);
          std::vector<int> parents;
          mesh->refine(refinements, 0, parents);
          // Tagging comes after refining, because refinement creates the cells that are to be
          // tagged.
          for (int e = 0; all_splines && e < mesh->n_elements(); ++e)
            mesh->set_tag(e, ElementType::RegularBoundaryCube);
          expect_continuous_with_constants(*mesh, splines(*mesh));
        }
      }
    }
  }
}

TEST(SplineSpace, BlendsTheControlNodesAroundAnIrregularHinge) {
  // In both cases the weights sum to 1, which keeps constants exact: 3 * 1/3, and 2 * 0.8 - 3 *
  // 0.2. Their order is checked too, since they are compared by position.
  for (const auto& [valence, weights] : {std::pair(3, std::vector(3, 1.0 / 3)), {5, {-0.2, -0.2, -0.2, 0.8, 0.8}}}) {
    for (const IndexedMesh& source : {star(valence), extruded(star(valence), 2)}) {
      const auto mesh = test::load(source);
      for (int e = 0; e < mesh->n_elements(); ++e) mesh->set_tag(e, ElementType::RegularBoundaryCube);
      const Space space = splines(*mesh);
      // Each quad accounts for four nodes in the plane. Two layers carry 2 + 2 = 4 splines along
      // the height, so the extruded star(3) has 12 * 4 = 48.
      EXPECT_EQ(space.n_nodes, 4 * valence * (mesh->is_volume() ? 4 : 1));
      expect_continuous_with_constants(*mesh, space);

      int n_blended = 0;
      for (const Basis& basis : space.bases[0].bases) {
        if (basis.local_to_global.size() == 1) continue;
        ++n_blended;
        ASSERT_EQ(basis.local_to_global.size(), weights.size());
        for (size_t k = 0; k < weights.size(); ++k) EXPECT_NEAR(basis.local_to_global[k].weight, weights[k], 1e-15);
      }
      // In the plane only the basis at the centre is blended. In space the same happens to each of
      // the three splines that the cell has along the hinge.
      EXPECT_EQ(n_blended, mesh->is_volume() ? 3 : 1);
    }
  }
}

TEST(SplineSpace, ClampsAtAPolygonAndJoinsQuadsThatOnlyShareAVertex) {
  Mesh2D mesh;
  mesh.load(test::grid(Shape::Quad, 2));
  mesh.set_tag(1, ElementType::InteriorPolytope);
  mesh.set_tag(3, ElementType::InteriorPolytope);
  Space beside;
  // The two remaining quads form a strip of one by two cells, with 1 + 2 splines across and 2 + 2
  // along it.
  EXPECT_EQ(SplineBasis2d::build_bases(mesh, 4, beside.bases, beside.boundary, beside.interfaces), 3 * 4);
  ASSERT_EQ(beside.interfaces.size(), 2);
  // Each remaining quad touches a polygon on one side, and the interface names the three of its
  // nine bases that live there.
  for (const auto& [edge, data] : beside.interfaces) EXPECT_EQ(data.local_bases, (std::vector{2, 5, 8}));

  mesh.load(test::grid(Shape::Quad, 2));
  mesh.set_tag(1, ElementType::InteriorPolytope);
  mesh.set_tag(2, ElementType::InteriorPolytope);
  mesh.update_elements_tag();
  const Space diagonal = splines(mesh);
  // Quads 0 and 3 meet only at the middle vertex, so their nine nodes each share a single one: 9 +
  // 9 - 1 = 17.
  EXPECT_EQ(diagonal.n_nodes, 17);
  EXPECT_TRUE(diagonal.bases[0].is_complete() && diagonal.bases[3].is_complete());
}

}  // namespace
}  // namespace orbenta
