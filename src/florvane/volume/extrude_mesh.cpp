#include "florvane/volume/extrude_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

#include "florvane/planar/index_sets.hpp"
#include "florvane/utils/assertion.hpp"
#include "florvane/volume/memory_budget.hpp"
#include "geometry/polygon.hpp"
#include "geometry/renumber_for_locality.hpp"

namespace florvane {
namespace {

using Triangles = std::vector<std::array<int, 3>>;

/// The plane on which coordinate `axis` is `position`.
struct Wall {
  int axis;
  double position;
};

/// The vertices of the top face, then the four corners of the bottom.
Eigen::MatrixXd slab_points(const Eigen::MatrixXd& V, const Eigen::MatrixXd& rectangle, double depth) {
  const double top = V.cols() > 2 ? V.col(2).mean() : 0;
  Eigen::MatrixXd points(V.rows() + 4, 3);
  points << V.leftCols<2>(), Eigen::VectorXd::Constant(V.rows(), top), rectangle,
      Eigen::Vector4d::Constant(top + depth);
  return points;
}

/// Those of `vertices` that lie on a wall, in order along it.
std::vector<int> along_wall(const Eigen::MatrixXd& points, std::vector<int> vertices, Wall wall) {
  std::erase_if(vertices, [&](int vertex) { return points(vertex, wall.axis) != wall.position; });
  std::ranges::sort(vertices, {}, [&](int vertex) { return std::pair(points(vertex, 1 - wall.axis), vertex); });
  return vertices;
}

/// A fan from one bottom corner over the upper edge of the wall to the other.
void add_wall(std::vector<int> top, const std::vector<int>& bottom, Triangles& surface) {
  FLORVANE_ASSERT(bottom.size() == 2);
  top.push_back(bottom[1]);
  for (std::size_t i = 1; i < top.size(); ++i) surface.push_back({bottom[0], top[i - 1], top[i]});
}

/// The walls and the bottom that close `top`. Vertices within rounding of a wall are moved onto it.
Eigen::MatrixXi closed_surface(Eigen::MatrixXd& points, const Eigen::MatrixXi& top) {
  const int n = static_cast<int>(points.rows()) - 4;
  const Eigen::Vector2d low = points.row(n).head<2>();
  const Eigen::Vector2d high = points.row(n + 2).head<2>();
  const double tolerance = 1e-9 * (high - low).sum();
  const std::vector<int> used = sorted_set({top.data(), top.data() + top.size()});

  const std::array walls{Wall{0, low.x()}, Wall{0, high.x()}, Wall{1, low.y()}, Wall{1, high.y()}};
  for (const auto [axis, position] : walls)
    for (const int vertex : used)
      if (std::abs(points(vertex, axis) - position) < tolerance) points(vertex, axis) = position;

  Triangles rest;
  for (const Wall wall : walls)
    add_wall(along_wall(points, used, wall), along_wall(points, {n, n + 1, n + 2, n + 3}, wall), rest);
  rest.push_back({n, n + 1, n + 2});
  rest.push_back({n + 2, n, n + 3});

  Eigen::MatrixXi surface(top.rows() + std::ssize(rest), 3);
  surface << top, Eigen::Map<Eigen::Matrix3Xi>(rest.front().data(), 3, std::ssize(rest)).transpose();
  return surface;
}

/// The middles of those squares of a grid over the points that hold a dozen or more of them.
std::vector<Eigen::Vector2d> crowded_squares(const Eigen::Matrix2Xd& points, double width) {
  const Eigen::Array2d low = points.rowwise().minCoeff();
  const Eigen::Array2d extent = points.rowwise().maxCoeff().array() - low;
  const Eigen::Array2d squares = (extent / width).ceil();
  std::map<std::pair<double, double>, int> population;
  std::vector<Eigen::Vector2d> middles;
  for (const auto& point : points.colwise()) {
    const Eigen::Array2d square = ((point.array() - low) / extent * squares).floor().min(squares - 1);
    if (++population[{square.x(), square.y()}] == 12) middles.emplace_back(low + extent * (square + 0.5) / squares);
  }
  return middles;
}

/// Puts a point under each crowded square of ever finer grids, as deep as the square is wide. TetGen would end with as
/// many, but would start from needles between the top and four corners, and cut thousands with every point it inserts.
void add_inner_points(Eigen::MatrixXd& points, double depth) {
  constexpr int max_levels = 16;
  const Eigen::Matrix2Xd top = points.topLeftCorner(points.rows() - 4, 2).transpose();
  for (int level = 1; level <= max_levels; ++level) {
    const double offset = std::ldexp(depth, -level);
    const std::vector<Eigen::Vector2d> middles = crowded_squares(top, std::abs(offset));
    if (middles.empty()) return;
    Eigen::Index row = points.rows();
    points.conservativeResize(row + std::ssize(middles), 3);
    for (const Eigen::Vector2d& middle : middles) points.row(row++) << middle.transpose(), points(0, 2) + offset;
  }
}

}  // namespace

geometry::TetMesh extrude_mesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double depth) {
  if (F.rows() == 0 || F.minCoeff() < 0 || F.maxCoeff() >= V.rows() || !V.allFinite())
    throw std::invalid_argument("There is no planar mesh to extrude");
  if (!std::isnormal(depth)) throw std::invalid_argument("A slab needs a \"thickness\"");

  const Eigen::MatrixXd rectangle = geometry::bounding_rectangle(V);
  // Well-shaped elements are no wider than the slab is thick.
  require_memory_for(6 * geometry::signed_area(rectangle) / (depth * depth),
                     R"(raise "thickness" or lower "padding_size")");

  Eigen::MatrixXd points = slab_points(V, rectangle, depth);
  std::cout << "n = " << V.rows() << std::endl;
  const Eigen::MatrixXi surface = closed_surface(points, F);
  add_inner_points(points, depth);
  return geometry::renumber_for_locality(geometry::tetrahedralize(points, surface, "Qq1.414"));
}

}  // namespace florvane
