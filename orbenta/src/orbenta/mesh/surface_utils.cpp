#include "orbenta/mesh/surface_utils.hpp"

#include <optional>

#include "geometry/TriangleTree.hpp"
#include "geometry/polygon.hpp"
#include "geometry/tetrahedralize.hpp"

namespace orbenta {
namespace {

/// Where a vertical line passes through a triangle.
struct Crossing {
  double height;
  int facing;  ///< +1 if the triangle faces up, -1 if down.
};

int sign(double value) { return (value > 0) - (value < 0); }

/// The side of the line from a to b on which a point lies, given the area that the three span. A point on the line is
/// nudged, the same way for all triangles, so that a ray through an edge or a corner meets the surface exactly once.
int side(double area, const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
  if (area != 0) return sign(area);
  return a.y() != b.y() ? sign(a.y() - b.y()) : sign(b.x() - a.x());
}

std::optional<Crossing> vertical_crossing(const Eigen::Matrix3d& corners, const Eigen::Vector2d& point) {
  Eigen::Vector3d areas;
  int sides = 0;
  for (int k = 0; k < 3; ++k) {
    const Eigen::Vector2d a = corners.row((k + 1) % 3).head<2>();
    const Eigen::Vector2d b = corners.row((k + 2) % 3).head<2>();
    areas[k] = geometry::signed_area(point, a, b);
    sides += side(areas[k], a, b);
  }
  if (std::abs(sides) != 3 || areas.sum() == 0) return std::nullopt;
  return Crossing{areas.dot(corners.col(2)) / areas.sum(), sign(sides)};
}

}  // namespace

double signed_volume(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  double volume = 0;
  for (const auto& triangle : F.rowwise()) {
    // An apex on the surface keeps the sum accurate far from the origin.
    volume += geometry::signed_volume(V.row(F(0, 0)), V.row(triangle[0]), V.row(triangle[1]), V.row(triangle[2]));
  }
  return volume;
}

void orient_closed_surface(const Eigen::MatrixXd& V, Eigen::MatrixXi& F, bool positive) {
  if (signed_volume(V, F) * (positive ? 1 : -1) < 0) F.col(0).swap(F.col(2));
}

Eigen::VectorXd signed_squared_distances(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                         const Eigen::MatrixXd& queries) {
  const geometry::TriangleTree tree(V, F);
  const double bottom = V.col(2).minCoeff();
  const double top = V.col(2).maxCoeff();
  Eigen::VectorXd distances(queries.rows());
  for (int i = 0; i < queries.rows(); ++i) {
    const Eigen::Vector3d p = queries.row(i);
    int winding = 0;
    for (const int f : tree.meeting_box({p.x(), p.y(), bottom}, {p.x(), p.y(), top})) {
      const auto crossing = vertical_crossing(V(F.row(f), Eigen::all), p.head<2>());
      if (crossing && crossing->height < p.z()) winding += crossing->facing;
    }
    // Rising into an outward surface, a line has passed more triangles that face down than up.
    distances[i] = (winding < 0 ? -1 : 1) * tree.nearest(p).squared_distance;
  }
  return distances;
}

TetrahedralFan tertrahedralize_star_shaped_surface(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                                   const Eigen::RowVector3d& kernel) {
  TetrahedralFan fan{Eigen::MatrixXd(V.rows() + 1, 3), F, Eigen::MatrixXi(F.rows(), 4)};
  fan.vertices << V, kernel;
  fan.tetrahedra.col(0).setConstant(static_cast<int>(V.rows()));
  fan.tetrahedra.rightCols<3>() = F;
  return fan;
}

}  // namespace orbenta
