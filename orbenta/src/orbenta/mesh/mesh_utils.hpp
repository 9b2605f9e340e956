#pragma once

#include <Eigen/Core>

#include "geometry/IndexedMesh.hpp"

namespace orbenta {

/// Whether a point is finite, and small enough that lengths, areas and volumes are too.
inline bool is_in_range(const Eigen::Vector3d& point) { return (point.array().abs() < 1e100).all(); }

/// Whether all vertices are in range and no facet or cell has fewer than three corners or repeats one. Logs the first
/// fault that it finds.
bool is_well_formed(const geometry::IndexedMesh& mesh);

inline Eigen::Vector3d mesh_vertex(const geometry::IndexedMesh& mesh, int vertex) { return mesh.vertex(vertex); }

/// Appends a vertex and returns its id.
inline int mesh_create_vertex(geometry::IndexedMesh& mesh, const Eigen::Vector3d& position) {
  return mesh.add_vertex(position);
}

/// The mean of the corners of a facet.
Eigen::Vector3d facet_barycenter(const geometry::IndexedMesh& mesh, int facet);

/// The mesh of the vertices `V` (two or three columns) and the triangles or quads `F`, with unconnected facets.
/// Throws `std::runtime_error` for any other width of `F`.
geometry::IndexedMesh to_geogram_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

struct MeshMatrices {
  Eigen::MatrixXd V;  ///< n x 3.
  Eigen::MatrixXi F;  ///< The first three corners of each facet.
  Eigen::MatrixXi T;  ///< The first four corners of each cell.
};

MeshMatrices from_geogram_mesh(const geometry::IndexedMesh& mesh);

/// Reverses each connected piece whose area in the xy-plane is negative. Facets that were never connected are
/// oriented one by one.
void orient_normals_2d(geometry::IndexedMesh& mesh);

/// Sorts the rows of `V` by their class (from 0), keeping the order within a class, and renumbers `F`.
/// Returns R such that class k has the rows R[k] to R[k + 1] - 1.
Eigen::VectorXi reorder_mesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const Eigen::VectorXi& classes);

}  // namespace orbenta
