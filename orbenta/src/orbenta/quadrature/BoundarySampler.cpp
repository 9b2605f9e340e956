/*
 * Places quadrature points or even samples on one side of a reference element, and returns them
 * both as corner weights and as coordinates. Callers enter by kind of side or go straight to the
 * function for one kind. Each path turns its line or plane parameters into four corner weights per
 * point, and `place` cuts these to the side's corners and multiplies them by the corner
 * coordinates. Only the quadrature functions read the mesh, for the length or area that scales
 * their weights.
 */
#include "orbenta/quadrature/BoundarySampler.hpp"

#include "orbenta/autogen/ReferenceCell.hpp"
#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/quadrature/even_parameters.hpp"
#include "orbenta/quadrature/simplex_rules.hpp"
#include "orbenta/quadrature/tensor_rules.hpp"

namespace orbenta {
namespace {

// Copies the corner rows that the facet lists, in the facet's order, so column c of `uv` belongs
// to the facet's corner c. An index that the cell lacks throws from `at`.
Eigen::MatrixXd side_corners(BoundaryKind kind, int index) {
  const ReferenceCell& cell = reference_cell(shape_behind(kind));
  return cell.corners(cell.facets.at(index), Eigen::all);
}

/// The weights of the corners of a square, u leading towards the second and v towards the last.
Eigen::Vector4d bilinear(double u, double v) { return {(1 - u) * (1 - v), u * (1 - v), u * v, (1 - u) * v}; }

/// Applies corner weights to a side. Those beyond its number of corners are zero.
void place(BoundaryKind kind, int index, const std::vector<Eigen::Vector4d>& weights, Eigen::MatrixXd& uv,
           Eigen::MatrixXd& points) {
  // An edge keeps two of the four weights and a triangle three. `uv` has to be filled before
  // `points`, which is its product with the corners. Without samples both end up with no rows.
  const Eigen::MatrixXd corners = side_corners(kind, index);
  uv.resize(weights.size(), corners.rows());
  for (size_t k = 0; k < weights.size(); ++k) uv.row(k) = weights[k].head(corners.rows());
  points = uv.lazyProduct(corners);
}

void edge_rule(BoundaryKind kind, int index, int order, double length, Eigen::MatrixXd& uv, Eigen::MatrixXd& points,
               Eigen::VectorXd& weights) {
  Quadrature rule;
  LineQuadrature::get_quadrature(order, rule);
  std::vector<Eigen::Vector4d> blends;
  // With v = 0 the weights are (1 - u, u, 0, 0), so u = 0.25 lies a quarter of the way from the
  // edge's first corner to its second.
  for (const auto& p : rule.points.rowwise()) blends.push_back(bilinear(p(0), 0));
  place(kind, index, blends, uv, points);
  weights = rule.weights * length;
}

void sample_edge(BoundaryKind kind, int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points) {
  std::vector<Eigen::Vector4d> blends;
  for (const double u : even_parameters(n)) blends.push_back(bilinear(u, 0));
  place(kind, index, blends, uv, points);
}

}  // namespace

void BoundarySampler::quadrature_for_tri_edge(int index, int order, int global_id, const Mesh& mesh,
                                              Eigen::MatrixXd& uv, Eigen::MatrixXd& points, Eigen::VectorXd& weights) {
  edge_rule(BoundaryKind::tri_edge, index, order, mesh.edge_length(global_id), uv, points, weights);
}

void BoundarySampler::quadrature_for_quad_edge(int index, int order, int global_id, const Mesh& mesh,
                                               Eigen::MatrixXd& uv, Eigen::MatrixXd& points, Eigen::VectorXd& weights) {
  edge_rule(BoundaryKind::quad_edge, index, order, mesh.edge_length(global_id), uv, points, weights);
}

void BoundarySampler::quadrature_for_tri_face(int index, int order, int global_id, const Mesh& mesh,
                                              Eigen::MatrixXd& uv, Eigen::MatrixXd& points, Eigen::VectorXd& weights) {
  Quadrature rule;
  // An order without a rule leaves `rule` untouched, so it has to start out empty for such an
  // order to give no points.
  TriQuadrature::get_quadrature(order, rule);
  std::vector<Eigen::Vector4d> blends;
  // A rule point (x, y) gives the facet's corners the weights x, 1 - x - y and y, so the reference
  // origin lands on the second corner.
  for (const auto& p : rule.points.rowwise()) blends.emplace_back(p(0), 1 - p(0) - p(1), p(1), 0);
  place(BoundaryKind::tri_face, index, blends, uv, points);
  // The triangle rule's weights sum to 1/2, and the factor 2 brings the sum to the area of the
  // face.
  weights = rule.weights * 2 * mesh.tri_area(global_id);
}

void BoundarySampler::quadrature_for_quad_face(int index, int order, int global_id, const Mesh& mesh,
                                               Eigen::MatrixXd& uv, Eigen::MatrixXd& points, Eigen::VectorXd& weights) {
  Quadrature rule;
  QuadQuadrature::get_quadrature(order, rule);
  std::vector<Eigen::Vector4d> blends;
  // Both parameters are reversed: a rule point near (0, 0) lands near the facet's third corner,
  // and one near (1, 1) near its first.
  for (const auto& p : rule.points.rowwise()) blends.push_back(bilinear(1 - p(0), 1 - p(1)));
  place(BoundaryKind::quad_face, index, blends, uv, points);
  weights = rule.weights * mesh.quad_area(global_id);
}

void BoundarySampler::sample_parametric_tri_edge(int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points) {
  sample_edge(BoundaryKind::tri_edge, index, n, uv, points);
}

void BoundarySampler::sample_parametric_quad_edge(int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points) {
  sample_edge(BoundaryKind::quad_edge, index, n, uv, points);
}

void BoundarySampler::sample_parametric_tri_face(int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points) {
  const std::vector<double> parameters = even_parameters(n);
  std::vector<Eigen::Vector4d> blends;
  for (const double u : parameters) {
    for (const double v : parameters) {
      // For n = 3 the parameters 0, 0.5 and 1 keep 6 of the 9 pairs. The first pair, u = v = 0, is
      // the facet's third corner, which gets the weight that u and v leave.
      if (u + v <= 1) blends.emplace_back(u, v, 1 - u - v, 0);
    }
  }
  place(BoundaryKind::tri_face, index, blends, uv, points);
}

void BoundarySampler::sample_parametric_quad_face(int index, int n, Eigen::MatrixXd& uv, Eigen::MatrixXd& points) {
  const std::vector<double> parameters = even_parameters(n);
  std::vector<Eigen::Vector4d> blends;
  for (const double u : parameters) {
    // v varies fastest, so n = 2 gives the facet's corners in the order first, last, second,
    // third.
    for (const double v : parameters) blends.push_back(bilinear(u, v));
  }
  place(BoundaryKind::quad_face, index, blends, uv, points);
}

void BoundarySampler::quadrature(BoundaryKind kind, int index, int order, int global_id, const Mesh& mesh,
                                 Eigen::MatrixXd& uv, Eigen::MatrixXd& points, Eigen::VectorXd& weights) {
  // The value of the enumerator is the position in the table, so the entries must stay in the
  // order of `BoundaryKind`.
  constexpr std::array by_kind = {quadrature_for_tri_edge, quadrature_for_quad_edge, quadrature_for_tri_face,
                                  quadrature_for_quad_face};
  by_kind[static_cast<int>(kind)](index, order, global_id, mesh, uv, points, weights);
}

void BoundarySampler::sample_parametric(BoundaryKind kind, int index, int n, Eigen::MatrixXd& uv,
                                        Eigen::MatrixXd& points) {
  constexpr std::array by_kind = {sample_parametric_tri_edge, sample_parametric_quad_edge, sample_parametric_tri_face,
                                  sample_parametric_quad_face};
  by_kind[static_cast<int>(kind)](index, n, uv, points);
}

int BoundarySampler::max_order(BoundaryKind kind) {
  // On a triangle the order is a degree, while on edges and quadrilateral faces it counts Gauss
  // points per axis, so the two limits do not compare.
  return kind == BoundaryKind::tri_face ? max_simplex_order : max_gauss_order;
}

}  // namespace orbenta
