/*
 * Gives the outline to CGAL as constraints, lets its Delaunay mesher split the triangles that
 * `Criteria` calls bad, and copies those inside the outline into matrices. The size function is
 * passed by address all the way, so it must live until the refinement ends.
 */
#include "geometry/mesh_polygon.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace geometry {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Storage = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>,
                                                     CGAL::Delaunay_mesh_face_base_2<Kernel>>;
using Triangulation = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Storage>;

/// Which triangles to split, in the form that CGAL's mesher asks for.
class Criteria {
 public:
  /// The allowed circumradius over the actual one: bad below 1, and the lowest is split first.
  using Quality = double;
  using Is_bad = Criteria;

  // Holds a pointer because `is_bad_object` hands out copies, which stay cheap and all ask the
  // same function.
  explicit Criteria(const std::function<double(const Eigen::Vector2d&)>& size_at) : size_at_(&size_at) {}

  Is_bad is_bad_object() const { return *this; }

  // The one place that holds the threshold; the operator below also decides through it.
  CGAL::Mesh_2::Face_badness operator()(Quality quality) const {
    return quality < 1 ? CGAL::Mesh_2::BAD : CGAL::Mesh_2::NOT_BAD;
  }

  CGAL::Mesh_2::Face_badness operator()(Triangulation::Face_handle face, Quality& quality) const {
    // The first bound makes the median edge as long as the size, and the second keeps angles above 24 degrees.
    constexpr double radius_per_size = 0.75;
    // The sine of the smallest angle is the shortest edge over twice the circumradius, so this
    // bound gives at least 1 / 2.4, or about 24.6 degrees.
    constexpr double radius_per_shortest_edge = 1.2;
    const auto& a = face->vertex(0)->point();
    const auto& b = face->vertex(1)->point();
    const auto& c = face->vertex(2)->point();
    const auto centre = CGAL::centroid(a, b, c);
    const double shortest_edge =
        std::sqrt(std::min({CGAL::squared_distance(a, b), CGAL::squared_distance(b, c), CGAL::squared_distance(c, a)}));
    // The stricter bound wins. With size 1 and a shortest edge of 0.5, the allowed radius is
    // min(0.75, 0.6) = 0.6, so a circumradius of 0.8 gives quality 0.75 and the triangle is split.
    // The size is sampled at the centroid alone.
    const double allowed =
        std::min(radius_per_size * (*size_at_)({centre.x(), centre.y()}), radius_per_shortest_edge * shortest_edge);
    quality = allowed / std::sqrt(CGAL::squared_radius(a, b, c));
    return (*this)(quality);
  }

 private:
  const std::function<double(const Eigen::Vector2d&)>* size_at_;
};

TriangleMesh inner_mesh(Triangulation& triangulation) {
  TriangleMesh mesh{Eigen::MatrixXd(triangulation.number_of_vertices(), 3),
                    Eigen::MatrixXi(triangulation.number_of_faces(), 3)};
  // All vertices must be numbered before the loop over the faces, which reads these numbers.
  for (int row = 0; const auto vertex : triangulation.finite_vertex_handles()) {
    mesh.vertices.row(row) << vertex->point().x(), vertex->point().y(), 0;
    vertex->info() = row++;
  }
  Eigen::Index count = 0;
  for (const auto face : triangulation.finite_face_handles()) {
    // The triangulation fills the convex hull, so a notch in the outline holds triangles too,
    // which the mesher has marked as outside. They leave spare rows, cut off below.
    if (!face->is_in_domain()) continue;
    mesh.triangles.row(count++) << face->vertex(0)->info(), face->vertex(1)->info(), face->vertex(2)->info();
  }
  mesh.triangles.conservativeResize(count, 3);
  return mesh;
}

}  // namespace

TriangleMesh mesh_polygon(const Eigen::MatrixXd& polygon,
                          const std::function<double(const Eigen::Vector2d&)>& size_at) {
  if (polygon.rows() < 3 || !polygon.allFinite()) throw std::invalid_argument("There is no polygon to mesh");
  std::vector<Kernel::Point_2> corners;
  for (const auto corner : polygon.rowwise()) corners.emplace_back(corner(0), corner(1));

  Triangulation triangulation;
  // Closing joins the last corner to the first. Without that side the outline would not separate
  // inside from outside.
  triangulation.insert_constraint(corners.begin(), corners.end(), /*close=*/true);
  // Corners that all lie on one line, or coincide, give no faces to refine.
  if (triangulation.dimension() < 2) throw std::invalid_argument("Cannot mesh a polygon without area");
  CGAL::refine_Delaunay_mesh_2(triangulation, Criteria(size_at));
  return inner_mesh(triangulation);
}

}  // namespace geometry
