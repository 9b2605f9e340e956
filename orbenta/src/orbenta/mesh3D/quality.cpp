/*
 * Measures how far hexahedra are from right-angled ones. Each corner and its three neighbours,
 * taken from hex_tetra_table, go through a_jacobian; the lowest of the eight values stands for the
 * element, and the element values give the minimum, mean and variance. scaled_jacobian only
 * collects the vertex lists of a storage for this.
 */
#include "orbenta/mesh3D/quality.hpp"

#include <algorithm>

#include "geometry/tetrahedralize.hpp"

namespace orbenta::MeshProcessing3D {

double a_jacobian(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                  const Eigen::Vector3d& p3) {
  // A tetrahedron has a sixth of the volume of the parallelepiped on the same three edges, so the
  // factor 6 gives the determinant.
  const double determinant = 6 * geometry::signed_volume(p0, p1, p2, p3);
  const Eigen::Vector3d lengths((p1 - p0).norm(), (p2 - p0).norm(), (p3 - p0).norm());
  // Perpendicular edges of lengths 2, 3 and 4 have determinant 24 and product 24, which gives 1.
  // The threshold keeps a collapsed edge from causing a division by zero.
  return lengths.minCoeff() < 1e-7 ? determinant : determinant / lengths.prod();
}

Mesh_Quality hexahedra_quality(const Eigen::Matrix3Xd& points, const std::vector<IdList>& hexahedra) {
  const Eigen::Index count = std::ssize(hexahedra);
  Mesh_Quality quality;
  quality.corner_jacobians.resize(8 * count);
  quality.element_jacobians.resize(count);
  for (Eigen::Index h = 0; h < count; ++h) {
    const auto at = [&](int corner) { return points.col(hexahedra[h][corner]); };
    double worst = 1;
    for (int k = 0; k < 8; ++k) {
      const auto [corner, a, b, c] = hex_tetra_table[k];
      quality.corner_jacobians(8 * h + k) = a_jacobian(at(corner), at(a), at(b), at(c));
      worst = std::min(worst, quality.corner_jacobians(8 * h + k));
    }
    quality.element_jacobians(h) = worst;
    quality.min_jacobian = std::min(quality.min_jacobian, worst);
  }
  const auto values = quality.element_jacobians.array();
  quality.average_jacobian = values.sum() / static_cast<double>(count);
  quality.jacobian_variance = (values - quality.average_jacobian).square().sum() / static_cast<double>(count);
  return quality;
}

bool scaled_jacobian(const Mesh3DStorage& storage, Mesh_Quality& quality) {
  if (storage.type != MeshType::Hexahedral) return false;
  std::vector<IdList> hexahedra;
  hexahedra.reserve(storage.elements.size());
  for (const Element& element : storage.elements) hexahedra.push_back(element.vertices);
  quality = hexahedra_quality(storage.points, hexahedra);
  return true;
}

}  // namespace orbenta::MeshProcessing3D
