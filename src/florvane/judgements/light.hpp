#pragma once

// The light about the markers: where it varies more than the camera's noise explains, as the light of a cell that
// shines in their channel makes it. It names what drags the markers' fits; the places judge whether it does.

#include <Eigen/Core>
#include <string>

#include "florvane/Mesh.hpp"
#include "florvane/detection/unexplained_light.hpp"

namespace florvane {

/// Words that name light that no marker explains near `place`, as ", as light that no marker explains ...", where the
/// median over the markers within two spacings (`spacing`, pixels) of how much more the background around each varies
/// than the camera's noise explains (`light.ratios`) is far beyond the noise; empty elsewhere. Markers beside a marker
/// left out as a speck, or as dragged, are not counted: the speck lights them.
std::string unexplained_light_near(const Mesh& mesh, const LightAroundMarkers& light, const Eigen::RowVector2d& place,
                                   double spacing);

}  // namespace florvane
