/*
 * Integrates over a polygon or polyhedron by cutting it into simplices and copying one fixed
 * reference rule into each. The copies follow one another in the order of the simplices, so the
 * number of points is the rule's times the number of simplices.
 */
#include "orbenta/quadrature/polytope_rules.hpp"

#include <Eigen/LU>

#include "geometry/triangulation.hpp"
#include "orbenta/mesh/surface_utils.hpp"
#include "orbenta/quadrature/simplex_rules.hpp"

namespace orbenta {
namespace {

/// A copy of the reference rule in each simplex, weighted by the signed determinant of its map.
template <int Dim>
Quadrature on_simplices(const Quadrature& reference, const Eigen::MatrixXd& vertices,
                        const Eigen::MatrixXi& simplices) {
  const Eigen::Index n = reference.weights.size();
  Quadrature quad{Eigen::MatrixXd(n * simplices.rows(), Dim), Eigen::VectorXd(n * simplices.rows())};
  for (int s = 0; s < simplices.rows(); ++s) {
    const Eigen::Matrix<double, 1, Dim> origin = vertices.row(simplices(s, 0));
    Eigen::Matrix<double, Dim, Dim> edges;
    for (int c = 0; c < Dim; ++c) edges.row(c) = vertices.row(simplices(s, c + 1)) - origin;
    quad.points.middleRows(n * s, n) = reference.points.lazyProduct(edges).rowwise() + origin;
    // The reference weights sum to 1/2 or 1/6, and the determinant is twice the area or six times
    // the volume. For (0, 0), (2, 0), (0, 2) it is 4, so the weights sum to the area, 2.
    quad.weights.segment(n * s, n) = reference.weights * edges.determinant();
  }
  return quad;
}

}  // namespace

void PolygonQuadrature::get_quadrature(const Eigen::MatrixXd& poly, int /*order*/, Quadrature& quad) {
  Quadrature reference;
  TriQuadrature::get_quadrature(3, reference);
  quad = on_simplices<2>(reference, poly, geometry::triangulate_polygon(poly));
}

void PolyhedronQuadrature::get_quadrature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                          const Eigen::RowVector3d& kernel, int /*order*/, Quadrature& quad) {
  Quadrature reference;
  TetQuadrature::get_quadrature(4, reference);
  // The tetrahedra index `fan.vertices`, not V.
  const TetrahedralFan fan = tertrahedralize_star_shaped_surface(V, F, kernel);
  quad = on_simplices<3>(reference, fan.vertices, fan.tetrahedra);
}

}  // namespace orbenta
