/*
 * Feeds the camera, the background and then each layer to a digest in a fixed order.
 */
#include "viewer/render/scene_key.hpp"

namespace render {

std::uint64_t scene_key(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background) {
  Digest digest;
  // Rounded to float as for drawing, so a camera change too small to reach the shaders keeps the
  // key.
  const Eigen::Matrix4f view = camera.view().cast<float>(), projection = camera.projection().cast<float>();
  digest.add(view.data(), sizeof(float) * 16);
  digest.add(projection.data(), sizeof(float) * 16);
  digest.add(camera.viewport.data(), sizeof(int) * 2);
  digest.add(background.data(), sizeof(float) * 4);
  for (const Layer& layer : layers) {
    digest.add(layer.surface.get());
    digest.add(layer.texture.get());
    // The length goes in first, so a stroke moved from edges to points alters the key.
    digest.add(layer.edges);
    digest.add(layer.points);
    digest.add(layer.material);
    for (const bool flag : {layer.show_faces, layer.show_lines, layer.show_texture}) digest.add(flag);
    digest.add(layer.line_color.data(), sizeof(float) * 4);
    for (const float size : {layer.line_width, layer.point_size, layer.shininess}) digest.add(size);
  }
  return digest.value();
}

}  // namespace render
