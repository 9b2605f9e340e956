/*
 * Holds a volume mesh in one storage record and loads, refines, normalizes, saves and samples it.
 * The loaders that produce a storage here pass it to `adopt`, which derives the connectivity and
 * refuses cells that cannot be navigated before the current mesh is replaced. Element tags and
 * higher-order nodes describe the current cells, so whatever changes the cells must renew the tags
 * and clear the nodes. The node functions start from a navigation handle and find the remaining
 * corners by walking from it.
 */
#include "orbenta/mesh3D/Mesh3D.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <stdexcept>

#include "orbenta/mesh/mesh_files.hpp"
#include "orbenta/mesh/mesh_utils.hpp"
#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/hex_ordering.hpp"
#include "orbenta/mesh3D/hybrid_file.hpp"
#include "orbenta/mesh3D/id_lists.hpp"
#include "orbenta/mesh3D/orientation.hpp"
#include "orbenta/mesh3D/refinement.hpp"
#include "orbenta/mesh3D/storage_builders.hpp"
#include "orbenta/mesh3D/volume_tags.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {

using namespace MeshProcessing3D;

namespace {

/// Twice the area of a triangle, along its normal.
Eigen::Vector3d area_vector(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  return (b - a).cross(c - a);
}

/// The area of the triangle of the corners 0, `k` and `k` + 1 of a face.
double fan_triangle_area(const Mesh3DStorage& storage, int face, int k) {
  const auto corner = [&](int j) { return storage.points.col(storage.faces[face].vertices[j]); };
  return area_vector(corner(0), corner(k), corner(k + 1)).norm() / 2;
}

// Reads `selected` but writes to a copy, so one call adds exactly one ring. In a row of hexahedra,
// starting from the first, it adds the second but not yet the third.
std::vector<bool> with_vertex_neighbors(const Mesh3DStorage& storage, const std::vector<bool>& selected) {
  std::vector<bool> grown = selected;
  for (const Vertex& vertex : storage.vertices) {
    if (std::ranges::none_of(vertex.neighbor_elements, [&](int h) { return selected[h]; })) continue;
    for (const int h : vertex.neighbor_elements) grown[h] = true;
  }
  return grown;
}

}  // namespace

bool Mesh3D::load(const std::string& path) {
  if (has_extension(path, ".hybrid")) {
    auto storage = read_hybrid(path);
    return storage && adopt(std::move(*storage));
  }
  if (has_extension(path, ".msh")) return load_gmsh(path);
  const auto source = load_indexed_mesh(path);
  return source && load(*source);
}

bool Mesh3D::load(const geometry::IndexedMesh& source) {
  if (!is_well_formed(source)) return false;
  // Cells take precedence; the number of facets matters only when there are none.
  if (source.n_cells() > 0) return adopt(storage_from_cells(source));
  if (source.n_facets() == 0) {
    logger().error("The mesh has neither cells nor faces");
    return false;
  }
  return adopt(storage_from_polyhedron(source));
}

bool Mesh3D::build_from_matrices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  return load(geometry::IndexedMesh::from_cells(V, geometry::CellType::tetrahedron, F));
}

// Works on its own copy and moves it into `storage_` only after the check, so a refused storage
// leaves the current mesh as it was.
bool Mesh3D::adopt(Mesh3DStorage storage) {
  // Has to come first, because the check reads the connectivity derived here. It also turns every
  // type but `Tetrahedral` into `General`, which the flip repair below tests for.
  Navigation3D::prepare_mesh(storage);
  if (!is_navigable(storage)) {
    logger().error("The cells are not closed polyhedra of which one or two lie behind each face");
    return false;
  }
  if (storage.type == MeshType::General) repair_face_flips(storage);
  storage_ = std::move(storage);
  clear_higher_order_nodes();
  // Must follow the move, since the tags are computed from `storage_`.
  compute_elements_tag();
  return true;
}

