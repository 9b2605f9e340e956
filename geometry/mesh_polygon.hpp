#pragma once

#include <Eigen/Core>
#include <functional>

namespace geometry {

struct TriangleMesh {
  Eigen::MatrixXd vertices;   ///< n x 3, with z = 0
  Eigen::MatrixXi triangles;  ///< m x 3, counter-clockwise
};

/// Fills a simple polygon (x and y of each row) with well-shaped triangles whose edges are about `size_at` long, which
/// must be positive. New points on a side that is parallel to an axis lie exactly on it.
TriangleMesh mesh_polygon(const Eigen::MatrixXd& polygon, const std::function<double(const Eigen::Vector2d&)>& size_at);

}  // namespace geometry
