/*
 * Interpolates linearly between the two corners of each listed edge. The public functions differ
 * only in the shape and its edge table, whose order and directions fix the rows of the result.
 */
#include "orbenta/quadrature/EdgeSampler.hpp"

#include "orbenta/autogen/ReferenceCell.hpp"
#include "orbenta/quadrature/even_parameters.hpp"

namespace orbenta {
namespace {

// Row e * n + k holds sample k of edge e, so a corner is repeated for each edge that meets there.
// A negative n throws in `even_parameters`, before the matrix is sized.
Eigen::MatrixXd sample_edges(Shape shape, const std::vector<std::array<int, 2>>& edges, int n) {
  const Eigen::MatrixXd& corners = reference_cell(shape).corners;
  const std::vector<double> parameters = even_parameters(n);
  Eigen::MatrixXd samples(edges.size() * n, corners.cols());
  int row = 0;
  for (const auto& [from, to] : edges) {
    for (const double t : parameters)
      samples.row(row++) = corners.row(from) + t * (corners.row(to) - corners.row(from));
  }
  return samples;
}

}  // namespace

void EdgeSampler::sample_2d_simplex(int n, Eigen::MatrixXd& samples) {
  // Edge k is the one opposite corner k.
  samples = sample_edges(Shape::Triangle, {{2, 1}, {0, 2}, {0, 1}}, n);
}

void EdgeSampler::sample_2d_cube(int n, Eigen::MatrixXd& samples) {
  samples = sample_edges(Shape::Quad, {{1, 2}, {3, 2}, {0, 3}, {0, 1}}, n);
}

void EdgeSampler::sample_3d_simplex(int n, Eigen::MatrixXd& samples) {
  samples = sample_edges(Shape::Tetrahedron, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}, {3, 1}}, n);
}

void EdgeSampler::sample_3d_cube(int n, Eigen::MatrixXd& samples) {
  samples =
      sample_edges(Shape::Hexahedron,
                   {{0, 1}, {3, 2}, {4, 5}, {7, 6}, {0, 3}, {1, 2}, {4, 7}, {5, 6}, {0, 4}, {1, 5}, {3, 7}, {2, 6}}, n);
}

}  // namespace orbenta
