#pragma once

#include <Eigen/Core>
#include <array>
#include <string>
#include <vector>

#include "florvane/untangler/vec2.hpp"

namespace florvane::PointsUntangler {

class Grid;

/// Every inner vertex of a triangular lattice has this many neighbours.
constexpr int regular_valence = 6;

struct Vert {
  vec2 pos;
  int valence = 0;
  bool dontcare = false;  ///< Left out of the regularity measures.
  int distToIrr = 0;      ///< Hops to the nearest irregular vertex, at most 1000.
  float reach = 0;        ///< How late the last flood fill came here: 0 at its seed, about 1 at its end, 2 if never.
  double disputed = 0;    ///< Share of conflicting placements in a fill that follows fixed triangles.
};

struct Edge {
  std::array<int, 2> v{none, none};
  std::array<int, 2> f{none, none};  ///< The second triangle is `none` on the boundary.
  bool fixed = false;                ///< A side of a fixed triangle, or already flipped by the current fill.

  bool isInterior() const { return f[1] != none; }
  int otherFace(int face) const { return f[0] == face ? f[1] : f[0]; }
  void substitute(int from, int to) {
    if (f[0] == from) {
      f[0] = to;
    } else if (f[1] == from) {
      f[1] = to;
    }
  }
};

/// A counter-clockwise triangle. Side k, which is edge `e[k]`, runs from `v[k]` to `v[(k + 1) % 3]`.
struct Face {
  std::array<int, 3> v{none, none, none};
  std::array<int, 3> e{none, none, none};
  bool fixed = false;
  bool dontcare = false;

  /// The side that `edge` forms, or `none`.
  int sideOf(int edge) const { return e[0] == edge ? 0 : e[1] == edge ? 1 : e[2] == edge ? 2 : none; }
  /// `edge` must be a side of this triangle.
  int oppositeVertOfEdge(int edge) const { return v[(sideOf(edge) + 2) % 3]; }
};

/// What a flip gains. Valences decide, and alignment with the lattice breaks ties.
struct FlipScore {
  double valenceGain = 0;
  double alignGain = 0;

  friend auto operator<=>(const FlipScore&, const FlipScore&) = default;
};

/// How `Mesh::exportPLY` colours the vertices.
enum class ColMode { valence, reach, disputed, white };

/// The triangulation that the untangler flips towards a lattice. Positions never change, and a flip keeps the indices
/// of all vertices, edges and triangles.
class Mesh {
 public:
  std::vector<Vert> V;
  std::vector<Edge> E;
  std::vector<Face> F;
  bool verbose = false;
  std::vector<int> forbiden;  ///< Edges that `greedyFlips` has tried in vain; it avoids them in later calls too.

  /// Appends one vertex per row; columns beyond x and y are ignored.
  void fromEigen(const Eigen::MatrixXd& points);
  /// Merges vertices at exactly equal positions; if there are any, the rest are sorted by x and y.
  void removeDuplicates();
  /// Collinear points, or fewer than three, give no triangles.
  void initWithDelaunay();
  /// Numbers the edges by their first appearance in `F`.
  void buildEdgesFromFaces();

  void updateValencies();
  void updateValence(int vertex, int change) { V[vertex].valence += change; }
  /// When verbose, reports stored valences that differ from the edge counts.
  void sanityCheckValencies() const;
  /// The vertices, ascending, that count and whose valence is not 6.
  std::vector<int> irregular() const;
  /// The sum of |valence - 6| over the vertices that count.
  int irregularity() const;

  /// A vertex is irregular here also when it does not count, or belongs to a distorted triangle.
  void setDistanceToIrr();
  /// Relative difference of the first two sides, in [0, 1].
  double distFromEquilateral(const Face& face) const;
  /// The first of the triangles that lie deepest in regular mesh, or `none`.
  int bestFace() const;
  /// The mean length of the edges between vertices that count, rounded to float: the lattice's spacing once it is laid.
  double meanEdge() const;
  /// Replaces each `disputed` by the mean over the neighbours.
  void smoothDisputed();

  /// Squared distance by which the two triangles on `edge` miss a parallelogram; 0 on the boundary.
  double parallelogramError(int edge) const;
  /// The same for the diagonal (b, c) with the apexes a and d; 9e9 when d is `none`.
  double parallelogramError(int a, int b, int c, int d) const;
  /// Where a lattice would put the apex across `edge` from `face`.
  vec2 parellelogramRule(int face, int edge) const;
  /// The apex across `edge` from `face`, or `none`.
  int viOnOtherSide(int face, int edge) const;
  /// The vertices opposite an interior edge in its first and second triangle.
  std::array<int, 2> apexes(int edge) const;

  void dontCareAboutBoundaries();
  void propagateDontcareV2F();
  void propagateDontcareF2V();
  void propagateFixedF2E();

  /// The test is purely combinatorial: a flip may fold the mesh.
  bool canFlip(int edge) const;
  FlipScore evaluateFlip(int edge, const Grid& grid) const;
  void applyFlip(int edge);
  /// The edge that `greedyFlips` would take first, with its score, or `none`.
  int bestFlip(FlipScore& score, const Grid& grid) const;
  /// Always takes the best flip. When none improves the mesh it goes on for up to `patience` flips, and returns to the
  /// best state seen if these lead nowhere.
  void greedyFlips(int patience, const Grid& grid);
  /// Flips every edge whose apexes are neighbours on the grid while its ends are not.
  void flipAs(const Grid& grid);

  // Files for debugging. The PLY writers append ".ply" to the path. All return false when a file cannot be used.
  bool exportPLY(const std::string& path, ColMode mode) const;
  bool exportEdgesPLY(const std::string& path) const;
  bool exportOBJ(const std::string& path) const;
  /// A count, then that many triples x y z.
  bool importXYZ(const std::string& path);
  /// Pairs x y.
  bool importXYZv2(const std::string& path);
  /// Triples x y z.
  bool importXYZv3(const std::string& path);
  /// Triples x y z, triples of vertex indices, and one number per triangle that is 1 when it is fixed.
  bool importFVFix(const std::string& vertex_path, const std::string& face_path, const std::string& fix_path);
};

}  // namespace florvane::PointsUntangler
