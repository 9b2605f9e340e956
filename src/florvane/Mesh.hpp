#pragma once

#include <Eigen/Core>
#include <array>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "florvane/detection/DetectionParams.hpp"
#include "florvane/detection/Verdict.hpp"
#include "florvane/planar/measures.hpp"

namespace florvane {

/// The planar mesh on which the element sizes of the slab are chosen, in the scaled unit.
struct BackgroundMesh {
  Eigen::MatrixXd vertices;      ///< The rest positions of the measured markers, then the 4 corners of the slab.
  Eigen::MatrixXi triangles;     ///< Their Delaunay triangulation.
  Eigen::VectorXd displacement;  ///< How far each vertex has moved; 0 at the corners.
  /// The standard error of each displacement, from the fit of its marker's place; 0 at the corners and where a point
  /// holds no fit.
  Eigen::VectorXd error;
};

/// The markers of an image and the triangles that join them into a lattice.
///
/// Positions are n x 3, in pixels, with z = 0. The centre of the pixel in column c and file row r, both counted from 0
/// and from the top left, is (x, y) = (c + 1, r + 1): y grows down the picture.
class Mesh {
 public:
  /// The outline gives way where an edge is longer than this many median edges.
  static constexpr double hull_factor = 6.0;
  /// Detection places a marker to a few hundredths of a pixel at best: a length below this, in pixels, is not told
  /// apart from none.
  static constexpr double finest_detail = 0.02;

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
  Eigen::MatrixXd deleted_by_untangler;  ///< The positions that the last untangling dropped, one per row.
  /// The verdict on each vertex, one per row of `points`: whether its displacement is a measurement, and if not, why.
  /// Detection gives each marker what it saw wrong with it, and a point that untangling adds is made up;
  /// `judge_markers` decides the rest once the lattice is known. A made-up point stays made up through later
  /// untanglings and in a saved scene.
  std::vector<Verdict> verdicts;

  /// What the analysis takes as measured: `detected - points`, in pixels, and NaN for a vertex that was not measured.
  Eigen::MatrixXd displacement() const;
  /// The vertices whose verdict is `Verdict::measured`, ascending.
  std::vector<int> measured_vertices() const;
  /// Whether the displacement of `vertex` is a measurement. Needs its verdict.
  bool is_measured(int vertex) const { return is_measurement(verdicts.at(vertex)); }
  /// The vertices with this verdict, ascending.
  Eigen::VectorXi vertices_judged(Verdict verdict) const;
  /// The vertices made up to fill gaps in the lattice, or added by hand, ascending.
  Eigen::VectorXi made_up_vertices() const { return vertices_judged(Verdict::made_up); }
  /// Judges, once the lattice is known, which markers a speck of dirt disturbed, or which are specks themselves:
  /// those that lie far off where the rhombi of their measured neighbours put them, further than the fit's own error
  /// and than the neighbours themselves lie off, and those whose residuals also spread far more widely than their
  /// neighbours'. Verdicts that detection or untangling gave stay; earlier judgements of specks are made again.
  void judge_markers();
  /// The rhombi of the lattice with a tip at `vertex`: for each triangle (vertex, a, b), the triangle (a, b, c) across
  /// its far edge, as {a, b, c}. The undisplaced lattice puts the vertex at a + b - c.
  std::vector<std::array<int, 3>> rhombi(int vertex) const;

  /// The number of edges at each vertex.
  Eigen::VectorXi vertex_degree() const;
  /// Whether a vertex has the six neighbours of a lattice site.
  bool is_regular(int vertex) const { return adjacency[vertex].size() == 6; }

  /// The vertices of `boundary` and of the outline of each piece of the triangles that shares no vertex with another,
  /// ascending. The loose hull alone would not do: it touches a lattice only at the tips of its stepped edge.
  Eigen::VectorXi rim() const;

  /// The corners of the rectangle around `points`, times `scaling`. Needs a vertex.
  void get_physical_bounding_box(double scaling, Eigen::Vector2d& min, Eigen::Vector2d& max) const;

