/*
 * Generates structured meshes of the unit square or cube, optionally distorted and renumbered, and
 * loads them as solver meshes. Points and cells are first laid out on a regular lattice, and a
 * permutation of the vertex numbers is then applied to both alike, so the shape is unaffected. One
 * random generator, seeded from the options, runs through all steps; changing the order of its
 * draws changes the mesh that a seed yields.
 */
#include "support/grids.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "orbenta/mesh_factory/mesh_factory.hpp"

namespace orbenta::test {
namespace {

using Corners = std::vector<int>;

/// The elements of one cell. A corner has its x, y and z in the bits 0, 1 and 2.
std::vector<Corners> cell_pattern(Shape shape) {
  // Corner 3 is (1,1), so both triangles share the edge 0–3 and run counterclockwise. The
  // quadrilateral lists its corners around the rim, hence 3 before 2.
  if (shape == Shape::Triangle) return {{0, 1, 3}, {0, 3, 2}};
  if (shape == Shape::Quad) return {{0, 1, 3, 2}};
  if (shape == Shape::Hexahedron) return {{0, 1, 3, 2, 4, 5, 7, 6}};
  return {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
}

/// Any order of a simplex; one of the symmetries of a square or cube.
void shuffle_corners(Corners& corners, int dimension, std::mt19937& random) {
  // A simplex has one corner more than the dimension, which a quadrilateral with 4 corners in the
  // plane does not match.
  if (std::ssize(corners) == dimension + 1) {
    std::ranges::shuffle(corners, random);
    return;
  }
  // A free shuffle could place opposite corners next to each other in the list. Permuting and
  // mirroring the axes keeps neighbours adjacent.
  std::array axes{0, 1, 2};
  std::shuffle(axes.begin(), axes.begin() + dimension, random);
  const int mirrors = static_cast<int>(random() % corners.size());
  for (int& code : corners) {
    int turned = 0;
    // With the axes swapped and mirrors = 1, the list 0, 1, 3, 2 becomes 1, 3, 2, 0, again a walk
    // around the square.
    for (int axis = 0; axis < dimension; ++axis) turned |= (code >> axis & 1) << axes[axis];
    code = turned ^ mirrors;
  }
}

std::vector<Eigen::Vector3d> grid_points(int dimension, int n, double distortion, std::mt19937& random) {
  std::uniform_real_distribution<double> offset(-distortion, distortion);
  const int side = n + 1;
  std::vector<Eigen::Vector3d> points(side * side * (dimension == 3 ? side : 1));
  for (int v = 0; v < std::ssize(points); ++v) {
    // The vertex number is read in base n + 1: for n = 2, vertex 5 is at (2, 1, 0), which scales
    // to (1, 0.5, 0).
    const Eigen::Array3i place(v % side, v / side % side, v / side / side);
    // Vertices on the boundary stay put, as `load` recognises the sides of the box by position.
    const bool is_inner = (place.head(dimension) > 0 && place.head(dimension) < n).all();
    points[v] = place.cast<double>();
    // Added before the division by n, so the distortion is measured in cells.
    for (int axis = 0; axis < dimension && is_inner; ++axis) points[v][axis] += offset(random);
    points[v] /= n;
  }
  return points;
}

std::vector<Corners> grid_elements(Shape shape, int dimension, int n, bool shuffled, std::mt19937& random) {
  const int side = n + 1;
  std::vector<Corners> elements;
  for (int cell = 0; cell < n * n * (dimension == 3 ? n : 1); ++cell) {
    const int origin = cell % n + side * (cell / n % n + side * (cell / n / n));
    for (Corners corners : cell_pattern(shape)) {
      if (shuffled) shuffle_corners(corners, dimension, random);
      // For n = 2, cell 3 starts at vertex 4, and its corner code 3 becomes 4 + 1 + 3 = 8.
      for (int& code : corners) code = origin + (code & 1) + side * ((code >> 1 & 1) + side * (code >> 2));
      elements.push_back(corners);
    }
  }
  if (shuffled) std::ranges::shuffle(elements, random);
  return elements;
}

}  // namespace

geometry::IndexedMesh grid(Shape shape, int n, const GridOptions& options) {
  const int dimension = shape == Shape::Triangle || shape == Shape::Quad ? 2 : 3;
  std::mt19937 random(options.seed);
  const auto points = grid_points(dimension, n, options.distortion, random);
  std::vector<int> ids(points.size());
  std::iota(ids.begin(), ids.end(), 0);
  if (options.shuffled) std::ranges::shuffle(ids, random);

  geometry::IndexedMesh mesh;
  for (const Eigen::Vector3d& point : points) mesh.add_vertex(point);
  // The first loop only creates the vertices. Here point v moves to its new number ids[v], the
  // same mapping that the corners get below.
  for (std::size_t v = 0; v < points.size(); ++v) mesh.vertex(ids[v]) = points[v];
  for (Corners corners : grid_elements(shape, dimension, n, options.shuffled, random)) {
    for (int& corner : corners) corner = ids[corner];
    if (dimension == 2) {
      mesh.add_facet(corners);
    } else {
      mesh.add_cell(corners.size() == 4 ? geometry::CellType::tetrahedron : geometry::CellType::hexahedron, corners);
    }
  }
  return mesh;
}

std::unique_ptr<Mesh> load(const geometry::IndexedMesh& source) {
  auto mesh = create_mesh(source);
  if (!mesh) throw std::runtime_error("The test mesh was refused.");
  mesh->compute_boundary_ids(1e-9);
  return mesh;
}

}  // namespace orbenta::test
