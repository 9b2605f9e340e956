/*
 * Evaluates per-vertex values at arbitrary points by finding the nearest point of the mesh and
 * blending the corner values of the triangle it lies on. Planar input is lifted into space first,
 * so meshes with two and three columns share one path. The batch function builds one field, then
 * queries it in parallel, each task writing only its own entry of the result.
 */
#include "florvane/planar/interpolation.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/Geometry>
#include <utility>

namespace florvane {
namespace {

Eigen::Matrix3Xd points_in_space(const Eigen::MatrixXd& rows) {
  // The zeros supply z = 0 when `rows` has only two columns.
  Eigen::Matrix3Xd points = Eigen::Matrix3Xd::Zero(3, rows.rows());
  points.topRows(rows.cols()) = rows.transpose();
  return points;
}

}  // namespace

LinearField::LinearField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd values)
    : positions_(points_in_space(V)), triangles_(F), values_(std::move(values)), tree_(V, F) {}

double LinearField::operator()(const Eigen::Vector3d& point) const {
  const auto nearest = tree_.nearest(point);
  const Eigen::Vector3i corners = triangles_.row(nearest.triangle);
  const Eigen::Matrix3d spokes = positions_(Eigen::all, corners).colwise() - nearest.point;
  // Each corner weighs as much as the piece of the triangle opposite it, so no value leaves the range of the three.
  Eigen::Vector3d areas;
  // At a corner its own spoke is zero, which zeroes the other two weights and returns that
  // corner's value.
  for (int k = 0; k < 3; ++k) areas(k) = spokes.col((k + 1) % 3).cross(spokes.col((k + 2) % 3)).norm();
  return areas.dot(values_(corners)) / areas.sum();
}

Eigen::VectorXd interpolate_2d(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXd& values,
                               const Eigen::MatrixXd& queries) {
  const LinearField field(V, F, values);
  const Eigen::Matrix3Xd points = points_in_space(queries);
  Eigen::VectorXd result(points.cols());
  tbb::parallel_for(Eigen::Index{0}, points.cols(), [&](Eigen::Index i) { result(i) = field(points.col(i)); });
  return result;
}

}  // namespace florvane
