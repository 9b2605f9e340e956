#pragma once

// The judgements of a scene against its image. Each throws std::runtime_error with the reason, which follows the
// scene's name in the message of `State::load`.

#include <Eigen/Core>

#include "florvane/State.hpp"

namespace florvane {

/// Refuses a scene whose markers lie beyond `image` by more than detection places one that its edge cuts. Without an
/// image, or markers, it checks nothing.
void require_within(const State& state, const Eigen::MatrixXd& image);

/// Refuses a scene whose fitted markers lie, more than a few of them, off the light of the markers of `image`, as those
/// of another image's scene do. Without an image or fits it checks nothing.
void require_own_markers(const State& state, const Eigen::MatrixXd& image);

}  // namespace florvane
