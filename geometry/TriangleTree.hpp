#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <vector>

namespace geometry {

/// A bounding-box tree over the triangles of a mesh. Triangles without area are left out.
/// It is immutable: copies share their data, and any number of threads may query it.
class TriangleTree {
 public:
  struct Nearest {
    int triangle;
    Eigen::Vector3d point;
    double squared_distance;
  };

  struct Location {
    int triangle;
    Eigen::Vector3d barycentric;  ///< the weights of the triangle's three corners
  };

  /// A tree without triangles.
  TriangleTree();

  /// `vertices` is n x 3, or n x 2 for the plane z = 0. Throws std::out_of_range for an index that names no vertex.
  TriangleTree(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& triangles);

  bool empty() const;

  /// The point of the mesh that is closest to `point`. Throws std::logic_error on an empty tree.
  Nearest nearest(const Eigen::Vector3d& point) const;

  /// The triangles whose bounding boxes meet the closed box, ascending.
  std::vector<int> meeting_box(const Eigen::Vector3d& low, const Eigen::Vector3d& high) const;

  /// The lowest-numbered triangle that, seen along z, holds `point`. Either orientation will do, and edges count as
  /// inside, to rounding.
  std::optional<Location> locate(const Eigen::Vector2d& point) const;

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

}  // namespace geometry
