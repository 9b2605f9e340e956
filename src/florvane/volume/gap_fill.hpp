#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/Mesh.hpp"

namespace florvane {

/// The sites of the lattice that carry no measurement but lie inside it, with six neighbours: those made up for missing
/// markers and those whose marker was left out. Ascending.
std::vector<int> unmeasured_sites(const Mesh& mesh);

/// The displacements (pixels, one row of x and y for each of `sites`) that the gel most likely has at sites with no
/// measurement, from the measured markers within a few edges of them. The gel is a half-space of Poisson's ratio
/// `poisson` whose surface responds to a traction uniform over the cell of each site as Cerruti's solution gives (the
/// tangential part of Boussinesq's and Cerruti's), plus a displacement that varies linearly; the traction is the one
/// that reproduces the measured displacements in least squares with a Tikhonov penalty on its roughness: the norm of
/// the graph Laplacian over the lattice's edges applied to it twice. A pull under a gap bends the displacement as the
/// gel's response does, which a spline through the markers around it flattens. A gap longer than some tens of sites is
/// solved in overlapping windows, so that its cost grows with its length.
///
/// A row is NaN where no measured marker lies within reach, and where the markers within reach do not fix what the
/// penalty leaves free, a uniform traction and the linear terms (as two markers do not): there any fill would be one
/// the rounding makes up. Needs the rest positions of a relaxed lattice. Without `in_windows` each gap is solved whole,
/// at a cost that grows as the cube of its length, which the windows are measured against.
Eigen::MatrixXd fill_unmeasured(const Mesh& mesh, const std::vector<int>& sites, double poisson,
                                bool in_windows = true);

}  // namespace florvane
