#pragma once

// The judgement of the outer rings, which count as not displaced. Positions are in the mesh's frame (pixels).

#include <Eigen/Core>

#include "florvane/Mesh.hpp"

namespace florvane {

/// Outer rings: refuses rings strained somewhere by a good part of the lattice's largest strain, and beyond the noise
/// of detection, as where the cell's pull reaches them. Markers that the edge of `image` cuts (those of width `sigma`,
/// pixels) are left out; an empty `image` leaves none out. Throws std::runtime_error naming the place.
void require_undisplaced_rim(const Mesh& mesh, const Eigen::VectorXi& outer_rings, const Eigen::MatrixXd& image,
                             double sigma);

}  // namespace florvane
