/*
 * Finds the triangle under the cursor by casting a ray from the near plane to the far one and
 * intersecting it with each triangle in turn, so the time grows with the mesh.
 */
#include "viewer/render/picking.hpp"

#include <limits>

namespace render {

std::optional<Hit> unproject_onto_mesh(const Eigen::Vector2d& cursor, const Camera& camera, const Eigen::MatrixXd& V,
                                       const Eigen::MatrixXi& F) {
  // Without some slack a ray along an inner edge could miss both triangles.
  constexpr double slack = 1e-9;

  const Eigen::Matrix4d to_model = (camera.projection() * camera.view()).inverse();
  // Maps pixels to the range -1 to 1: x = 200 in a viewport 800 wide becomes -0.5.
  const Eigen::Array2d device = 2 * cursor.array() / camera.viewport.cast<double>().array() - 1;
  const auto at_depth = [&](double z) -> Eigen::Vector3d {
    return (to_model * Eigen::Vector4d(device.x(), device.y(), z, 1)).hnormalized();
  };
  const Eigen::Vector3d origin = at_depth(-1), direction = at_depth(1) - origin;

  std::optional<Hit> nearest;
  double nearest_distance = std::numeric_limits<double>::infinity();
  for (int f = 0; f < F.rows(); ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
    // Solves a + u(b - a) + v(c - a) = origin + t direction for u, v and t.
    const Eigen::Matrix3d axes = (Eigen::Matrix3d() << b - a, c - a, -direction).finished();
    const Eigen::Vector3d solution = axes.inverse() * (origin - a);
    const Eigen::Vector3d weights(1 - solution[0] - solution[1], solution[0], solution[1]);
    const double distance = solution[2];
    // A singular matrix yields infinities or NaN, which fail here. Of equal distances the first
    // triangle wins.
    if ((weights.array() >= -slack).all() && distance >= 0 && distance < nearest_distance) {
      nearest_distance = distance;
      nearest = {f, weights, weights[0] * a + weights[1] * b + weights[2] * c};
    }
  }
  return nearest;
}

}  // namespace render
