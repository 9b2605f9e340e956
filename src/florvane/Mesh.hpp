#pragma once

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "florvane/detection/DetectionParams.hpp"
#include "florvane/planar/measures.hpp"

namespace florvane {

/// The markers of an image and the triangles that join them into a lattice.
///
/// Positions are n x 3, in pixels, with z = 0. The centre of the pixel in column c and file row r, both counted from 0
/// and from the top left, is (x, y) = (c + 1, r + 1): y grows down the picture.
class Mesh {
 public:
  /// The outline gives way where an edge is longer than this many median edges.
  static constexpr double hull_factor = 6.0;

  Eigen::MatrixXd detected;  ///< Where the markers were found.
  DetectionParams params;    ///< One entry per vertex, or none at all.
  Eigen::MatrixXd moved;     ///< `detected` as corrected by hand: the input of the hull and of the untangler.
  Eigen::MatrixXd points;    ///< Rest positions: `moved` until the lattice is relaxed.

  Eigen::VectorXi boundary;   ///< The loop of the loose hull.
  Eigen::MatrixXi triangles;  ///< m x 3. A vertex need not be in any.
  IndexLists adjacency;       ///< For each vertex its neighbours, ascending.
  IndexLists vertex_to_tri;   ///< For each vertex its rows of `triangles`, ascending.

  std::vector<bool> solved_vertex;       ///< Whether the vertex lies in a region that has been resolved.
  Eigen::VectorXi user_mark;             ///< The user's verdict on each vertex: 1 good, -1 bad, 0 none.
  Eigen::VectorXi added_by_untangler;    ///< The vertices that the last untangling made up.
  Eigen::MatrixXd deleted_by_untangler;  ///< The positions that it dropped, one per row.

  /// What the analysis takes as measured: `detected - points`, in pixels.
  Eigen::MatrixXd displacement() const { return detected - points; }

  /// The number of edges at each vertex.
  Eigen::VectorXi vertex_degree() const;

  /// The corners of the rectangle around `points`, times `scaling`. Needs a vertex.
  void get_physical_bounding_box(double scaling, Eigen::Vector2d& min, Eigen::Vector2d& max) const;

  void clear();

  /// Returns `points` to `moved` and forgets which vertices were solved.
  void reset();

  /// Replaces the whole mesh by a detection (n x 3) and triangulates it. Collinear points get no triangles.
  void detect_vertices(const Eigen::MatrixXd& V, const DetectionParams& statistics);

  /// Takes `boundary` from `moved` and triangulates `points` inside it.
  void compute_triangulation();

  /// Rebuilds `adjacency` and `vertex_to_tri`, each with one list per row of `points`, after `triangles` has changed.
  void rebuild_connectivity();
  void generate_vertex_to_tri();

  /// Fills the "mesh" object of a scene file.
  void save(nlohmann::json& json) const;
  /// Reads it back, all but `boundary`. Throws, and changes nothing, if it is incomplete or inconsistent.
  void load(const nlohmann::json& json);
};

}  // namespace florvane
