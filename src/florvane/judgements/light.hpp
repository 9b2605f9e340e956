#pragma once

// The judgement of the light about the markers, as the light of a cell that shines in their channel spoils it.

#include <Eigen/Core>

#include "florvane/Mesh.hpp"

namespace florvane {

/// Throws std::runtime_error, naming the place, if the background around the markers somewhere varies far more than
/// the camera's noise explains (`unexplained_light`, over the markers within two spacings), as light finer than the
/// markers makes it. Markers out of focus, which leave such light too, are refused first. Without an image, fit
/// statistics or triangles it checks nothing.
void require_explained_light(const Mesh& mesh, const Eigen::MatrixXd& image, double sigma);

}  // namespace florvane
