#pragma once

#include <Eigen/Core>
#include <optional>

#include "viewer/render/Camera.hpp"

namespace render {

struct Hit {
  int triangle;
  Eigen::Vector3d barycentric;  ///< The weights of its three corners.
  Eigen::Vector3d position;
};

/// The nearest triangle, seen from either side, under `cursor` (pixels from the lower left corner). `V` is n x 3.
std::optional<Hit> unproject_onto_mesh(const Eigen::Vector2d& cursor, const Camera& camera, const Eigen::MatrixXd& V,
                                       const Eigen::MatrixXi& F);

}  // namespace render
