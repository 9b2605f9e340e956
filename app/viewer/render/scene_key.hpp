#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <vector>

#include "viewer/render/Camera.hpp"
#include "viewer/render/Layer.hpp"

namespace render {

/// A digest of all that decides the picture of `layers` through `camera` on `background`: scenes with the same key
/// draw the same pixels, barring a collision of the 64-bit hash. Surfaces and textures count by identity, so the caller
/// must keep those of the last key alive for a new one not to take an old one's address.
std::uint64_t scene_key(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background);

}  // namespace render
