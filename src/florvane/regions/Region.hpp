#pragma once

#include <Eigen/Core>
#include <string>
#include <utility>
#include <vector>

#include "florvane/Mesh.hpp"
#include "florvane/planar/graph_search.hpp"

namespace florvane {

/// A patch of the point mesh where the lattice is badly matched. It holds indices only, which an edit of the mesh
/// makes stale. Its geometry is that of the rest positions.
class Region {
 public:
  enum Status : int {
    ok = 0,
    no_solution = -1,
    not_properly_closed = -2,
    too_many_vertices = -3,
    too_few_vertices = -4,
    region_too_large = -5,
    not_checked = -6,
  };

  /// New rest positions and triangles for a region, both in the numbering of `local_to_global`.
  struct Solution {
    Eigen::MatrixXd points;
    Eigen::MatrixXi triangles;
  };

  int status = not_checked;
  int status_detail = 0;              ///< Shown beside the status unless 0.
  std::vector<int> region_boundary;   ///< The loop around the patch, of positive area.
  std::vector<int> region_interior;   ///< The vertices inside it.
  std::vector<int> region_triangles;  ///< Rows of the mesh's triangles, ascending.

  /// Empty for a number that is no `Status`.
  static std::string pretty_status(int code);

  int size() const { return static_cast<int>(region_interior.size()); }
  /// The loop, then the interior.
  std::vector<int> local_to_global() const;
  /// The sides of the loop: side i runs from row i of `P1` to row i of `P2`, both rows of `V`.
  void compute_edges(const Eigen::MatrixXd& V, Eigen::MatrixXd& P1, Eigen::MatrixXd& P2) const;
  Eigen::MatrixXi get_triangulation(const Eigen::MatrixXi& triangles) const;

  /// Regions are found and shown, but neither judged nor solved automatically: these two leave `status` as it is, and
  /// the solution is empty.
  void check_region(const Mesh& /*mesh*/) {}
  Solution resolve(const Mesh& /*mesh*/, int /*perm_possibilities*/, double /*threshold*/, bool /*single*/) {
    return {};
  }

  /// Takes the triangles at the interior vertices and, if asked, those with three corners on the loop.
  void find_triangles(const Mesh& mesh, bool with_loop_triangles = false);
  /// Takes the loop from the triangles.
  void bounding(const Mesh& mesh);
  /// Makes the given vertices the interior, and takes the triangles and the loop from them.
  void surround(const Mesh& mesh, std::vector<int> vertices);
  /// Moves the loop one ring outwards.
  void grow(const Mesh& mesh);
  /// The interior vertices strictly inside `loop`; none for a loop of three or fewer.
  std::vector<int> find_interior_V(const Mesh& mesh, const std::vector<int>& loop) const;

  // Each repair returns whether it changed the region, and is meant to be repeated until it does not.

  /// Takes in the vertices of its triangles that the loop encloses.
  bool fix_missing_points(const Mesh& mesh);
  /// Takes in the loop vertices with four interior neighbours, unless they are on the boundary of the mesh.
  bool add_orphaned_triangles(const Mesh& mesh);
  /// Cuts a loop of more than six where a mesh edge short-circuits it, prints both areas and keeps the larger part.
  bool fix_pinched_region(const Mesh& mesh);

  /// Cuts the region between two vertices of its loop and retriangulates both halves in the mesh. Returns false, and
  /// changes nothing, unless the shortest path between them leaves two simple polygons.
  bool split_region(Mesh& mesh, const Eigen::Vector2i& ends, Region& first, Region& second);
  /// The shortest path from `ends[1]` to `ends[0]` along edges of the region, or edges that a flip would make and
  /// that are about as long. Empty if there is none.
  std::vector<int> find_split_path(const Mesh& mesh, const Eigen::Vector2i& ends) const;
  /// The two loops into which a path between two different vertices of the loop divides it.
  std::pair<std::vector<int>, std::vector<int>> find_split_boundaries(const std::vector<int>& path) const;
  /// The constrained Delaunay triangles of the loop and the interior; none unless the loop is a simple polygon
  /// around all of the interior.
  Eigen::MatrixXi triangluate_region(const Mesh& mesh) const;
  /// Cuts off the first corner of the loop that forms one of `triangles` with its two neighbours, if there is one.
  bool clean_up_boundary(const Eigen::MatrixXi& triangles);

  /// Deletes a vertex from the mesh, and closes the hole if its neighbours form a simple polygon. The vertices of
  /// this region are renumbered with the mesh; any other region is stale afterwards.
  void delete_vertex(Mesh& mesh, int vertex);
};

}  // namespace florvane
