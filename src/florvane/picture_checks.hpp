#pragma once

// The checks that refuse a lattice for a fault of the picture rather than of the gel or the print. Each throws
// std::runtime_error with a message that names what it found and where, and changes nothing. Positions are in the
// mesh's frame (pixels). Each bound and the measurements that set it stand in docs/validation.md under the check's
// name.

#include "florvane/Mesh.hpp"

namespace florvane {

/// Seams: refuses a lattice whose displacement jumps by one vector across a row or a column of the picture, all along
/// it, as where two tiles were stitched out of register; no pull of the gel moves markers so.
void require_no_seam(const Mesh& mesh);

}  // namespace florvane
