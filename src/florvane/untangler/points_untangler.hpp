#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

namespace florvane::PointsUntangler {

class Grid;
class Mesh;

/// Recovers the triangular lattice behind a set of displaced markers. Silent, and the same for the same input.
///
/// `V` holds one point per row, x and y first, in pixels. `F` receives the lattice triangles, counter-clockwise where
/// the lattice is not folded. The points that fit nowhere are appended to `removed`, ascending; collinear points, or
/// fewer than three, all are. `added` receives (x, y, 0) for each point made up to close a hole, and `F` calls its
/// row j `V.rows() + j`.
void pointsUntangler(const Eigen::MatrixXd& V, Eigen::MatrixXi& F, std::vector<int>& removed, Eigen::MatrixXd& added);

/// The untangling itself: triangulates `mesh`, then improves it and `grid` in turns. A prefix that is not empty turns
/// on progress messages and a PLY file of every step, such as `prefix + "01_A_mesh_opt.ply"`.
void pointsUntangler(Mesh& mesh, Grid& grid, const std::string& prefix);

}  // namespace florvane::PointsUntangler
