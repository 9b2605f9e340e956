/*
 * Meshes the reference simplex and the reference square or cube with cells of a bounded size.
 * `init` turns the settings into one area or volume bound and drops the meshes made for another;
 * `simplex` and `cube` then build on demand and keep the result. Planar shapes get a regular grid
 * of triangles, while solid ones go through TetGen unless the bound lets the tetrahedron stay
 * whole.
 */
#include "orbenta/quadrature/RefElementSampler.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "geometry/edges.hpp"
#include "geometry/tetrahedralize.hpp"
#include "orbenta/autogen/ReferenceCell.hpp"
#include "orbenta/mesh/edge_sets.hpp"

namespace orbenta {
namespace {

using GridPoint = std::array<int, 2>;

template <size_t Columns>
Eigen::MatrixXi to_matrix(const std::vector<std::array<int, Columns>>& rows) {
  Eigen::MatrixXi matrix(rows.size(), Columns);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < Columns; ++c) matrix(r, c) = rows[r][c];
  }
  return matrix;
}

/// The square cut into n x n cells and each cell in two, or the half of that which makes up the triangle.
/// The points begin with `first`.
SampleMesh planar_grid(Shape shape, int n, const std::vector<GridPoint>& first) {
  std::vector<GridPoint> points;
  std::map<GridPoint, int> ids;
  // Returns the number of a grid point and appends the point if it is new. Integer keys let
  // neighbouring cells share corners exactly, which is why the division by n comes last.
  const auto id = [&](int i, int j) {
    const auto [entry, is_new] = ids.try_emplace({i, j}, static_cast<int>(points.size()));
    if (is_new) points.push_back({i, j});
    return entry->second;
  };
  for (const auto& [i, j] : first) id(i, j);

  const int last_diagonal = shape == Shape::Triangle ? n : 2 * n;
  std::vector<std::array<int, 3>> triangles;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // i + j + 1 and i + j + 2 are the farthest diagonals that the two halves of a cell reach.
      // With n = 2 the triangle keeps both halves of cell (0, 0) and the lower half of (1, 0) and
      // (0, 1), 4 in all. On the square the limit of 2n drops none.
      if (i + j + 1 <= last_diagonal) triangles.push_back({id(i, j), id(i + 1, j), id(i, j + 1)});
      if (i + j + 2 <= last_diagonal) triangles.push_back({id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  }
  SampleMesh sample;
  sample.corners = reference_cell(shape).corners;
  sample.points = to_matrix(points).cast<double>() / n;
  sample.faces = to_matrix(triangles);
  return sample;
}

/// The n for which `area` / n^2 is within the bound.
int divisions(double area, double bound) {
  constexpr double most = 1 << 14;  // The number of triangles must fit an int.
  // An area of 0.5 and a bound of 0.1 give sqrt(5), rounded up to 3. An infinite bound gives 0,
  // which is raised to 1 below. The limit is tested before the cast, as converting a double too
  // large for an int is undefined.
  const double n = std::ceil(std::sqrt(area / bound));
  if (n > most) throw std::runtime_error(fmt::format("Cannot sample an element into cells of area {}", bound));
  return std::max(1, static_cast<int>(n));
}

Eigen::MatrixXi edges_along_cell(const SampleMesh& sample, Shape shape) {
  return extract_parent_edges(sample.points, geometry::unique_edges(sample.faces), sample.corners,
                              to_matrix(reference_cell(shape).edges));
}

SampleMesh sample_triangle(double bound) {
  // The bound applies to the equilateral triangle with sides of 1, which is closer to a typical element.
  const int n = divisions(std::sqrt(3.0) / 4, bound);
  // Walks the boundary once. Each side leaves out its end, where the next one starts, so the
  // points are distinct and take the numbers 0 to 3n - 1, and the edges below can simply join
  // consecutive numbers. For n = 2: (0, 0), (1, 0), (2, 0), (1, 1), (0, 2), (0, 1).
  std::vector<GridPoint> loop;
  loop.reserve(3 * n);
  for (int k = 0; k < n; ++k) loop.push_back({k, 0});
  for (int k = 0; k < n; ++k) loop.push_back({n - k, k});
  for (int k = 0; k < n; ++k) loop.push_back({0, n - k});

  SampleMesh sample = planar_grid(Shape::Triangle, n, loop);
  sample.edges.resize(3 * n, 2);
  for (int k = 0; k < 3 * n; ++k) sample.edges.row(k) << k, (k + 1) % (3 * n);
  return sample;
}

SampleMesh sample_square(double bound) {
  // A grid cell of area 1 / n^2 is cut into two triangles, hence 0.5.
  const int n = divisions(0.5, bound);
  SampleMesh sample = planar_grid(Shape::Quad, n, {{0, 0}, {0, n}, {n, n}, {n, 0}});
  sample.edges = edges_along_cell(sample, Shape::Quad);
  return sample;
}

geometry::TetMesh fill_cell(Shape shape, double bound) {
  const ReferenceCell& cell = reference_cell(shape);
  // TetGen splits the tetrahedron whatever the bound.
  if (cell.is_simplex && bound >= 1.0 / 6) {
    const Eigen::MatrixXi whole{{0, 1, 2, 3}};
    return {cell.corners, whole, geometry::boundary_triangles(cell.corners, whole)};
  }
  std::vector<std::array<int, 3>> surface;
  for (const std::vector<int>& facet : cell.facets) {
    // Fans the facet out from its first corner: (a, b, c, d) becomes (a, b, c) and (a, c, d).
    for (size_t k = 2; k < facet.size(); ++k) surface.push_back({facet[0], facet[k - 1], facet[k]});
  }
  // Fixed notation keeps exponents out of the switches, and the cap at 1 keeps an infinite bound
  // from being printed.
  return geometry::tetrahedralize(cell.corners, to_matrix(surface),
                                  fmt::format("Qpq1.414a{:.100f}", std::min(bound, 1.0)));
}

SampleMesh sample_solid(Shape shape, double bound) {
  geometry::TetMesh mesh = fill_cell(shape, bound);
  SampleMesh sample;
  sample.corners = reference_cell(shape).corners;
  sample.points = std::move(mesh.vertices);
  sample.faces = std::move(mesh.boundary);
  sample.tets = std::move(mesh.tetrahedra);
  // This reads the points, faces and corners from `sample`, so it must come after they are set.
  sample.edges = edges_along_cell(sample, shape);
  return sample;
}

}  // namespace

