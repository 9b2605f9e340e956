#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "viewer/render/Camera.hpp"
#include "viewer/render/Layer.hpp"

namespace render {

/// Draws layers with the current OpenGL context, which owns what this uploads and frees it when its window closes.
/// In one plane, a textured surface lies under a plain one, surfaces lie under edges, and edges under points.
class Renderer {
 public:
  /// Throws std::runtime_error if the driver rejects a shader.
  Renderer();

  void draw(const std::vector<Layer>& layers, const Camera& camera, const Eigen::Vector4f& background);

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

  void draw_surface(const Layer& layer, Upload& upload) const;
  void draw_strokes(const std::vector<Stroke>& strokes, float width, float lift) const;

  Name surface_program_;
  Name stroke_program_;
  Vertices strokes_;
  std::vector<Upload> uploads_;
};

}  // namespace render
