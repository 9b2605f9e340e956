#include "viewer/render/scene_key.hpp"

#include <cstring>
#include <type_traits>

namespace render {
namespace {

/// FNV-1a, which is quick enough for the strokes of a whole lattice in every frame.
class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const auto* byte = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ byte[i]) * 1099511628211ULL;
  }
  template <class Value>
  requires std::is_trivially_copyable_v<Value>
  void add(const Value& value) { add(&value, sizeof value); }
  template <class Item>
  void add(const std::vector<Item>& items) {
    add(items.size());
    add(items.data(), items.size() * sizeof(Item));
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037ULL;
};

}  // namespace

std::uint64_t scene_key(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background) {
  Digest digest;
  const Eigen::Matrix4f view = camera.view().cast<float>(), projection = camera.projection().cast<float>();
  digest.add(view.data(), sizeof(float) * 16);
  digest.add(projection.data(), sizeof(float) * 16);
  digest.add(camera.viewport.data(), sizeof(int) * 2);
  digest.add(background.data(), sizeof(float) * 4);
  for (const Layer& layer : layers) {
    digest.add(layer.surface.get());
    digest.add(layer.texture.get());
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