RefElementSampler& RefElementSampler::sampler() {
  static RefElementSampler instance;
  return instance;
}

void RefElementSampler::init(bool is_volume, int n_elements, double relative_area) {
  if (!std::isfinite(relative_area) || relative_area <= 0) {
    throw std::invalid_argument(
        fmt::format("[RefElementSampler] \"vismesh_rel_area\" must be positive and finite, not {}", relative_area));
  }
  const double bound = n_elements > 0 ? n_elements * relative_area : std::numeric_limits<double>::infinity();
  // An unchanged size keeps the meshes, and with them the references already handed out. The bound
  // is positive here, so the first call cannot match the initial 0 and does replace the empty
  // meshes.
  if (is_volume == is_volume_ && bound == area_bound_) return;
  is_volume_ = is_volume;
  area_bound_ = bound;
  simplex_.reset();
  cube_.reset();
}

void RefElementSampler::build() {
  simplex();
  cube();
}

const SampleMesh& RefElementSampler::simplex() {
  // If building throws, the optional stays empty and the next call tries again.
  if (!simplex_) simplex_ = is_volume_ ? sample_solid(Shape::Tetrahedron, area_bound_) : sample_triangle(area_bound_);
  return *simplex_;
}

const SampleMesh& RefElementSampler::cube() {
  if (!cube_) cube_ = is_volume_ ? sample_solid(Shape::Hexahedron, area_bound_) : sample_square(area_bound_);
  return *cube_;
}

}  // namespace orbenta
