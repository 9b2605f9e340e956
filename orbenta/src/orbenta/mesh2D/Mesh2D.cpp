/*
 * Loads, refines and rescales a planar mesh and answers queries about its edges, faces and nodes.
 * New facets are put into a separate storage, prepared by `Navigation::prepare_mesh` and handed to
 * `adopt`, which installs them and renews what depends on them. The queries then read `storage_`,
 * whose edge ids and boundary flags must match its mesh.
 */
#include "orbenta/mesh2D/Mesh2D.hpp"

#include <algorithm>
#include <stdexcept>

#include "geometry/triangulation.hpp"
#include "orbenta/mesh/mesh_files.hpp"
#include "orbenta/mesh/mesh_utils.hpp"
#include "orbenta/mesh2D/planar_refinement.hpp"
#include "orbenta/mesh2D/planar_tags.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {

bool Mesh2D::load(const std::string& path) {
  if (has_extension(path, ".msh")) return load_gmsh(path);
  const auto source = load_indexed_mesh(path);
  return source && load(*source);
}

// Works on a local copy, so a refused mesh leaves the current one as it was. Orientation comes
// before `prepare_mesh` because edge ids are stored per corner and depend on the corner order.
bool Mesh2D::load(const geometry::IndexedMesh& source) {
  if (!is_well_formed(source)) return false;
  Mesh2DStorage storage;
  storage.mesh = source;
  orient_normals_2d(storage.mesh);
  if (!Navigation::prepare_mesh(storage)) {
    logger().error("An edge belongs to more than two elements");
    return false;
  }
  // Checked only now because `prepare_mesh` may have turned the border of a mesh of cells into
  // facets.
  if (storage.mesh.n_facets() == 0) {
    logger().error("The mesh has no faces");
    return false;
  }
  adopt(std::move(storage));
  return true;
}

bool Mesh2D::build_from_matrices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  return load(to_geogram_mesh(V, F));
}

// Each level splits the result of the one before. With `t` > 0 a pentagon, ten corners with its
// midpoints, leaves an inner 10-gon to split again at the next level; otherwise it leaves five
// quads.
void Mesh2D::refine(int n, double t, std::vector<int>& /*parents*/) {
  const Polygons::SplitFunction split = t > 0 ? Polygons::polar_split_func(t) : Polygons::catmul_clark_split;
  for (int level = 0; level < n; ++level) {
    Mesh2DStorage fine;
    fine.mesh = refine_polygonal_mesh(storage_, split);
    Navigation::prepare_mesh(fine);
    adopt(std::move(fine));
  }
}

// The tags are computed from `storage_`, so the move has to come first.
void Mesh2D::adopt(Mesh2DStorage prepared) {
  storage_ = std::move(prepared);
  clear_higher_order_nodes();
  compute_elements_tag();
}

// One factor for all directions keeps the proportions: a box from (2, 1) to (6, 3) becomes one
// from (0, 0) to (1, 0.5). A mesh of zero size is left alone, as there is nothing to divide by.
void Mesh2D::normalize() {
  const auto [low, high] = storage_.mesh.bounding_box();
  const double size = (high - low).maxCoeff();
  if (size == 0) return;
  const BoundingBox before = bounding_box();
  for (int v = 0; v < n_vertices(); ++v) storage_.mesh.vertex(v) = (storage_.mesh.vertex(v) - low) / size;
  finish_normalization(before, size);
}

bool Mesh2D::save(const std::string& path) const { return save_facets(storage_.mesh, path); }

// The comparison relies on the mesh storing the smaller vertex of an edge first. Returns -1 if no
// edge of the element joins the two vertices.
int Mesh2D::find_edge(int element, int a, int b) const {
  const std::array ends{std::min(a, b), std::max(a, b)};
  for (const int edge : storage_.facet_edges(element)) {
    if (edge_vertices(edge) == ends) return edge;
  }
  return -1;
}

// Touching the boundary with a single vertex is not enough; a whole edge must lie on it.
bool Mesh2D::is_boundary_element(int element) const {
  return std::ranges::any_of(storage_.facet_edges(element), [&](int edge) { return is_boundary_edge(edge); });
}

void Mesh2D::compute_elements_tag() { elements_tag_ = compute_element_tags(storage_); }
void Mesh2D::update_elements_tag() { elements_tag_ = compute_element_tags(storage_, elements_tag_); }

RowVectorNd Mesh2D::point(int vertex) const { return storage_.mesh.vertex(vertex).head<2>().transpose(); }

// Moves x and y only. Edge ids, boundary flags and tags depend on connectivity and stay as they
// are.
void Mesh2D::set_point(int vertex, const RowVectorNd& position) {
  storage_.mesh.vertex(vertex).head<2>() = position.head<2>().transpose();
}

RowVectorNd Mesh2D::face_barycenter(int face) const {
  return facet_barycenter(storage_.mesh, face).head<2>().transpose();
}

double Mesh2D::edge_length(int edge) const {
  const auto [a, b] = edge_vertices(edge);
  return (point(a) - point(b)).norm();
}

Mesh::Segments Mesh2D::get_edges(const std::vector<bool>& selected_elements) const {
  std::vector<std::array<int, 2>> ends;
  for (int f = 0; f < std::ssize(selected_elements); ++f) {
    if (!selected_elements[f]) continue;
    const int size = n_face_vertices(f);
    for (int k = 0; k < size; ++k) ends.push_back({face_vertex(f, k), face_vertex(f, (k + 1) % size)});
  }
  return segments_between(ends);
}

Mesh::Triangulation Mesh2D::triangulate_faces() const {
  const geometry::IndexedMesh& mesh = storage_.mesh;
  Triangulation result{{}, Eigen::MatrixXd(mesh.n_corners(), 2), {0}};
  // Points are stored per corner, not per vertex, so the corners of a face are consecutive rows.
  // For a quad followed by a triangle there are 7 rows, the triangle uses rows 4 to 6, and
  // `ranges` is {0, 2, 3}.
  for (int c = 0; c < mesh.n_corners(); ++c) result.points.row(c) = point(mesh.corner_vertex(c));
  // A face that is flat or touches itself does not give the usual two triangles fewer than corners.
  std::vector<int> corners;
  for (int f = 0; f < n_faces(); ++f) {
    const int first = mesh.first_corner(f);
    const Eigen::MatrixXi local = geometry::triangulate_polygon(result.points.middleRows(first, mesh.facet_size(f)));
    for (const int corner : local.reshaped<Eigen::RowMajor>()) corners.push_back(first + corner);
    result.ranges.push_back(result.ranges.back() + static_cast<int>(local.rows()));
  }
  result.triangles = Eigen::Matrix3Xi::Map(corners.data(), 3, result.ranges.back()).transpose();
  return result;
}

RowVectorNd Mesh2D::edge_node(const Index& index, int n, int i) const {
  return node_on_edge(index.edge, index.vertex, n, i);
}

RowVectorNd Mesh2D::face_node(const Index& index, int n, int i, int j) const {
  // Each step moves to the far end of the edge and then onto the other edge there, so the walk
  // keeps the direction in which `index` starts. `third` already lies on the edge to a quad's
  // fourth vertex.
  const Index second = next_around_face(index);
  const Index third = next_around_face(second);
  if (is_simplex(index.face)) return node_in_triangle(index.face, {index.vertex, second.vertex, third.vertex}, n, i, j);
  if (!is_cube(index.face)) throw std::invalid_argument("[Mesh2D] A polygon has no face nodes.");
  return node_in_quad({index.vertex, second.vertex, third.vertex, switch_vertex(third).vertex}, n, i, j);
}

}  // namespace orbenta
