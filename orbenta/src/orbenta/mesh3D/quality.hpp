#pragma once

#include "orbenta/mesh3D/Mesh3DStorage.hpp"

namespace orbenta {

/// The scaled Jacobians of a mesh of hexahedra: 1 at a right-angled, right-handed corner, negative at an inverted one.
struct Mesh_Quality {
  double min_jacobian = 1;  ///< This and the next two are taken over `element_jacobians`.
  double average_jacobian = 0;
  double jacobian_variance = 0;
  Eigen::VectorXd corner_jacobians;   ///< Eight per element.
  Eigen::VectorXd element_jacobians;  ///< The worst corner of each.
};

namespace MeshProcessing3D {

/// Each corner of a hexahedron, then its three neighbours in right-handed order.
inline constexpr std::array<std::array<int, 4>, 8> hex_tetra_table{
    {{0, 3, 4, 1}, {1, 0, 5, 2}, {2, 1, 6, 3}, {3, 2, 7, 0}, {4, 7, 5, 0}, {5, 4, 6, 1}, {6, 5, 7, 2}, {7, 6, 4, 3}}};

/// The determinant of the three unit vectors from `p0`; of the vectors themselves if one is shorter than 1e-7.
double a_jacobian(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                  const Eigen::Vector3d& p3);

/// The quality of the hexahedra with these vertices.
Mesh_Quality hexahedra_quality(const Eigen::Matrix3Xd& points, const std::vector<IdList>& hexahedra);

/// Returns false, and leaves `quality` alone, unless the storage is `Hexahedral`.
bool scaled_jacobian(const Mesh3DStorage& storage, Mesh_Quality& quality);

}  // namespace MeshProcessing3D
}  // namespace orbenta
