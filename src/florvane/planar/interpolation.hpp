#pragma once

#include <Eigen/Core>

#include "geometry/TriangleTree.hpp"

namespace florvane {

/// A function that is linear on each triangle of a mesh, and off the mesh takes its value at the nearest point.
class LinearField {
 public:
  /// `V` is n x 3, or n x 2 for the plane z = 0, and has one of `values` per row. Some triangle must have an area.
  LinearField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd values);

  /// May be called from several threads at once.
  double operator()(const Eigen::Vector3d& point) const;

 private:
  Eigen::Matrix3Xd positions_;
  Eigen::MatrixXi triangles_;
  Eigen::VectorXd values_;
  geometry::TriangleTree tree_;
};

/// That field at each row of `queries`, which has two or three columns.
Eigen::VectorXd interpolate_2d(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXd& values,
                               const Eigen::MatrixXd& queries);

}  // namespace florvane
