#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <vector>

// Positions are n x 3, and colours are rows of red, green and blue from 0 to 1.

namespace render {

inline Eigen::RowVector3d rgb(int red, int green, int blue) { return Eigen::RowVector3d(red, green, blue) / 255; }

/// A coloured triangle mesh, lit by the normals of its faces.
struct Surface {
  enum class Coloring { uniform, per_face, per_vertex };

  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  Coloring coloring = Coloring::uniform;
  Eigen::MatrixXd colors = rgb(255, 255, 255);
  Eigen::MatrixXd uv{};  ///< n x 2, or empty.
};

/// Grey levels; the first index runs along u and the second along v.
using Texture = Eigen::MatrixX<std::uint8_t>;

/// A line with round ends. A point is a stroke of no length.
struct Stroke {
  Eigen::Vector3f from, to, color;
};

/// The shares of a surface's colour that it shows in the dark and when lit head-on, and the strength of its highlight.
struct Material {
  float ambient = 0.2f;
  float diffuse = 0.6f;
  float specular = 0.3f;
};

/// One thing to draw: a surface, with edges and points over it. Needs no graphics context.
struct Layer {
  /// These two are immutable, so the renderer uploads them only when the pointer changes.
  std::shared_ptr<const Surface> surface;
  std::shared_ptr<const Texture> texture;
  std::vector<Stroke> edges;
  std::vector<Stroke> points;
  Material material;

  bool show_faces = true;
  bool show_lines = true;  ///< The wireframe of the surface.
  bool show_texture = false;
  Eigen::Vector4f line_color{0, 0, 0, 1};  ///< Of the wireframe, with opacity.
  float line_width = 1;                    ///< Of the wireframe and the edges, in pixels.
  float point_size = 10;                   ///< Diameter in pixels.
  float shininess = 35;

  /// Drops the content and the material, and keeps the style.
  void clear();

  void set_mesh(Surface mesh) { surface = std::make_shared<const Surface>(std::move(mesh)); }

  // `colors` has one row for all, or at least one for each.
  void add_edges(const Eigen::MatrixXd& from, const Eigen::MatrixXd& to, const Eigen::MatrixXd& colors);
  void add_points(const Eigen::MatrixXd& positions, const Eigen::MatrixXd& colors);
};

}  // namespace render
