#include "orbenta/basis/FEBasis2d.hpp"

#include "orbenta/basis/space_building.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"

namespace orbenta {
namespace {

std::vector<int> edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index) {
  return nodes_on_side({mesh, index.face}, order, {index.vertex, mesh.switch_vertex(index).vertex});
}

}  // namespace

int FEBasis2d::build_bases(const Mesh2D& mesh, int quadrature_order, const Eigen::VectorXi& orders, bool has_polys,
                           std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                           InterfaceMap& interfaces) {
  return build_lagrange_space(mesh, quadrature_order, orders, has_polys, bases, local_boundary, interfaces);
}

int FEBasis2d::build_bases(const Mesh2D& mesh, int quadrature_order, int order, bool has_polys,
                           std::vector<ElementBases>& bases, std::vector<LocalBoundary>& local_boundary,
                           InterfaceMap& interfaces) {
  const Eigen::VectorXi orders = Eigen::VectorXi::Constant(mesh.n_elements(), order);
  return build_bases(mesh, quadrature_order, orders, has_polys, bases, local_boundary, interfaces);
}

std::vector<int> FEBasis2d::tri_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index) {
  return edge_local_nodes(order, mesh, index);
}

std::vector<int> FEBasis2d::quad_edge_local_nodes(int order, const Mesh2D& mesh, const Navigation::Index& index) {
  return edge_local_nodes(order, mesh, index);
}

}  // namespace orbenta
