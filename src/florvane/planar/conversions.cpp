/*
 * Copies meshes between Eigen matrices and `geometry::IndexedMesh`, one row for each vertex, facet
 * or cell.
 */
#include "florvane/planar/conversions.hpp"

#include <stdexcept>

namespace florvane {

geometry::IndexedMesh to_geogram_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& T) {
  if (F.cols() != 3 && F.cols() != 4) throw std::runtime_error("Mesh faces not supported");
  // The columns count only when there are rows, as the default `T` is empty and has no columns.
  if (T.cols() != 4 && T.rows() > 0) throw std::runtime_error("Mesh cells not supported");
  auto mesh = geometry::IndexedMesh::from_facets(V, F);
  for (int c = 0; c < T.rows(); ++c)
    mesh.add_cell(geometry::CellType::tetrahedron, {T(c, 0), T(c, 1), T(c, 2), T(c, 3)});
  mesh.connect();
  return mesh;
}

void from_geogram_mesh(const geometry::IndexedMesh& mesh, Eigen::MatrixXd& V, Eigen::MatrixXi& F, Eigen::MatrixXi& T) {
  V = mesh.vertex_matrix();
  F.resize(mesh.n_facets(), 3);
  // Exactly three indices are read from each facet, and four from each cell below, whatever their
  // kind.
  for (int f = 0; f < mesh.n_facets(); ++f) F.row(f) = Eigen::RowVector3i(mesh.facet(f).data());
  T.resize(mesh.n_cells(), 4);
  for (int c = 0; c < mesh.n_cells(); ++c) T.row(c) = Eigen::RowVector4i(mesh.cell(c).data());
}

}  // namespace florvane
