#include "viewer/render/Camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace render {
namespace {

constexpr double eye_distance = 5;
constexpr double near_plane = 1;
constexpr double far_plane = 100;
constexpr double field_of_view = std::numbers::pi / 4;
/// Of the width and the height of the area that a model is framed in, which leaves a margin around it.
constexpr double framed_share = 0.9;
/// Models have y down the picture, as the rows of an image file run, and the screen has it up: the view mirrors y, so
/// that a picture shows as its file does. Shading takes either side of a face alike, so the mirror changes no colour.
const Eigen::DiagonalMatrix<double, 3> rows_down(1, -1, 1);

}  // namespace

Eigen::Matrix4d Camera::view() const {
  const Eigen::Affine3d view = Eigen::Translation3d(0, 0, -eye_distance) * rotation * Eigen::Scaling(model_scale_) *
                               rows_down * Eigen::Translation3d(-centre_);
  return view.matrix();
}

Eigen::Matrix4d Camera::projection() const {
  const double y = 1 / half_height(), x = y * viewport.y() / viewport.x();
  constexpr double depth = far_plane - near_plane, middle = (far_plane + near_plane) / depth;
  if (orthographic) return Eigen::Matrix4d{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, -2 / depth, -middle}, {0, 0, 0, 1}};
  return Eigen::Matrix4d{{x * eye_distance, 0, 0, 0},
                         {0, y * eye_distance, 0, 0},
                         {0, 0, -middle, -2 * far_plane * near_plane / depth},
                         {0, 0, -1, 0}};
}

Eigen::Vector2d Camera::project(const Eigen::Vector3d& point) const {
  const Eigen::Vector3d device = (projection() * view() * point.homogeneous()).hnormalized();
  return (device.head<2>().array() + 1) / 2 * viewport.cast<double>().array();
}

void Camera::align_camera_center(const Eigen::MatrixXd& V, const Eigen::AlignedBox2d& area) {
  const Eigen::Vector3d low = V.colwise().minCoeff(), high = V.colwise().maxCoeff();
  zoom_ = 1;
  // A model without depth seen from the front, or a slab seen from above, fills the area from side to side or from
  // top to bottom; what has extent in z only is framed by that.
  const Eigen::Array2d extent = (high - low).head<2>().array(), room = framed_share * area.sizes().array();
  const double unit = 2 * half_height() / viewport.y();  // Of the model's scaled frame, per pixel.
  model_scale_ =
      extent.maxCoeff() > 0 ? (room * unit / extent).minCoeff() : room.minCoeff() * unit / (high - low).norm();
  const Eigen::Vector2d shift = (area.center() - viewport.cast<double>() / 2) * unit / model_scale_;
  centre_ = (low + high) / 2 - rows_down * Eigen::Vector3d(shift.x(), shift.y(), 0);
}

void Camera::align_camera_center(const Eigen::MatrixXd& V) {
  align_camera_center(V, Eigen::AlignedBox2d(Eigen::Vector2d::Zero(), viewport.cast<double>()));
}

void Camera::zoom_by(double factor) { zoom_ = std::max(min_zoom, zoom_ * factor); }

void Camera::pan(const Eigen::Vector2d& drag) {
  const double pixel = 2 * half_height() / viewport.y() / model_scale_;
  centre_ -= rows_down * (rotation.inverse() * Eigen::Vector3d(drag.x(), drag.y(), 0)) * pixel;
}

void Camera::roll(const Eigen::Vector2d& drag) {
  if (rotation_type != RotationType::trackball || drag.isZero()) return;
  const double angle = std::numbers::pi * drag.norm() / viewport.minCoeff();
  rotation = (Eigen::AngleAxisd(angle, Eigen::Vector3d(-drag.y(), drag.x(), 0).normalized()) * rotation).normalized();
}

// Zooming narrows the field instead of enlarging the model, which therefore never meets the near plane.
double Camera::half_height() const { return eye_distance * std::tan(field_of_view / 2) / zoom_; }

}  // namespace render
