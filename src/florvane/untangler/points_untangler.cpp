/*
 * Alternates between a triangle mesh and a lattice grid over the same points, so that each
 * corrects the other. Every cycle builds the grid anew from the mesh, so repairs made in the grid
 * reach the next one through the edges that gridToMesh flips. The matrix overload then settles the
 * last grid and exports it.
 */
#include "florvane/untangler/points_untangler.hpp"

#include <fmt/core.h>

#include <utility>

#include "florvane/untangler/mesh_to_grid.hpp"

namespace florvane::PointsUntangler {
namespace {

constexpr int cycles = 5;
constexpr int flip_patience = 10;

/// Writes the steps of one cycle under names that sort in order; does nothing without a prefix.
class Dump {
 public:
  Dump(std::string prefix, int cycle) : prefix_(std::move(prefix)), cycle_(cycle) {}

  void operator()(const Mesh& mesh, const char* name) {
    if (!prefix_.empty()) mesh.exportPLY(file_name(name), ColMode::valence);
  }
  void operator()(const Grid& grid, const char* name) {
    if (!prefix_.empty()) grid.exportPLY(file_name(name));
  }

 private:
  // Both overloads advance the same letter, so cycle 1 runs from 01_A_mesh_opt to 01_E_mesh_gopt.
  std::string file_name(const char* name) { return fmt::format("{}{:02}_{}_{}", prefix_, cycle_, letter_++, name); }

  std::string prefix_;
  int cycle_;
  char letter_ = 'A';
};

}  // namespace

void pointsUntangler(const Eigen::MatrixXd& V, Eigen::MatrixXi& F, std::vector<int>& removed, Eigen::MatrixXd& added) {
  Mesh mesh;
  Grid grid;
  mesh.fromEigen(V);
  pointsUntangler(mesh, grid, "");
  // Seating must precede the filling of gaps: it moves markers into empty slots, which made-up
  // points would already occupy.
  grid.seatOnSites();
  grid.fillGapsMakingPtsUp();
  grid.exportEigen(F, removed, added);
}

void pointsUntangler(Mesh& mesh, Grid& grid, const std::string& prefix) {
  const bool verbose = !prefix.empty();
  mesh.verbose = grid.verbose = verbose;
  mesh.initWithDelaunay();
  Dump(prefix, 0)(mesh, "mesh");

  for (int cycle = 1; cycle <= cycles; ++cycle) {
    Dump dump(prefix, cycle);
    mesh.greedyFlips(flip_patience, grid);
    dump(mesh, "mesh_opt");

    meshToGrid(mesh, grid, verbose);
    dump(mesh, "mesh_grid");
    dump(grid, "grid_mesh");

    grid.greedyOps();
    dump(grid, "grid_opt");

    gridToMesh(grid, mesh, verbose);
    dump(mesh, "mesh_gopt");
  }
}

}  // namespace florvane::PointsUntangler
