#pragma once

#include <Eigen/Core>
#include <memory>

#include "florvane/volume/Mesh3d.hpp"
#include "viewer/gui/DisplayOptions.hpp"
#include "viewer/render/Layer.hpp"

namespace florvane {

/// A volume result in the image's pixels, coloured by a displacement or a traction. It takes too long to make for
/// every frame.
class ResultPicture {
 public:
  /// Everything besides the result that the picture depends on.
  struct Style {
    bool traction;
    bool smooth;
    Attribute attribute;
    render::ColorMap color_map;
    double scaling;

    bool operator==(const Style&) const = default;
  };

  /// A result without the values that `style` asks for gets one colour, as for `Attribute::none`.
  ResultPicture(const Mesh3d& result, const Style& style);

  const Style& style() const { return style_; }
  /// The ends of the colour scale; both 0 for one colour.
  double min() const { return min_; }
  double max() const { return max_; }

  /// A slab is a surface just under the image, and pillars are points.
  void draw(render::Layer& layer) const;

 private:
  Style style_;
  std::shared_ptr<const render::Surface> surface_;
  double min_ = 0;
  double max_ = 0;
};

}  // namespace florvane
