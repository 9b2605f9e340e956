#pragma once

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/Mesh.hpp"

namespace florvane::PointsUntangler {

enum class FillMode {
  new_grid,        ///< Builds a grid from scratch, flipping edges where the mesh does not fit a lattice.
  existing_grid,   ///< Flips the mesh towards the grid, and fills only slots that are still empty.
  fixed_triangles  ///< Builds a grid from the fixed triangles without flipping, and counts conflicts in `disputed`.
};

/// Lays the mesh on the grid triangle by triangle, from its most regular one at the centre of the array. The best
/// parallelograms go first, so that distorted places are reached when the slots around them are settled. A vertex
/// that finds no free slot stays without one. A new grid is as large as the lattice needs.
void floodFill(Mesh& mesh, Grid& grid, FillMode mode);

void meshToGrid(Mesh& mesh, Grid& grid, bool verbose);
void gridToMesh(Grid& grid, Mesh& mesh, bool verbose);

}  // namespace florvane::PointsUntangler
