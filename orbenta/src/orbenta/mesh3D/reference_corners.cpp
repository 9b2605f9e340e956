// The walks of a Mesh3D from an element's reference handle to its corners, edges and faces.

#include <string_view>

#include "orbenta/mesh3D/Mesh3D.hpp"

namespace orbenta {
namespace {

/// Each letter switches the vertex, the edge or the face.
template <std::size_t N>
using Walks = std::array<std::string_view, N>;

// Opposite faces stand next to each other: 0 and 1, 2 and 3, 4 and 5. The empty walk stays on the
// start face.
constexpr Walks<6> to_hex_faces{"FEVEF", "", "VEF", "EF", "VEVEF", "F"};
// Corners 0 to 3 go round the start face, and 4 to 7 lie across from them in the same order. For
// VEV, V moves to corner 1, E to the edge between 1 and 2, and V to corner 2.
constexpr Walks<8> to_hex_corners{"", "V", "VEV", "EV", "FEV", "FEVEV", "VEVFEV", "EVFEV"};
// Four edges round the start face, the four that leave it, then the four round the opposite face.
constexpr Walks<12> to_hex_edges{"",       "VE",       "VEVE", "VEVEVE", "FE",       "VEFE",
                                 "VEVEFE", "VEVEVEFE", "FEVE", "VEFEVE", "VEVEFEVE", "VEVEVEFEVE"};
constexpr Walks<4> to_tet_corners{"", "V", "EV", "FEV"};

Mesh3D::Index walk(const Mesh3D& mesh, std::string_view steps, Mesh3D::Index index) {
  for (const char step : steps) {
    index = step == 'V' ? mesh.switch_vertex(index) : step == 'E' ? mesh.switch_edge(index) : mesh.switch_face(index);
  }
  return index;
}

template <std::size_t N>
std::array<Mesh3D::NavigationFunction, N> as_functions(const Mesh3D& mesh, const Walks<N>& walks) {
  std::array<Mesh3D::NavigationFunction, N> functions;
  for (std::size_t i = 0; i < N; ++i) {
    // Both captures are references: the walks are constants that last as long as the program, but
    // the functions must not be used after the mesh is gone.
    functions[i] = [&mesh, &steps = walks[i]](Mesh3D::Index index) { return walk(mesh, steps, index); };
  }
  return functions;
}

template <std::size_t N>
std::array<int, N> vertices_reached(const Mesh3D& mesh, int element, const Walks<N>& walks) {
  const Mesh3D::Index start = mesh.get_index_from_element_face(element);
  std::array<int, N> vertices;
  for (std::size_t i = 0; i < N; ++i) vertices[i] = walk(mesh, walks[i], start).vertex;
  return vertices;
}

}  // namespace

std::array<Mesh3D::NavigationFunction, 6> Mesh3D::to_face_functions() const {
  return as_functions(*this, to_hex_faces);
}

std::array<Mesh3D::NavigationFunction, 8> Mesh3D::to_vertex_functions() const {
  return as_functions(*this, to_hex_corners);
}

std::array<Mesh3D::NavigationFunction, 12> Mesh3D::to_edge_functions() const {
  return as_functions(*this, to_hex_edges);
}

std::array<int, 8> Mesh3D::get_ordered_vertices_from_hex(int element) const {
  return vertices_reached(*this, element, to_hex_corners);
}

std::array<int, 4> Mesh3D::get_ordered_vertices_from_tet(int element) const {
  return vertices_reached(*this, element, to_tet_corners);
}

}  // namespace orbenta
