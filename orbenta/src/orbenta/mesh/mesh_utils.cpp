/*
 * Checks, converts, orients and renumbers meshes, held either as an IndexedMesh or as matrices
 * with one row per vertex or element. Orientation is settled per connected piece, so facets must
 * be connected beforehand if neighbours are to turn together. Renumbering changes vertices and
 * corners in one call, because each corner is a row number of the vertex matrix.
 */
#include "orbenta/mesh/mesh_utils.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "geometry/polygon.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

// Splits the facet into a fan around corner 0, so a quad adds the triangles 0, 1, 2 and 0, 2, 3.
// The areas keep their signs, so the sum also holds for a facet that is not convex.
double signed_facet_area(const geometry::IndexedMesh& mesh, int facet) {
  const auto corner = [&](int k) -> Eigen::Vector2d { return mesh.vertex(mesh.facet(facet)[k]).head<2>(); };
  double area = 0;
  for (int k = 1; k + 1 < mesh.facet_size(facet); ++k)
    area += geometry::signed_area(corner(0), corner(k), corner(k + 1));
  return area;
}

}  // namespace

bool is_well_formed(const geometry::IndexedMesh& mesh) {
  for (int v = 0; v < mesh.n_vertices(); ++v) {
    if (!is_in_range(mesh.vertex(v))) {
      logger().error("Vertex {} lies at infinity or is not a number", v);
      return false;
    }
  }
  std::vector<int> sorted;
  const auto is_proper = [&](std::span<const int> corners) {
    sorted.assign(corners.begin(), corners.end());
    std::ranges::sort(sorted);
    // Sorting puts equal corners side by side, so comparing neighbours is enough: 4, 7, 4 becomes
    // 4, 4, 7.
    return sorted.size() >= 3 && std::ranges::adjacent_find(sorted) == sorted.end();
  };
  for (int f = 0; f < mesh.n_facets(); ++f) {
    if (!is_proper(mesh.facet(f))) {
      logger().error("Face {} has fewer than three corners or repeats one", f);
      return false;
    }
  }
  for (int c = 0; c < mesh.n_cells(); ++c) {
    if (!is_proper(mesh.cell(c))) {
      logger().error("Cell {} has fewer than three corners or repeats one", c);
      return false;
    }
  }
  return true;
}

Eigen::Vector3d facet_barycenter(const geometry::IndexedMesh& mesh, int facet) {
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (const int v : mesh.facet(facet)) sum += mesh.vertex(v);
  return sum / mesh.facet_size(facet);
}

geometry::IndexedMesh to_geogram_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  if (F.cols() != 3 && F.cols() != 4) throw std::runtime_error("Mesh format not supported");
  return geometry::IndexedMesh::from_facets(V, F);
}

MeshMatrices from_geogram_mesh(const geometry::IndexedMesh& mesh) {
  MeshMatrices matrices{mesh.vertex_matrix(), Eigen::MatrixXi(mesh.n_facets(), 3), Eigen::MatrixXi(mesh.n_cells(), 4)};
  // The maps read three integers per facet here and four per cell below, so each must have at
  // least that many corners. Further corners are dropped.
  for (int f = 0; f < mesh.n_facets(); ++f) matrices.F.row(f) = Eigen::RowVector3i::Map(mesh.facet(f).data());
  for (int c = 0; c < mesh.n_cells(); ++c) matrices.T.row(c) = Eigen::RowVector4i::Map(mesh.cell(c).data());
  return matrices;
}

void orient_normals_2d(geometry::IndexedMesh& mesh) {
  const std::vector<int> piece_of = mesh.facet_components();
  std::vector<double> piece_area(mesh.n_facets(), 0);
  // All areas are summed before the first flip, so a piece turns as a whole: facets of area 1 and
  // -3 sum to -2, and both are reversed.
  for (int f = 0; f < mesh.n_facets(); ++f) piece_area[piece_of[f]] += signed_facet_area(mesh, f);
  for (int f = 0; f < mesh.n_facets(); ++f) {
    if (piece_area[piece_of[f]] < 0) mesh.flip(f);
  }
}

Eigen::VectorXi reorder_mesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::VectorXi& classes) {
  // A counting sort. Counts are stored one place late so that the running sum turns them into
  // first rows: classes 1, 0, 1 give 0, 1, 2 and then 0, 1, 3. `classes` must not be empty.
  Eigen::VectorXi ranges = Eigen::VectorXi::Zero(classes.maxCoeff() + 2);
  for (const int k : classes) ++ranges[k + 1];
  std::partial_sum(ranges.begin(), ranges.end(), ranges.begin());

  // A copy, because handing out rows advances these starts while `ranges` is returned as it is. In
  // the example above, the vertices 0, 1, 2 move to rows 1, 0, 2.
  Eigen::VectorXi next_row = ranges;
  std::vector<int> new_row(V.rows());
  Eigen::MatrixXd sorted(V.rows(), V.cols());
  for (int v = 0; v < V.rows(); ++v) {
    new_row[v] = next_row[classes[v]]++;
    sorted.row(new_row[v]) = V.row(v);
  }
  V = std::move(sorted);
  for (int& v : F.reshaped()) v = new_row[v];
  return ranges;
}

}  // namespace orbenta
