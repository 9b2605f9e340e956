#pragma once

#include <Eigen/Core>

#include "viewer/render/Layer.hpp"
#include "viewer/render/color_map.hpp"

namespace florvane {

/// What colours the results.
enum class Attribute { none, x, y, z, norm };

/// What the window shows of the pipeline's state.
struct DisplayOptions {
  bool show_mesh = true;
  bool show_hull = true;
  bool show_points = true;
  bool show_mesh_fill = false;
  bool show_image = true;
  bool show_matching = false;  ///< A line from each detected position to its rest position.
  bool show_bad_regions = false;
  bool color_code = false;  ///< Points take their colour from the standard error of their position.
  bool show_selected_region = true;
  bool view_3d = false;
  bool show_traction = true;  ///< The results show tractions rather than displacements.
  bool smooth_results = false;
  Attribute displayed_attribute = Attribute::none;
  render::ColorMap color_map = render::ColorMap::parula;

  float displacement_blend = 0;  ///< Points are drawn at their moved positions for 0, at their rest positions for 1.
  Eigen::RowVector3d point_color = render::rgb(41, 128, 185);

  /// Sets the switches that suit a phase from 0 to 4.
  void apply_preset(int phase);
};

}  // namespace florvane