void Mesh3D::refine(int n, double /*t*/, std::vector<int>& parents) {
  if (n < 1) return;
  if (storage_.type == MeshType::Tetrahedral) {
    refine_red_refinement_tet(storage_, n);
  } else {
    // The refinement receives only the storage, so what `is_polytope` says has to be written into
    // it beforehand.
    for (int h = 0; h < n_cells(); ++h) {
      if (is_polytope(h)) storage_.elements[h].hex = false;
    }
    refine_catmul_clark_polar(storage_, n, false, parents);
  }
  // The cells are new from here on: hexahedra need their vertex order again, and the old nodes and
  // tags no longer fit.
  global_orientation_hexes(storage_);
  clear_higher_order_nodes();
  compute_elements_tag();
}

void Mesh3D::normalize() {
  if (n_vertices() == 0) return;
  const BoundingBox before = bounding_box();
  const double size = (before.max - before.min).maxCoeff();
  // All vertices coincide, and scaling would divide by zero.
  if (size == 0) return;
  const Eigen::Vector3d low = before.min.transpose();
  storage_.points = (storage_.points.colwise() - low) / size;
  // Kernels are positions too and must move with the points, or they would no longer lie inside
  // their elements. All three axes share one factor: a box of 4 x 2 x 1 becomes 1 x 0.5 x 0.25.
  for (Element& element : storage_.elements) element.kernel = (element.kernel - low) / size;
  finish_normalization(before, size);
}

bool Mesh3D::save(const std::string& path) const {
  return write_hybrid(storage_, std::vector<bool>(n_cells(), true), path);
}

bool Mesh3D::save(const std::vector<int>& elements, int n_rings, const std::string& path) const {
  std::vector<bool> selected(n_cells(), false);
  // Ids must be valid elements; duplicates have no effect.
  for (const int h : elements) selected[h] = true;
  for (int ring = 0; ring < n_rings; ++ring) selected = with_vertex_neighbors(storage_, selected);
  return write_hybrid(storage_, selected, path);
}

void Mesh3D::geomesh_2_mesh_storage(const geometry::IndexedMesh& source, Mesh3DStorage& storage) {
  Mesh3DStorage surface = storage_from_facets(source);
  storage.points = std::move(surface.points);
  storage.vertices.assign(source.n_vertices(), Vertex());
  storage.edges.clear();
  // A storage of another type gets only as many blank faces as there are facets, and blank vertex
  // records; its elements are not touched.
  storage.faces.assign(source.n_facets(), Face());
  if (storage.type != MeshType::Surface) return;
  storage.faces = std::move(surface.faces);
  build_connectivity(storage);
}

// Edge ids are global, so the element is not needed. The qualified name is required because this
// member hides the free function.
int Mesh3D::find_edge(int /*element*/, int a, int b) const { return MeshProcessing3D::find_edge(storage_, a, b); }

int Mesh3D::find_triangle(int element, const std::array<int, 3>& corners) const {
  const int local = find_local_face(storage_, storage_.elements[element], corners);
  // Translates the position within the element into a global face id.
  return local < 0 ? -1 : storage_.elements[element].faces[local];
}

// Touching the boundary with a single vertex is enough.
bool Mesh3D::is_boundary_element(int element) const {
  // That covers the faces, for the vertices of a boundary face are on the boundary.
  return std::ranges::any_of(storage_.elements[element].vertices, [&](int v) { return is_boundary_vertex(v); });
}

void Mesh3D::compute_elements_tag() { elements_tag_ = compute_element_tags(storage_); }

RowVectorNd Mesh3D::face_barycenter(int face) const {
  return storage_.barycenter(storage_.faces[face].vertices).transpose();
}

RowVectorNd Mesh3D::cell_barycenter(int cell) const {
  return storage_.barycenter(storage_.elements[cell].vertices).transpose();
}

double Mesh3D::tri_area(int face) const { return fan_triangle_area(storage_, face, 1); }
// Splits the quad along the diagonal from corner 0 to corner 2; a unit square gives 0.5 + 0.5.
double Mesh3D::quad_area(int face) const { return tri_area(face) + fan_triangle_area(storage_, face, 2); }

