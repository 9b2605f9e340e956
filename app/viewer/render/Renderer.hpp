#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <vector>

#include "viewer/render/Camera.hpp"
#include "viewer/render/Layer.hpp"

namespace render {

/// Draws layers with the current OpenGL context, which owns what this uploads and frees it when its window closes.
/// In one plane, a textured surface lies under a plain one, surfaces lie under edges, and edges under points. A scene
/// that has not changed since the last frame is copied from that frame's picture, since drawing it again costs a
/// processor without a graphics card up to a second.
class Renderer {
 public:
  /// Throws std::runtime_error if the driver rejects a shader.
  Renderer();

  void draw(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background);
  /// Whether the last `draw` drew this scene.
  bool shows(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background) const;

 private:
  using Name = unsigned int;

  /// A buffer of interleaved floats, with the vertex array that describes it.
  struct Vertices {
    Vertices(std::initializer_list<int> attribute_sizes, bool per_instance);
    Name array = 0, buffer = 0;
  };

  /// What the graphics card holds of one layer.
  struct Upload {
    Upload();
    void update(const Layer& layer);

    Vertices corners;
    Name texture_name = 0;
    std::shared_ptr<const Surface> surface;
    std::shared_ptr<const Texture> texture;
  };

  /// An off-screen picture of the last scene drawn, of the viewport's size.
  struct Picture {
    Name framebuffer = 0, colour = 0, depth = 0;
    Eigen::Vector2i size = Eigen::Vector2i::Zero();
    std::uint64_t key = 0;
    bool valid = false;
    /// The surfaces and textures of the key, kept so that no new one takes their address.
    std::vector<std::shared_ptr<const void>> held;
  };

  /// Binds the picture's framebuffer for drawing at `size`, making it first. False if the driver cannot.
  bool bind_picture(const Eigen::Vector2i& size);
  void draw_scene(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background);
  void draw_surface(const Layer& layer, Upload& upload) const;
  void draw_strokes(const std::vector<Stroke>& strokes, float width, float lift) const;

  Name surface_program_;
  Name stroke_program_;
  Vertices strokes_;
  std::vector<Upload> uploads_;
  Picture picture_;
  std::uint64_t shown_key_ = 0;
  Eigen::Vector2i shown_size_ = Eigen::Vector2i::Zero();
};

}  // namespace render
