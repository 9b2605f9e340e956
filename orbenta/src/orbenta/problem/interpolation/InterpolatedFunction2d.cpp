/*
 * Interpolates vertex values over a planar triangle mesh. The constructor checks the shapes and
 * indices and only then builds the search tree; `interpolate` asks that tree for the triangle and
 * barycentric coordinates of each point and blends the three corner rows.
 */
#include "orbenta/problem/interpolation/InterpolatedFunction2d.hpp"

#include <stdexcept>

namespace orbenta {

InterpolatedFunction2d::InterpolatedFunction2d(const Eigen::MatrixXd& values, const Eigen::MatrixXd& points,
                                               const Eigen::MatrixXi& triangles)
    : values_(values), triangles_(triangles) {
  if (values.rows() != points.rows() || points.cols() != 2) {
    throw std::invalid_argument("[InterpolatedFunction2d] needs one row of values for each planar point");
  }
  if (triangles.cols() != 3 || (triangles.array() < 0 || triangles.array() >= points.rows()).any()) {
    throw std::invalid_argument("[InterpolatedFunction2d] each triangle must name three of the points, counted from 0");
  }
  tree_ = geometry::TriangleTree(points, triangles);
}

Eigen::MatrixXd InterpolatedFunction2d::interpolate(const Eigen::MatrixXd& points) const {
  Eigen::MatrixXd result = Eigen::MatrixXd::Zero(points.rows(), values_.cols());
  for (Eigen::Index i = 0; i < points.rows(); ++i) {
    const auto location = tree_.locate(points.row(i).head<2>());
    // The row is already zero, which is the result outside the mesh.
    if (!location) continue;
    for (int corner = 0; corner < 3; ++corner) {
      // Corner values 4, 8 and 0 at coordinates 0.5, 0.25 and 0.25 give 2 + 2 + 0 = 4.
      result.row(i) += location->barycentric(corner) * values_.row(triangles_(location->triangle, corner));
    }
  }
  return result;
}

}  // namespace orbenta
