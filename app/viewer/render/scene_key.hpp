#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "viewer/render/Camera.hpp"
#include "viewer/render/Layer.hpp"

namespace render {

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

/// A digest of all that decides the picture of `layers` through `camera` on `background`: scenes with the same key
/// draw the same pixels, barring a collision of the 64-bit hash. Surfaces and textures count by identity, so the caller
/// must keep those of the last key alive for a new one not to take an old one's address.
std::uint64_t scene_key(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background);

}  // namespace render
