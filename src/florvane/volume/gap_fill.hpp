#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/Mesh.hpp"

namespace florvane {

/// The sites of the lattice that carry no measurement but lie inside it, with six neighbours: those made up for missing
/// markers and those whose marker was left out. Ascending.
std::vector<int> unmeasured_sites(const Mesh& mesh);

/// The displacements (pixels, one row of x and y for each of `sites`) that the gel most likely has at sites with no
/// measurement, from the measured markers within a few edges of them: those of the smoothest traction, uniform over the
/// cell of each site of a surface of a half-space with Poisson's ratio `poisson`, that reproduces the measured
/// displacements there together with a displacement that varies linearly. A pull under a gap bends the displacement
/// as the gel's response does, which a spline through the markers around it flattens. A row is NaN where no measured
/// marker lies within reach. Needs the rest positions of a relaxed lattice.
Eigen::MatrixXd fill_unmeasured(const Mesh& mesh, const std::vector<int>& sites, double poisson);

}  // namespace florvane
