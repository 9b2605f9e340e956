#pragma once

#include <iostream>

namespace florvane::PointsUntangler {

/// Prints the pieces of a progress message on standard output when `verbose` is set.
template <class... Pieces>
void progress(bool verbose, const Pieces&... pieces) {
  if (verbose) (std::cout << ... << pieces);
}

}  // namespace florvane::PointsUntangler
