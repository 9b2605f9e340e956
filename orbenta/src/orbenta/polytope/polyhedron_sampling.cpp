/*
 * Samples the surface of a polyhedron for the harmonic fit. One pattern of the unit square is
 * copied into every face and welded, and each vertex is then evaluated through the face that owns
 * it. Three densities serve three purposes: 3 cells per edge place the kernel centres, 11 give the
 * collocation points and values, and 1 gives the surface for the quadrature. On a cube these have
 * 110, 1454 and 14 vertices.
 */
#include "orbenta/polytope/polyhedron_sampling.hpp"

#include <Eigen/Geometry>
#include <cmath>
#include <map>
#include <stdexcept>

#include "orbenta/mesh/surface_utils.hpp"
#include "orbenta/mesh2D/refinement_patterns.hpp"
#include "orbenta/quadrature/polytope_rules.hpp"

namespace orbenta {
namespace {

/// The unit square in cells x cells squares, each cut into four triangles at its centre.
TriangleSurface compute_canonical_pattern(int cells) {
  const int n = cells + 1;
  TriangleSurface pattern{Eigen::MatrixXd(n * n + cells * cells, 2), Eigen::MatrixXi(4 * cells * cells, 3)};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) pattern.points.row(i + n * j) << i, j;
  }
  for (int cell = 0; cell < cells * cells; ++cell) {
    // A row has one more point than it has cells, so each finished row shifts the index by one.
    // With 3 cells per edge, cell 3 starts the second row at point 3 + 1 = 4 and has the corners
    // 4, 5, 9 and 8.
    const int center = n * n + cell, first = cell + cell / cells;
    const std::array corners = {first, first + 1, first + n + 1, first + n};
    pattern.points.row(center) = pattern.points.row(first).array() + 0.5;
    for (int k = 0; k < 4; ++k) pattern.triangles.row(4 * cell + k) << corners[k], corners[(k + 1) % 4], center;
  }
  pattern.points /= cells;
  return pattern;
}

/// The faces as quads over the polyhedron's own vertex numbers.
Eigen::MatrixXi compute_quad_mesh_from_cell(const PolytopeBoundary& polyhedron) {
  std::map<int, int> numbers;
  Eigen::MatrixXi quads(polyhedron.sides().size(), 4);
  for (int face = 0; face < quads.rows(); ++face) {
    for (int k = 0; k < 4; ++k) {
      // A vertex met for the first time gets the current count as its number, so the numbers run
      // from 0 without gaps.
      quads(face, k) = numbers.try_emplace(polyhedron.sides()[face].vertices[k], numbers.size()).first->second;
    }
  }
  return quads;
}

/// A copy of the pattern in every face, welded into a closed surface.
class SampledSurface {
 public:
  SampledSurface(const PolytopeBoundary& polyhedron, int cells_per_edge) : polyhedron_(polyhedron) {
    const TriangleSurface pattern = compute_canonical_pattern(cells_per_edge);
    const Eigen::MatrixXi quads = compute_quad_mesh_from_cell(polyhedron);
    const Eigen::MatrixXd unused_corners = Eigen::MatrixXd::Zero(quads.maxCoeff() + 1, 3);
    const PatternMap to_neighbor = [&](const auto& uv, int face) { return polyhedron.reference_points(face, uv); };
    auto welded = instantiate_pattern(unused_corners, quads, pattern.points, pattern.triangles, to_neighbor);
    if (!welded) throw std::logic_error("The pattern of a polyhedron's faces does not tile");
    mesh_ = std::move(*welded);
  }