  void clear();

  /// Returns `points` to `moved` and forgets which vertices were solved.
  void reset();

  /// Replaces the whole mesh by a detection (n x 3) and triangulates it. Collinear points get no triangles. `flaws`
  /// holds detection's verdict on each point, or nothing if it saw nothing wrong.
  void detect_vertices(const Eigen::MatrixXd& V, const DetectionParams& statistics,
                       const std::vector<Verdict>& flaws = {});

  /// Takes `boundary` from `moved` and triangulates `points` inside it.
  void compute_triangulation();

  /// Rebuilds `adjacency` and `vertex_to_tri`, each with one list per row of `points`, after `triangles` has changed.
  void rebuild_connectivity();
  void generate_vertex_to_tri();

  /// Appends a point that is in no triangle, unless a marker was detected exactly there. The user put it where a marker
  /// is, so it counts as a measurement, and it replaces the point made up for that site: the nearest made-up point
  /// within half a spacing of the lattice. Without `reset_after`, `points` stays one row short.
  void add_vertex(const Eigen::Vector3d& position, bool reset_after);
  /// Removes a point with its triangles, which leaves a hole, and renumbers the points after it.
  void delete_vertex(int index, bool reset_after);
  /// Deletes a point and fills its hole with `local_tris`, whose entries are positions in `vertex_map`. That map
  /// names vertices as they were numbered before.
  void local_update(const std::vector<int>& vertex_map, int index, const Eigen::MatrixXi& local_tris);
  /// Gives the vertices of `vertex_map` new rest positions, and replaces the rows `old_tris` by `local_tris`.
  void local_update(const std::vector<int>& vertex_map, const Eigen::MatrixXd& new_positions,
                    const Eigen::MatrixXi& local_tris, const std::vector<int>& old_tris);
  /// Removes the rows `old_tris` of `triangles` and appends the two lists.
  void update_triangles_from_split(const std::vector<int>& old_tris, const Eigen::MatrixXi& first_tris,
                                   const Eigen::MatrixXi& second_tris);
  void mark_vertex_as_solved(const std::vector<int>& vertices);

  /// Replaces the triangles by the lattice behind `moved`, dropping the points that do not fit and appending those
  /// made up for its holes. Returns whether there were any such. Throws, and changes nothing, if there is no lattice,
  /// or if a point placed by hand would be dropped.
  bool untangle();
  /// The rest positions of the `fixed` vertices, which count as not displaced: where they were detected, but for those
  /// whose displacement was not measured, which rest where their measured fixed neighbours put them in the lattice,
  /// or failing those, their measured neighbours, or where they are if there are none. A dragged marker counts as
  /// measured here: it lies where a marker is. One row per entry of `fixed`.
  Eigen::MatrixXd fixed_rest_positions(const Eigen::VectorXi& fixed) const;
  /// Moves each rest position of the `free_vertices` to the mean of its neighbours.
  void final_relax(const Eigen::VectorXi& fixed);
  /// The vertices with six neighbours that are not `fixed`, ascending.
  std::vector<int> free_vertices(const Eigen::VectorXi& fixed) const;
  /// Starts from `moved`, spreads the points evenly over the domain and triangulates them afresh. The boundary stays;
  /// with `fix_regular` so do the points that sit well already or were dragged by more than a pixel.
  void relax_with_lloyd(int iterations, const Eigen::MatrixXd& domain_vertices, const Eigen::MatrixXi& domain_triangles,
                        bool fix_regular);

  /// The rest positions times `scale`, in a rectangle that leaves `margin` (scaled) around them. Needs a vertex.
  BackgroundMesh get_background_mesh(double scale, double margin) const;

  /// Fills the "mesh" object of a scene file.
  void save(nlohmann::json& json) const;
  /// Reads it back, all but `boundary`. Throws, and changes nothing, if it is incomplete or inconsistent.
  void load(const nlohmann::json& json);
};

}  // namespace florvane
