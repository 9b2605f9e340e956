/*
 * Both triangulations start in `insert_points`, which puts the rows into a CGAL triangulation and
 * stamps each vertex with a row index. `constrained_delaunay` then fixes the edges of the loop as
 * constraints and floods from the outside up to them, and `inner_triangles` reads back the faces
 * that the flood left unmarked. The steps must run in that order, because only constrained edges
 * stop the flood and the result is read from its marks.
 */
#include "geometry/triangulation.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

namespace geometry {
namespace {

// A vertex that stands for no row, such as CGAL's infinite one, keeps -1.
struct PointIndex {
  int value = -1;
};
// False until a flood sets it, so `delaunay`, which never floods, keeps every finite face.
struct Side {
  bool outside = false;
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<PointIndex, Kernel>;
using FaceBase =
    CGAL::Constrained_triangulation_face_base_2<Kernel, CGAL::Triangulation_face_base_with_info_2<Side, Kernel>>;
using Triangulation =
    CGAL::Constrained_Delaunay_triangulation_2<Kernel, CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>,
                                               CGAL::No_constraint_intersection_requiring_constructions_tag>;

/// Returns the vertex of each point.
std::vector<Triangulation::Vertex_handle> insert_points(const Eigen::MatrixXd& rows, Triangulation& triangulation) {
  std::vector<Point> points;
  points.reserve(rows.rows());
  for (const auto row : rows.rowwise()) {
    if (!row.head<2>().allFinite()) throw std::invalid_argument("Cannot triangulate a point that is not finite");
    points.emplace_back(row(0), row(1));
  }

  // Along a space-filling curve, each point is found a few steps from the last.
  std::vector<std::size_t> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  using Traits = CGAL::Spatial_sort_traits_adapter_2<Kernel, CGAL::Pointer_property_map<Point>::type>;
  // Only the indices move; the traits look the coordinates up in `points`, so entry i still
  // belongs to row i.
  CGAL::spatial_sort(order.begin(), order.end(), Traits(CGAL::make_property_map(points)));

  std::vector<Triangulation::Vertex_handle> vertices(points.size());
  Triangulation::Face_handle hint;
  for (const std::size_t i : order) {
    vertices[i] = triangulation.insert(points[i], hint);
    hint = vertices[i]->face();
  }
  // Coincident points share one vertex. Counting down lets the lowest index write last: if rows 2
  // and 5 coincide, 5 is stored first and 2 replaces it.
  for (int i = static_cast<int>(points.size()) - 1; i >= 0; --i) vertices[i]->info().value = i;
  return vertices;
}

void flood_outside(Triangulation& triangulation) {
  std::vector<Triangulation::Face_handle> front{triangulation.infinite_face()};
  while (!front.empty()) {
    const auto face = front.back();
    front.pop_back();
    // A face can be pushed by several neighbours; its old mark shows that it was handled, which is
    // what ends the loop.
    if (std::exchange(face->info().outside, true)) continue;
    for (int side = 0; side < 3; ++side) {
      if (!face->is_constrained(side)) front.push_back(face->neighbor(side));
    }
  }
}

Eigen::MatrixXi inner_triangles(const Triangulation& triangulation) {
  // Room for every finite face; the rows that outside faces leave unused are cut off at the end.
  Eigen::MatrixXi triangles(triangulation.number_of_faces(), 3);
  Eigen::Index count = 0;
  for (const auto face : triangulation.finite_face_handles()) {
    if (face->info().outside) continue;
    for (int corner = 0; corner < 3; ++corner) triangles(count, corner) = face->vertex(corner)->info().value;
    ++count;
  }
  return triangles.topRows(count);
}

}  // namespace

int orientation(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c) {
  if (!a.allFinite() || !b.allFinite() || !c.allFinite()) throw std::invalid_argument("A point is not finite");
  return CGAL::orientation(Point(a.x(), a.y()), Point(b.x(), b.y()), Point(c.x(), c.y()));
}

Eigen::MatrixXi delaunay(const Eigen::MatrixXd& points) {
  Triangulation triangulation;
  insert_points(points, triangulation);
  return triangulation.dimension() < 2 ? Eigen::MatrixXi(0, 3) : inner_triangles(triangulation);
}

Eigen::MatrixXi constrained_delaunay(const Eigen::MatrixXd& points, const Eigen::VectorXi& loop) {
  Triangulation triangulation;
  const auto vertices = insert_points(points, triangulation);
  if (triangulation.dimension() < 2) return Eigen::MatrixXi(0, 3);

  try {
    for (Eigen::Index i = 0; i < loop.size(); ++i) {
      const auto from = vertices.at(loop(i));
      // The remainder closes the loop: with 4 entries, i = 3 joins the last one to entry 0. An
      // index outside the rows makes `at` throw `std::out_of_range`.
      const auto to = vertices.at(loop((i + 1) % loop.size()));
      // Neighbours in the loop that coincide are one vertex, and there is no edge to constrain.
      if (from != to) triangulation.insert_constraint(from, to);
    }
  } catch (const Triangulation::Intersection_of_constraints_exception&) {
    throw std::invalid_argument("Cannot triangulate inside a loop that crosses itself");
  }
  flood_outside(triangulation);
  return inner_triangles(triangulation);
}

Eigen::MatrixXi triangulate_polygon(const Eigen::MatrixXd& polygon) {
  Eigen::VectorXi loop(polygon.rows());
  std::iota(loop.begin(), loop.end(), 0);
  return constrained_delaunay(polygon, loop);
}

}  // namespace geometry