  /// The positions or the traces at every vertex, from the face that owns it.
  Eigen::MatrixXd at_vertices(PolytopeBoundary::SideField field) const {
    // A vertex is stored in the reference coordinates of its owner's hexahedron, so it has to be
    // evaluated from that face. Grouping by owner takes one call per face and fills each row once.
    std::vector<std::vector<int>> owned(polyhedron_.sides().size());
    for (int v = 0; v < mesh_.parents.size(); ++v) owned[mesh_.parents(v)].push_back(v);

    Eigen::MatrixXd rows;
    for (int face = 0; face < std::ssize(owned); ++face) {
      const Eigen::MatrixXd on_face = (polyhedron_.*field)(face, mesh_.vertices(owned[face], Eigen::all));
      if (face == 0) rows.resize(mesh_.vertices.rows(), on_face.cols());
      rows(owned[face], Eigen::all) = on_face;
    }
    return rows;
  }

  TriangleSurface outward_surface() const {
    TriangleSurface surface{at_vertices(&PolytopeBoundary::positions), mesh_.elements};
    orient_closed_surface(LocalFrame::around(surface.points).to_local(surface.points), surface.triangles);
    return surface;
  }

 private:
  const PolytopeBoundary& polyhedron_;
  PatternMesh mesh_;  ///< each vertex in the reference coordinates of the hexahedron behind its face
};

/// Unit normals, to which each triangle contributes by its area.
Eigen::MatrixXd vertex_normals(const Eigen::MatrixXd& points, const Eigen::MatrixXi& triangles) {
  Eigen::MatrixXd normals = Eigen::MatrixXd::Zero(points.rows(), 3);
  for (const auto& triangle : triangles.rowwise()) {
    const Eigen::RowVector3d a = points.row(triangle(0)), b = points.row(triangle(1)), c = points.row(triangle(2));
    // The cross product is as long as twice the triangle's area, and points outward if the winding
    // does.
    for (const int vertex : triangle) normals.row(vertex) += (b - a).cross(c - a);
  }
  return normals.rowwise().normalized();
}

Eigen::MatrixXd kernel_centers(const TriangleSurface& surface, double epsilon) {
  const LocalFrame frame = LocalFrame::around(surface.points);
  const Eigen::MatrixXd points = frame.to_local(surface.points);
  // The volume is positive only if the triangles wind outward. For a local volume of 8 and an
  // `epsilon` of 0.1 the offset is 0.1 * 2 = 0.2.
  const double offset = epsilon * std::cbrt(signed_volume(points, surface.triangles));
  const Eigen::MatrixXd candidates = points + offset * vertex_normals(points, surface.triangles);

  // In a dent, moving away from one face leads towards another.
  const Eigen::VectorXd squared_distances = signed_squared_distances(points, surface.triangles, candidates);
  std::vector<int> kept;
  for (int k = 0; k < candidates.rows(); ++k) {
    // Above a flat face a candidate keeps the full offset. In a right-angled dent between equal
    // walls it leaves along the bisector and ends only 0.71 of the offset from each, which is
    // below 0.8, so it is dropped.
    if (squared_distances(k) > std::pow(0.8 * offset, 2)) kept.push_back(k);
  }
  return frame.to_physical(candidates(kept, Eigen::all));
}

}  // namespace

TriangleSurface kernel_surface(const PolytopeBoundary& polyhedron) {
  return SampledSurface(polyhedron, 3).outward_surface();
}

HarmonicFit sample_polyhedra(const PolytopeBoundary& polyhedron, const Eigen::RowVector3d& star_center, double epsilon,
                             int quadrature_order) {
  HarmonicFit fit;
  fit.centers = kernel_centers(kernel_surface(polyhedron), epsilon);

  const SampledSurface dense(polyhedron, 11);
  // Both calls follow the same vertex order, so row k of `values` belongs to collocation point k.
  fit.collocation_points = dense.at_vertices(&PolytopeBoundary::positions);
  fit.values = dense.at_vertices(&PolytopeBoundary::traces);

  const TriangleSurface coarse = SampledSurface(polyhedron, 1).outward_surface();
  PolyhedronQuadrature::get_quadrature(coarse.points, coarse.triangles, star_center, quadrature_order, fit.quadrature);
  return fit;
}

}  // namespace orbenta
