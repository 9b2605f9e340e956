/*
 * Builds the next finer mesh from a prepared coarse one. Each facet is first turned into a ring of
 * its corners and edge midpoints, and the ring's size decides how it is split. Triangles and quads
 * are split in the first pass, while larger polygons wait for a second one. The passes share
 * `midpoints_` and `fine_`, so neighbouring facets use the same new vertices.
 */
#include "orbenta/mesh2D/planar_refinement.hpp"

#include "orbenta/mesh/mesh_utils.hpp"

namespace orbenta {
namespace {

class Refiner {
 public:
  explicit Refiner(const Mesh2DStorage& coarse) : coarse_(coarse), midpoints_(coarse.mesh.n_edges(), -1) {
    // Copied first, so that coarse vertex ids are valid in `fine_` too; the midpoints and rings
    // rely on this.
    for (int v = 0; v < coarse.mesh.n_vertices(); ++v) fine_.add_vertex(coarse.mesh.vertex(v));
  }

  geometry::IndexedMesh run(const Polygons::SplitFunction& split) && {
    std::vector<std::vector<int>> polygons;
    for (int f = 0; f < coarse_.mesh.n_facets(); ++f) {
      std::vector<int> ring = corners_and_midpoints(f);
      // A ring has two entries per corner: 6 means a triangle, 8 a quad.
      if (ring.size() == 6) {
        split_triangle(ring);
      } else if (ring.size() == 8) {
        split_quad(ring, fine_.add_vertex(facet_barycenter(coarse_.mesh, f)));
      } else {
        polygons.push_back(std::move(ring));
      }
    }
    for (std::vector<int>& ring : polygons) split_polygon(std::move(ring), split);
    return std::move(fine_);
  }

 private:
  /// The fine vertices around a facet: corner 0, the midpoint after it, corner 1, and so on.
  std::vector<int> corners_and_midpoints(int facet) {
    std::vector<int> ring;
    for (int k = 0; k < coarse_.mesh.facet_size(facet); ++k) {
      const int edge = coarse_.facet_edges(facet)[k];
      const auto [a, b] = coarse_.mesh.edge(edge);
      // The facet that asks first creates the midpoint and its neighbour reuses it, which keeps
      // the two connected.
      if (midpoints_[edge] < 0) midpoints_[edge] = fine_.add_vertex((fine_.vertex(a) + fine_.vertex(b)) / 2);
      ring.insert(ring.end(), {coarse_.mesh.facet(facet)[k], midpoints_[edge]});
    }
    return ring;
  }

  void split_triangle(const std::vector<int>& ring) {
    // For `k` = 4 this gives the entries 4, 5 and 3: corner 2, the midpoint after it and the one
    // before it. The winding is kept.
    for (int k = 0; k < 6; k += 2) fine_.add_facet({ring[k], ring[k + 1], ring[(k + 5) % 6]});
    fine_.add_facet({ring[1], ring[3], ring[5]});
  }

  void split_quad(const std::vector<int>& ring, int center) {
    for (int k = 0; k < 8; k += 2) fine_.add_facet({ring[k], ring[k + 1], center, ring[(k + 7) % 8]});
  }

  void split_polygon(std::vector<int> ids, const Polygons::SplitFunction& split) {
    Eigen::MatrixXd outline(ids.size(), 2);
    for (int k = 0; k < outline.rows(); ++k) outline.row(k) = fine_.vertex(ids[k]).head<2>();
    Polygons::Split pieces = split(outline);
    // Expects `split` to return the outline's rows first and unchanged. Only later rows become
    // vertices; a ring of 10 with a kernel point adds row 10. `ids` then maps each row to its
    // vertex.
    for (Eigen::Index k = outline.rows(); k < pieces.points.rows(); ++k) {
      ids.push_back(fine_.add_vertex({pieces.points(k, 0), pieces.points(k, 1), 0}));
    }
    for (std::vector<int>& piece : pieces.polygons) {
      for (int& corner : piece) corner = ids[corner];
      fine_.add_facet(piece);
    }
  }

  const Mesh2DStorage& coarse_;
  std::vector<int> midpoints_;  ///< Per coarse edge; -1 until a facet has asked for it.
  geometry::IndexedMesh fine_;
};

}  // namespace

geometry::IndexedMesh refine_triangle_mesh(const Mesh2DStorage& coarse) {
  return refine_polygonal_mesh(coarse, Polygons::no_split);
}

geometry::IndexedMesh refine_polygonal_mesh(const Mesh2DStorage& coarse, const Polygons::SplitFunction& split) {
  return Refiner(coarse).run(split);
}

}  // namespace orbenta