Mesh::Segments Mesh3D::get_edges(const std::vector<bool>& selected_elements) const {
  std::vector<std::array<int, 2>> ends;
  for (std::size_t h = 0; h < selected_elements.size(); ++h) {
    if (!selected_elements[h]) continue;
    // An edge shared by several selected elements is added once for each of them.
    for (const int edge : storage_.elements[h].edges) ends.push_back(edge_vertices(edge));
  }
  return segments_between(ends);
}

Mesh::Triangulation Mesh3D::triangulate_faces() const {
  Eigen::Index n_points = 0;
  Triangulation result{{}, {}, {0}};
  for (const Element& element : storage_.elements) {
    n_points += std::ssize(element.vertices) + std::ssize(element.faces);
    // Every edge of a closed cell lies on two of its faces, and each face gets one triangle per
    // edge. A hexahedron thus has 2 * 12 = 24 triangles on 8 + 6 = 14 points. The triangles of
    // cell h go from `ranges[h]` up to `ranges[h + 1]`.
    result.ranges.push_back(result.ranges.back() + 2 * static_cast<int>(element.edges.size()));
  }
  result.points.resize(n_points, 3);
  result.triangles.resize(result.ranges.back(), 3);

  int next_point = 0;
  int next_triangle = 0;
  for (const Element& element : storage_.elements) {
    const int first_point = next_point;
    // Cells do not share points in the result; each gets its own copy of its vertices, followed by
    // its face centers.
    for (const int v : element.vertices) result.points.row(next_point++) = point(v);
    const Eigen::Vector3d inside = storage_.barycenter(element.vertices);
    for (const int f : element.faces) {
      const IdList& cycle = storage_.faces[f].vertices;
      const Eigen::Vector3d center = storage_.barycenter(cycle);
      const Eigen::Vector3d normal = area_vector(center, storage_.points.col(cycle[0]), storage_.points.col(cycle[1]));
      // Is 1 if the cycle winds towards the cell's barycenter. It then swaps the first two corners
      // of every triangle below: (j, j + 1) becomes (j + 1, j).
      const int inward = normal.dot(inside - center) > 0;
      const auto row_of = [&](int j) { return first_point + position_of(element.vertices, cyclic_at(cycle, j)); };
      for (int j = 0; j < std::ssize(cycle); ++j) {
        // `next_point` is the row of the face center, which is stored only after the loop.
        result.triangles.row(next_triangle++) << row_of(j + inward), row_of(j + 1 - inward), next_point;
      }
      result.points.row(next_point++) = center;
    }
  }
  return result;
}

RowVectorNd Mesh3D::edge_node(const Index& index, int n, int i) const {
  return node_on_edge(index.edge, index.vertex, n, i);
}

// On a triangle the walk closes early and the fourth entry repeats the first, so callers must use
// only three.
std::array<int, 4> Mesh3D::four_corners(Index index) const {
  std::array<int, 4> corners;
  for (int& corner : corners) {
    corner = index.vertex;
    index = next_around_face(index);
  }
  return corners;
}

RowVectorNd Mesh3D::face_node(const Index& index, int n, int i, int j) const {
  const std::array<int, 4> corners = four_corners(index);
  if (is_simplex(index.element)) return node_in_triangle(index.face, {corners[0], corners[1], corners[2]}, n, i, j);
  if (!is_cube(index.element)) throw std::invalid_argument("[Mesh3D] A polyhedron has no face nodes.");
  return node_in_quad(corners, n, i, j);
}

RowVectorNd Mesh3D::cell_node(const Index& index, int n, int i, int j, int k) const {
  if (n == 1 || is_simplex(index.element)) return cell_barycenter(index.element);
  // Climbs to the face across the cell: from corner 0 heading for 1 on face 0123, over face 0154
  // and its edge 04, to corner 4 heading for 5 on face 4567. The corners of both faces then
  // correspond, so (i, j) means the same place on each.
  const Index opposite = switch_face(next_around_face(switch_edge(switch_face(index))));
  // For n = 3 the layers k = 1, 2, 3 lie at 0.25, 0.5 and 0.75 of the way.
  const double w = k / (n + 1.0);
  return (1 - w) * face_node(index, n, i, j) + w * face_node(opposite, n, i, j);
}

}  // namespace orbenta
