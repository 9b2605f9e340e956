/*
 * Builds the bases of the polygons in a planar mesh. Each polygon's outline is sampled for
 * positions and traces, kernel centres are placed on an offset of that outline, and the resulting
 * fit is handed to `fit_polytopes`. The finished records then replace the entries of those
 * elements, and the sampled outlines are returned beside them.
 */
#include "orbenta/polytope/PolygonalBasis2d.hpp"

#include <stdexcept>

#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh2D/polygon_utils.hpp"
#include "orbenta/polytope/polytope_space.hpp"
#include "orbenta/quadrature/polytope_rules.hpp"

namespace orbenta {
namespace {

/// The positions or the traces at `n` points per edge, from the first corner once around the polygon.
Eigen::MatrixXd along_outline(const PolytopeBoundary& boundary, int n, PolytopeBoundary::SideField field) {
  // The parameter 1 is dropped because that corner is the first point of the next edge. For n = 4
  // the parameters are 0, 0.25, 0.5 and 0.75.
  const Eigen::MatrixXd parameters = Eigen::VectorXd::LinSpaced(n + 1, 0, 1).head(n);
  const int n_edges = static_cast<int>(boundary.sides().size());
  Eigen::MatrixXd rows;
  for (int edge = 0; edge < n_edges; ++edge) {
    const Eigen::MatrixXd on_edge = (boundary.*field)(edge, boundary.reference_points(edge, parameters));
    // The column count depends on the field and is known once the first edge is evaluated.
    if (edge == 0) rows.resize(n_edges * n, on_edge.cols());
    rows.middleRows(edge * n, n) = on_edge;
  }
  return rows;
}

Eigen::MatrixXd kernel_centers(const Eigen::MatrixXd& outline, double epsilon, int count) {
  if (count == 0) return Eigen::MatrixXd(0, 2);
  // The offset is rounded to a fixed grid, which must be fine beside the polygon.
  const LocalFrame frame = LocalFrame::around(outline);
  // The outline is in frame units, so the distance is divided by the scale too, and the centres
  // are taken back to physical coordinates at the end.
  return frame.to_physical(sample_polygon(offset_polygon(frame.to_local(outline), epsilon / frame.scale), count));
}

HarmonicFit sample(const Mesh2D& mesh, const PolytopeBoundary& boundary, int points_per_edge, int quadrature_order) {
  HarmonicFit fit;
  fit.collocation_points = along_outline(boundary, points_per_edge, &PolytopeBoundary::positions);
  fit.values = along_outline(boundary, points_per_edge, &PolytopeBoundary::traces);
  // A third as many centres as samples, rounded down per edge: 5 sides with 10 points each give 15
  // centres for 50 samples. Fewer than 3 points per edge give none, which leaves the polynomial
  // alone.
  fit.centers = kernel_centers(fit.collocation_points, compute_epsilon(mesh, boundary.element()),
                               static_cast<int>(boundary.sides().size()) * (points_per_edge / 3));
  PolygonQuadrature::get_quadrature(fit.collocation_points, quadrature_order, fit.quadrature);
  return fit;
}

}  // namespace

void PolygonalBasis2d::build_bases(const std::string& formulation, int n_harmonic_samples, const Mesh2D& mesh,
                                   int n_bases, int quadrature_order, int integral_constraints,
                                   std::vector<ElementBases>& bases, const std::vector<ElementBases>& gbases,
                                   const InterfaceMap& interfaces, std::map<int, Eigen::MatrixXd>& polys) {
  const FunctionSpace space{n_bases, bases, gbases};
  const std::vector<PolytopeBoundary> polygons = polytope_boundaries(mesh, space, interfaces);
  // A mesh without polygons returns before the sample count is checked.
  if (polygons.empty()) return;
  if (n_harmonic_samples < 2) throw std::invalid_argument("[PolygonalBasis] \"n_harmonic_samples\" must be at least 2");

  const int points_per_edge = n_harmonic_samples - 1;
  std::vector<ElementBases> records = fit_polytopes(
      mesh, space, polygons,
      [&](const PolytopeBoundary& polygon) { return sample(mesh, polygon, points_per_edge, quadrature_order); },
      formulation, integral_constraints);
  for (size_t k = 0; k < polygons.size(); ++k) {
    // Runs after `fit_polytopes` has returned, so an exception from a fit stores no record here.
    bases[polygons[k].element()] = std::move(records[k]);
    polys[polygons[k].element()] = along_outline(polygons[k], points_per_edge, &PolytopeBoundary::positions);
  }
}

Eigen::MatrixXd PolygonalBasis2d::compute_integral_constraints(const std::string& formulation, const Mesh2D& mesh,
                                                               int n_bases, const std::vector<ElementBases>& bases,
                                                               const std::vector<ElementBases>& gbases) {
  // Degree 2 in the global frame means 5 integrals for one component and 5 * 4 = 20 for two.
  return integrate_outside_polytopes(mesh, {n_bases, bases, gbases}, {formulation, 2, LocalFrame::global(2)});
}

double compute_epsilon(const Mesh2D& mesh, int element) {
  const auto spoke = [&](int k) -> RowVectorNd {
    return mesh.point(mesh.face_vertex(element, k)) - mesh.point(mesh.face_vertex(element, 0));
  };
  double twice_area = 0;
  // Sums a fan of triangles from vertex 0. For the unit square the two cross products are 1 each,
  // so the sum is 2 and the result 0.16.
  for (int k = 2; k < mesh.n_face_vertices(element); ++k) {
    const RowVectorNd p = spoke(k - 1), q = spoke(k);
    twice_area += p.x() * q.y() - p.y() * q.x();
  }
  // The sum is negative for clockwise vertices, hence the absolute value.
  return 0.08 * std::abs(twice_area);
}

}  // namespace orbenta
