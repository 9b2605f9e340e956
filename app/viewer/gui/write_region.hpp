#pragma once

#include <string>

#include "florvane/State.hpp"

namespace florvane {

/// Writes region `index` as two text matrices into `folder`/florvane/regions/`index`, creating the folders.
///
/// V.vert has a row per vertex, the loop first: its detected x and y, and the standard error of that position. E.edge
/// has the sides of the loop, as pairs of such rows, that stay more than two rings inside the boundary of the mesh.
/// Throws std::runtime_error if a file cannot be written.
void write_region(const State& state, int index, std::string folder);

}  // namespace florvane
