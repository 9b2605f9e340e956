#pragma once

#include <Eigen/Core>

#include "geometry/TriangleTree.hpp"

namespace orbenta {

/// Values at the vertices of a planar triangle mesh, blended linearly inside each triangle and zero outside them all.
class InterpolatedFunction2d {
 public:
  InterpolatedFunction2d() = default;
  InterpolatedFunction2d(const Eigen::MatrixXd& values, const Eigen::MatrixXd& points,
                         const Eigen::MatrixXi& triangles);

  /// `values` is n x k, `points` n x 2 and `triangles` m x 3. Throws `std::invalid_argument` if they do not fit.
  void init(const Eigen::MatrixXd& values, const Eigen::MatrixXd& points, const Eigen::MatrixXi& triangles) {
    *this = InterpolatedFunction2d(values, points, triangles);
  }

  /// One row of k values for each row of `points`.
  Eigen::MatrixXd interpolate(const Eigen::MatrixXd& points) const;

 private:
  Eigen::MatrixXd values_;
  Eigen::MatrixXi triangles_;
  geometry::TriangleTree tree_;
};

}  // namespace orbenta
