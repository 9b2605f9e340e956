#pragma once

#include <Eigen/Geometry>
#include <algorithm>

namespace render {

/// Looks down the z axis, with y up, at a model that can be turned and panned. Needs no graphics context.
class Camera {
 public:
  enum class RotationType { none, trackball };

  static constexpr double min_zoom = 0.1;

  Eigen::Vector2i viewport{1280, 800};  ///< In framebuffer pixels.
  bool orthographic = false;
  RotationType rotation_type = RotationType::trackball;
  Eigen::Quaterniond rotation = Eigen::Quaterniond::Identity();

  Eigen::Matrix4d view() const;
  Eigen::Matrix4d projection() const;

  /// Where a point of the model appears, in pixels from the lower left corner.
  Eigen::Vector2d project(const Eigen::Vector3d& point) const;

  /// Undoes zoom and pan, and frames the bounding box of the rows of `V` (n x 3), which must have an extent, in the
  /// middle of `area`, a part of the viewport in pixels from the lower left corner, or of the whole viewport.
  void align_camera_center(const Eigen::MatrixXd& V, const Eigen::AlignedBox2d& area);
  void align_camera_center(const Eigen::MatrixXd& V);

  double zoom() const { return zoom_; }
  void zoom_by(double factor);
  void set_zoom(double zoom) { zoom_ = std::max(min_zoom, zoom); }

  // A drag is in pixels, with y up.

  /// The model follows the cursor.
  void pan(const Eigen::Vector2d& drag);
  /// Rolls the model about the middle of the view, if the rotation type is the trackball.
  void roll(const Eigen::Vector2d& drag);

  void reset_rotation() { rotation.setIdentity(); }

 private:
  /// Half the visible height at the distance of the model's centre.
  double half_height() const;

  Eigen::Vector3d centre_ = Eigen::Vector3d::Zero();
  double model_scale_ = 1;
  double zoom_ = 1;
};

}  // namespace render
