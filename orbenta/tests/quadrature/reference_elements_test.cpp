/*
 * Checks Lagrange elements and the samplers of reference cells against polynomial identities and
 * hand-computed numbers. The first tests pin node order, basis values, gradients and the handling
 * of bad arguments, both through LagrangeElement, which is fetched by shape and order, and through
 * the free functions in autogen. The later ones take points and weights from the boundary, edge
 * and cell samplers and add them up to fluxes, lengths, areas and volumes with known totals.
 * Several tests fill an output matrix with 99 or reuse one of another size, so that a missed
 * resize or a stray write shows.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>

#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/autogen/lagrange_bases.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/quadrature/BoundarySampler.hpp"
#include "orbenta/quadrature/EdgeSampler.hpp"
#include "orbenta/quadrature/RefElementSampler.hpp"
#include "support/grids.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Covers simplices and cubes in two and three dimensions, so the tests looping over it ask each
// cell for its dimension.
constexpr std::array all_shapes = {Shape::Triangle, Shape::Quad, Shape::Tetrahedron, Shape::Hexahedron};

TEST(LagrangeElement, InterpolatesPolynomialsOfItsOrder) {
  for (const Shape shape : all_shapes) {
    const int dim = reference_cell(shape).dimension;
    // Random() draws from [-1, 1], so points also fall outside the cell. The identity tested is
    // one between polynomials and holds there too.
    const MatrixXd points = MatrixXd::Random(5, dim);
    const VectorXd direction = VectorXd::Random(dim);
    for (int p = 0; p <= LagrangeElement::max_order(shape); ++p) {
      SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << " order " << p);
      const LagrangeElement& element = LagrangeElement::get(shape, p);
      // The n-th power of a linear function has total degree n, so simplex and cube elements of
      // order n must both reproduce it. The declared return type evaluates the expression while
      // its temporaries still exist. At p = 0 the gradient below asks for n = -1, and the factor p
      // cancels that term.
      const auto power = [&](const MatrixXd& x, int n) -> VectorXd { return ((x * direction).array() + 0.7).pow(n); };

      // The errors start as the exact values and lose one basis function's share per pass, so what
      // is left after the loop is the interpolation error. The outputs are sized here because
      // evaluate() refuses a values vector that does not match the points.
      VectorXd value_error = power(points, p), at_nodes(element.size()), values(5);
      MatrixXd gradient_error = p * power(points, p - 1) * direction.transpose(), gradients(5, dim);
      for (int i = 0; i < element.size(); ++i) {
        element.evaluate(i, element.nodes(), at_nodes);
        // Function i is 1 at node i and 0 at the others, which is what lets nodal values serve as
        // the coefficients below.
        EXPECT_LT((at_nodes - VectorXd::Unit(element.size(), i)).norm(), 1e-14);
        element.evaluate(i, points, values);
        element.evaluate_gradient(i, points, gradients);
        value_error -= power(element.nodes(), p)(i) * values;
        gradient_error -= power(element.nodes(), p)(i) * gradients;
      }
      EXPECT_LT(value_error.norm() + gradient_error.norm(), 1e-11);
    }
  }
}

// A consistent renumbering of nodes and functions would still pass the interpolation test, so
// samples of the order itself are pinned here.
TEST(LagrangeElement, KeepsItsNumbering) {
  MatrixXd out;
  // The third row can be checked by hand: function 16 of order 3 is 27xyw with w = 1-x-y-z, and w
  // is -0.5 at (-1, 2, 0.5). Its derivatives are 27(yw - xy) = 27, 27(xw - xy) = 67.5 and -27xy =
  // 54.
  for (const auto& [order, index, expected] : {std::tuple(4, 22, MatrixXd{{-224, -368, -320}}),
                                               {4, 5, MatrixXd{{46, 100, 100}}},
                                               {3, 16, MatrixXd{{27, 67.5, 54}}}}) {
    autogen::p_grad_basis_value_3d(order, index, MatrixXd{{-1, 2, 0.5}}, out);
    EXPECT_TRUE(out.isApprox(expected)) << out;
  }
  autogen::p_nodes_2d(4, out);
  // The first of these rows is the last edge node, the other three are the interior nodes.
  EXPECT_EQ(out.bottomRows(4), (MatrixXd{{0, 0.25}, {0.25, 0.25}, {0.25, 0.5}, {0.5, 0.25}}));
  autogen::q_nodes_3d(2, out);
  EXPECT_EQ(out.middleRows(19, 3), (MatrixXd{{0, 0.5, 1}, {0, 0.5, 0.5}, {1, 0.5, 0.5}}));

  using List = std::vector<int>;
  // Side nodes follow the order of the corners asked for. The element numbers this edge from
  // corner 2 to corner 0 as 9, 10, 11, so going from 0 to 2 returns them reversed.
  EXPECT_EQ(LagrangeElement::get(Shape::Triangle, 4).side_nodes(List{0, 2}), (List{0, 11, 10, 9, 2}));
  // A face lists its corners, its edge nodes and then its interior nodes, here by the corner they
  // lie nearest: 22 is (1, 1, 0)/4 by corner 0, 24 is (2, 1, 0)/4 by corner 1 and 23 is (1, 2,
  // 0)/4 by corner 2.
  EXPECT_EQ(LagrangeElement::get(Shape::Tetrahedron, 4).side_nodes(List{0, 1, 2}),
            (List{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22, 24, 23}));
  EXPECT_EQ(LagrangeElement::get(Shape::Hexahedron, 2).side_nodes(List{0, 1, 2, 3}),
            (List{0, 1, 2, 3, 8, 9, 10, 11, 24}));
}

// Each node as whole numbers over a common denominator.
struct NodeTable {
  void (*nodes)(int, MatrixXd&);
  int order;
  // Equals the order from order 1 on. Order 0 has a single node, at 1/3 in each coordinate for the
  // p functions and at 1/2 for the q functions.
  double denominator;
  // One entry per node in the order of numbering, each with as many numbers as the cell has
  // dimensions.
  std::vector<std::vector<int>> numerators;
};

TEST(LagrangeElement, NodeTablesKeepTheirOrder) {
  using namespace autogen;
  // clang-format off
  const NodeTable tables[] = {
      {&p_nodes_2d, 0, 3, {{1, 1}}},
      {&p_nodes_2d, 1, 1, {{0, 0}, {1, 0}, {0, 1}}},
      {&p_nodes_2d, 2, 2, {{0, 0}, {2, 0}, {0, 2}, {1, 0}, {1, 1}, {0, 1}}},
      {&p_nodes_2d, 3, 3, {{0, 0}, {3, 0}, {0, 3}, {1, 0}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {0, 1}, {1, 1}}},
      {&p_nodes_2d, 4, 4, {{0, 0}, {4, 0}, {0, 4}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 3}, {0, 2},
                           {0, 1}, {1, 1}, {1, 2}, {2, 1}}},
      {&q_nodes_2d, 0, 2, {{1, 1}}},
      {&q_nodes_2d, 1, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {&q_nodes_2d, 2, 2, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}}},
      {&p_nodes_3d, 0, 3, {{1, 1, 1}}},
      {&p_nodes_3d, 1, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {&p_nodes_3d, 2, 2, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
                           {1, 0, 1}, {0, 1, 1}}},
      {&p_nodes_3d, 3, 3, {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 2, 0},
                           {0, 2, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 2}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {0, 1, 2},
                           {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
      {&p_nodes_3d, 4, 4, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0},
                           {2, 2, 0}, {1, 3, 0}, {0, 3, 0}, {0, 2, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3},
                           {3, 0, 1}, {2, 0, 2}, {1, 0, 3}, {0, 3, 1}, {0, 2, 2}, {0, 1, 3}, {1, 1, 0}, {1, 2, 0},
                           {2, 1, 0}, {1, 0, 1}, {1, 0, 2}, {2, 0, 1}, {2, 1, 1}, {1, 1, 2}, {1, 2, 1}, {0, 2, 1},
                           {0, 1, 2}, {0, 1, 1}, {1, 1, 1}}},
      {&q_nodes_3d, 0, 2, {{1, 1, 1}}},
      {&q_nodes_3d, 1, 1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
      {&q_nodes_3d, 2, 2, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2},
                           {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1},
                           {1, 0, 2}, {2, 1, 2}, {1, 2, 2}, {0, 1, 2}, {0, 1, 1}, {2, 1, 1}, {1, 0, 1}, {1, 2, 1},
                           {1, 1, 0}, {1, 1, 2}, {1, 1, 1}}},
  };
  // clang-format on
  for (const NodeTable& table : tables) {
    MatrixXd expected(table.numerators.size(), table.numerators.front().size());
    for (int i = 0; i < expected.rows(); ++i) {
      // One division of small whole numbers gives the double nearest to the fraction, so the
      // comparison below can be exact.
      for (int c = 0; c < expected.cols(); ++c) expected(i, c) = table.numerators[i][c] / table.denominator;
    }
    // No table has two rows, so the function has to resize this matrix as well as fill it.
    MatrixXd nodes = MatrixXd::Constant(2, 3, 99);
    table.nodes(table.order, nodes);
    EXPECT_EQ(nodes, expected) << "order " << table.order << " with " << expected.rows() << " nodes";
  }
}

TEST(LagrangeElement, EachFreeFunctionServesItsOwnShape) {
  using namespace autogen;
  const MatrixXd planar{{-1, 2}}, solid{{-1, 2, 0.5}};
  // Function 4 of order 2 is 4xy, 4x(1-x)(1-y)(1-2y), 4x(1-x-y-z) and (1-x)(1-2x)(1-y)(1-2y)z(2z-1).
  for (const auto& [nodes, value, gradient, point, n_nodes, expected] : {
           // Each expected row holds the value, then the gradient. For the triangle, 4xy at (-1,
           // 2) is -8, with derivatives 4y = 8 and 4x = -4. For the hexahedron, 2z-1 vanishes at z
           // = 0.5, so the value and the x and y derivatives are 0, and the z derivative is 2 * 3
           // * (-1) * (-3) * 1 = 18.
           std::tuple(&p_nodes_2d, &p_basis_value_2d, &p_grad_basis_value_2d, planar, 6, MatrixXd{{-8, 8, -4}}),
           {&q_nodes_2d, &q_basis_value_2d, &q_grad_basis_value_2d, planar, 9, MatrixXd{{-24, 36, -40}}},
           {&p_nodes_3d, &p_basis_value_3d, &p_grad_basis_value_3d, solid, 10, MatrixXd{{2, 2, 4, 4}}},
           {&q_nodes_3d, &q_basis_value_3d, &q_grad_basis_value_3d, solid, 27, MatrixXd{{0, 0, 0, 18}}},
       }) {
    // One matrix takes all three results and must be resized by each call: for the triangle to
    // 6x2, then 1x1, then 1x2.
    MatrixXd out;
    nodes(2, out);
    EXPECT_EQ(out.rows(), n_nodes);
    value(2, 4, point, out);
    EXPECT_EQ(out, expected.leftCols(1));
    gradient(2, 4, point, out);
    EXPECT_EQ(out, expected.rightCols(point.cols()));
  }
}

// The calls ask for a q order above 2, a p order above 4, index 6 where the functions run from 0
// to 5, and a negative index. None of them may throw or touch the output.
TEST(LagrangeElement, FunctionsThatDoNotExistWriteNothing) {
  const MatrixXd points = MatrixXd::Zero(3, 2), before = MatrixXd::Constant(3, 2, 99);
  MatrixXd out = before;
  autogen::q_nodes_2d(3, out);
  autogen::p_basis_value_2d(5, 0, points, out);
  autogen::p_basis_value_2d(2, 6, points, out);
  autogen::q_grad_basis_value_2d(1, -1, points, out);
  EXPECT_EQ(out, before);
}

// Unlike a function that does not exist, a point matrix with too few columns throws, and it does
// so before the output is written.
TEST(LagrangeElement, PointsWithTooFewCoordinatesAreRefused) {
  using namespace autogen;
  using Function = void (*)(int, int, const MatrixXd&, MatrixXd&);
  for (const auto& [function, dimension] : {std::pair<Function, int>{&p_basis_value_2d, 2},
                                            {&p_grad_basis_value_2d, 2},
                                            {&q_basis_value_2d, 2},
                                            {&q_grad_basis_value_2d, 2},
                                            {&p_basis_value_3d, 3},
                                            {&p_grad_basis_value_3d, 3},
                                            {&q_basis_value_3d, 3},
                                            {&q_grad_basis_value_3d, 3}}) {
    for (int columns = 0; columns < dimension; ++columns) {
      const MatrixXd before = MatrixXd::Constant(4, 1, 99);
      MatrixXd out = before;
      for (const int order : {0, 1, 2}) {
        EXPECT_THROW(function(order, 0, MatrixXd::Ones(4, columns), out), std::invalid_argument);
      }
      EXPECT_EQ(out, before);
    }
  }
  const LagrangeElement& element = LagrangeElement::get(Shape::Tetrahedron, 3);
  VectorXd values(4);
  MatrixXd gradients(4, 2);
  // In turn: two coordinates for a tetrahedron, five points for four values, and gradient rows of
  // two entries instead of three.
  EXPECT_THROW(element.evaluate(0, MatrixXd::Ones(4, 2), values), std::invalid_argument);
  EXPECT_THROW(element.evaluate(0, MatrixXd::Ones(5, 3), values), std::invalid_argument);
  EXPECT_THROW(element.evaluate_gradient(0, MatrixXd::Ones(4, 3), gradients), std::invalid_argument);
}

// Compares the flux of a field out of one mapped cell, summed with the boundary rules, with the
// integral of its divergence. The points of a rule are in reference coordinates while its weights
// measure the mapped side, so a mix-up of the two spoils the balance.
TEST(BoundarySampler, RulesSatisfyTheDivergenceTheorem) {
  // Their product has the determinant 1.56 * 2 = 3.12: the cells are distorted but keep their
  // orientation, and flat sides stay flat.
  const Eigen::Matrix3d skew{{1, 0.3, 0}, {-0.2, 1.5, 0}, {0, 0, 1}}, shear{{1, 0, 0.4}, {0, 1, 0.1}, {0, 0, 2}};
  for (const Shape shape : all_shapes) {
    geometry::IndexedMesh source = test::grid(shape, 1);
    for (int v = 0; v < source.n_vertices(); ++v) source.vertex(v) = shear * skew * source.vertex(v);
    const auto mesh = test::load(source);
    const ElementTopology element(*mesh, 0);
    const ReferenceCell& cell = element.cell();
    const int dim = cell.dimension;

    // With x counted from corner 0 and the reference coordinates r, the field r_0^2 x has the divergence (d + 2) r_0^2.
    MatrixXd axes(dim, dim);
    // The corners at the ends of the reference axes. Cube corners go round the base first, so the
    // second axis ends at corner 3 and the third at corner 4.
    const std::array ends = cell.is_simplex ? std::array{1, 2, 3} : std::array{1, 3, 4};
    for (int c = 0; c < dim; ++c) axes.row(c) = mesh->point(element.vertex(ends[c])) - mesh->point(element.vertex(0));
    double flux = 0;
    for (int s = 0; s < element.n_sides(); ++s) {
      MatrixXd uv, points;
      VectorXd weights;
      BoundarySampler::quadrature(side_of(shape), s, 3, element.side(s).id, *mesh, uv, points, weights);
      const MatrixXd corners = cell.corners(cell.facets[s], Eigen::all);
      EXPECT_TRUE((uv * corners).isApprox(points) && uv.rowwise().sum().isOnes());
      // Corner 0 is the origin. On a side that holds it, x lies within the side, so its product
      // with the normal is 0 and no flux is added.
      if (corners.rowwise().sum().minCoeff() == 0) continue;
      // Any other side lies in the plane r . m = 1, with m all ones for a simplex and the unit
      // vector of the fixed coordinate for a cube. Since r = x * axes^-1, the mapped plane is 1 /
      // |axes^-1 * m| away from corner 0, and that distance is the constant x . n on the side.
      const VectorXd reference_normal = corners.colwise().minCoeff().array() + (cell.is_simplex ? 1 : 0);
      flux += weights.dot(points.col(0).cwiseAbs2()) / (axes.inverse() * reference_normal).norm();
    }
    // The integral of r_0^2 over the reference cell: 2! / (d + 2)! for a simplex, so 1/12 for the
    // triangle, and 1/3 for a cube.
    const double moment = cell.is_simplex ? 2 / std::tgamma(dim + 3) : 1.0 / 3;
    EXPECT_NEAR(flux, (dim + 2) * moment * axes.determinant(), 1e-13) << static_cast<int>(shape);
  }
}

// n counts samples along an edge, so the square face with n = 2 gets 4 points and the triangular
// one with n = 3 gets 3 + 2 + 1 = 6. A lone sample, for which a spacing of 1 / (n - 1) would
// divide by zero, falls on a corner. The coordinates are multiples of 0.5, which doubles hold
// exactly, hence the exact comparisons.
TEST(BoundarySampler, SamplesComeInTheirOrderWithCornerWeights) {
  for (const auto& [kind, side, n, expected] : {
           std::tuple(BoundaryKind::quad_edge, 1, 3, MatrixXd{{1, 0}, {1, 0.5}, {1, 1}}),
           {BoundaryKind::tri_edge, 2, 1, MatrixXd{{0, 0}}},
           {BoundaryKind::quad_face, 4, 2, MatrixXd{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}},
           {BoundaryKind::tri_face, 0, 3,
            MatrixXd{{0, 1, 0}, {0.5, 0.5, 0}, {1, 0, 0}, {0, 0.5, 0}, {0.5, 0, 0}, {0, 0, 0}}},
       }) {
    MatrixXd uv, points;
    BoundarySampler::sample_parametric(kind, side, n, uv, points);
    EXPECT_EQ(points, expected);
    const ReferenceCell& cell = reference_cell(shape_behind(kind));
    EXPECT_EQ(uv * cell.corners(cell.facets[side], Eigen::all), expected);
  }
}

// Adds up the steps between neighbouring rows. With four samples per edge, a row whose index is a
// multiple of 4 begins a new edge, and the jump to it is left out. A run that stopped short of a
// corner would make the total too small.
TEST(EdgeSampler, EachEdgeOwnsARunOfRows) {
  for (const auto& [sample, total] : {std::pair(&EdgeSampler::sample_2d_simplex, 2 + std::sqrt(2)),
                                      {&EdgeSampler::sample_2d_cube, 4},
                                      {&EdgeSampler::sample_3d_simplex, 3 + 3 * std::sqrt(2)},
                                      {&EdgeSampler::sample_3d_cube, 12}}) {
    MatrixXd points;
    sample(4, points);
    double length = 0;
    for (int k = 1; k < points.rows(); ++k) length += k % 4 == 0 ? 0 : (points.row(k) - points.row(k - 1)).norm();
    EXPECT_NEAR(length, total, 1e-14);
  }
}

// The determinant of the spokes from a cell's first vertex, divided by d!, is its signed area or
// volume. Each must be positive, so flipped cells cannot cancel others in the sum. The number of
// point columns decides whether tets or faces are the cells.
void check_sample_mesh(const SampleMesh& sample, double measure, double edge_length) {
  const int dim = static_cast<int>(sample.points.cols());
  double sum = 0, length = 0;
  for (const auto& cell : (dim == 3 ? sample.tets : sample.faces).rowwise()) {
    const MatrixXd spokes = sample.points(cell.tail(dim), Eigen::all).rowwise() - sample.points.row(cell(0));
    EXPECT_GT(spokes.determinant(), 0);
    sum += spokes.determinant() / std::tgamma(dim + 1);
  }
  for (const auto& edge : sample.edges.rowwise()) {
    length += (sample.points.row(edge(0)) - sample.points.row(edge(1))).norm();
  }
  EXPECT_NEAR(sum, measure, 1e-12);
  EXPECT_NEAR(length, edge_length, 1e-12);
}

TEST(RefElementSampler, TilesEachShapeAndKeepsItsOutline) {
  RefElementSampler sampler;
  // One sampler serves all sizes and both dimensions, so each init() has to replace the earlier
  // meshes. At 1e7 the lower bounds on the cell counts fall below one, and the measure and outline
  // checks carry the test.
  for (const double bound : {1e-2, 1e-3, 1e7}) {
    SCOPED_TRACE(bound);
    sampler.init(false, 10, bound / 10);
    check_sample_mesh(sampler.cube(), 1, 4);
    check_sample_mesh(sampler.simplex(), 0.5, 2 + std::sqrt(2));
    // The square has area 1, so at least 100 triangles at 1e-2 means a mean area of at most 0.01.
    EXPECT_GE(sampler.cube().faces.rows(), 1 / bound);
    sampler.init(true, 10, bound / 10);
    // The meshes above are read straight after init(). A further build() must again leave a single
    // tiling, not a second one on top of the first.
    sampler.build();
    check_sample_mesh(sampler.cube(), 1, 12);
    check_sample_mesh(sampler.simplex(), 1.0 / 6, 3 + 3 * std::sqrt(2));
    EXPECT_GE(sampler.cube().tets.rows(), 0.5 / bound);
  }
  sampler.init(true, 0, 1e-5);
  EXPECT_EQ(sampler.simplex().points.rows(), 4);
  // NaN compares false with every number, so a check for values <= 0 alone would let it through.
  for (const double bad : {0.0, -1.0, std::nan("")}) EXPECT_THROW(sampler.init(true, 1, bad), std::invalid_argument);
}

}  // namespace
}  // namespace orbenta
