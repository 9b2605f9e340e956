#pragma once

// The markers near a place that detection left out for a defect of the image, and how a refusal names them.

#include <Eigen/Core>
#include <string>
#include <vector>

#include "florvane/Mesh.hpp"

namespace florvane {

/// The markers within `reach` (pixels) of `place` that detection left out for a defect of the image: light that no
/// marker explains, or a dark band, drags the fits of the markers around them.
std::vector<int> defects_near(const Mesh& mesh, const Eigen::RowVector2d& place, double reach);

/// What `sites` are, by their verdicts, as "12 missing markers and 1 of the markers on defective pixels of the camera".
std::string causes_of(const Mesh& mesh, const std::vector<int>& sites);

/// What makes `sites` measurable again, for each cause that is there.
std::string remedies_for(const Mesh& mesh, const std::vector<int>& sites);

}  // namespace florvane
