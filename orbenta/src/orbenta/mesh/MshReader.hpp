#pragma once

#include <Eigen/Core>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orbenta {
class Mesh;
}

/// Gmsh's MSH format, version 2, ASCII.
namespace orbenta::MshReader {

struct Simplex {
  int gmsh_type, dimension, order, n_nodes;
};

/// The element types that are read. All others are skipped.
inline constexpr std::array<Simplex, 8> simplices{{{2, 2, 1, 3},
                                                   {9, 2, 2, 6},
                                                   {21, 2, 3, 10},
                                                   {23, 2, 4, 15},
                                                   {4, 3, 1, 4},
                                                   {11, 3, 2, 10},
                                                   {29, 3, 3, 20},
                                                   {30, 3, 4, 35}}};

struct Contents {
  Eigen::MatrixXd V;  ///< All nodes, n x 3.
  /// The corners of the tetrahedra or, if the file has none, of its triangles, in the order of their numbers.
  Eigen::MatrixXi F;
  /// For each row of `F`, all its nodes in the file's order, as rows of `V`.
  std::vector<std::vector<int>> element_nodes;
};

/// Nodes and elements must be numbered from 1 to their count. Logs the reason and returns nothing for a bad file.
std::optional<Contents> load(const std::string& path);

/// Builds `mesh` from the triangles of `file`, if it is planar, or from its tetrahedra, and curves them with their
/// other nodes unless `linear_geometry`. Logs why the file, read from `path`, cannot make such a mesh.
bool build_mesh(Mesh& mesh, const std::string& path, const Contents& file, bool linear_geometry);

}  // namespace orbenta::MshReader
