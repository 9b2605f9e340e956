#include "orbenta/basis/FEBasis3d.hpp"

#include "orbenta/basis/space_building.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {
namespace {

std::vector<int> face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index) {
  return nodes_on_side({mesh, index.element}, order, vertices_around_face(mesh, index));
}

}  // namespace

int FEBasis3d::build_bases(const Mesh3D& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                           std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                           InterfaceMap& interfaces) {
  return build_lagrange_space(mesh, quadrature_order, orders, has_polys, bases, local_boundary, interfaces);
}

int FEBasis3d::build_bases(const Mesh3D& mesh, int quadrature_order, int order, bool has_polys,
                           std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                           InterfaceMap& interfaces) {
  const Eigen::VectorXi orders = Eigen::VectorXi::Constant(mesh.n_elements(), order);
  return build_bases(mesh, quadrature_order, orders, has_polys, bases, local_boundary, interfaces);
}

std::vector<int> FEBasis3d::tet_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index) {
  return face_local_nodes(order, mesh, index);
}

std::vector<int> FEBasis3d::hex_face_local_nodes(int order, const Mesh3D& mesh, const Navigation3D::Index& index) {
  return face_local_nodes(order, mesh, index);
}

}  // namespace orbenta
