/*
 * Clamps and smooths the wanted edge lengths, estimates how many elements they imply, and meshes
 * only if an analysis of that many would fit in memory. Both remeshing functions take this path in
 * the same order, so bad input or too large a result throws before the costly meshing starts. The
 * slab estimate stands apart: it neither clamps the sizes nor checks memory, and leaves the caller
 * to act on the count.
 */
#include "florvane/volume/remesh_adaptive.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/interpolation.hpp"
#include "florvane/planar/shortest_paths.hpp"
#include "florvane/volume/memory_budget.hpp"
#include "geometry/polygon.hpp"
#include "geometry/renumber_for_locality.hpp"

namespace florvane {
namespace {

constexpr auto coarser_settings = R"(raise "mesh_size" or "mesh_gradation")";

Eigen::VectorXd graded_sizes(const Eigen::MatrixXd& V, const Eigen::MatrixXi& elements, const Eigen::VectorXd& sizes,
                             const MmgOptions& options) {
  if (options.enable_anisotropy) throw std::invalid_argument("Anisotropic remeshing is not supported");
  if (elements.rows() == 0 || sizes.size() != V.rows() || !V.allFinite() || !sizes.allFinite())
    throw std::invalid_argument("Remeshing needs a mesh with one finite size per vertex");
  // Written as a negation so that a NaN option, for which every comparison is false, is refused
  // too. A gradation of at least 1 also keeps its logarithm below from being negative.
  if (!(options.hmin > 0 && options.hmax >= options.hmin && options.hgrad >= 1))
    throw std::invalid_argument("Remeshing needs 0 < hmin <= hmax and a gradation of at least 1");

  // Clamping comes first, so that the gradation spreads from sizes already within the limits and
  // not from an outlier.
  Eigen::VectorXd graded = sizes.cwiseMax(options.hmin).cwiseMin(options.hmax);
  limit_gradation(V, elements, std::log(options.hgrad), graded);
  return graded;
}

/// How many regular triangles of the wanted sizes cover the mesh.
double expected_triangles(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXd& sizes) {
  double count = 0;
  for (const auto& corners : F.rowwise())
    count += std::abs(geometry::signed_area(V(corners, Eigen::all))) / std::pow(sizes(corners).mean(), 2);
  // A regular triangle of side s covers √3/4 s², so an area of 100 at size 2 counts as 25 · 4/√3,
  // about 58 triangles.
  return count * 4 / std::numbers::sqrt3;
}

double expected_tetrahedra(const Eigen::MatrixXd& V, const Eigen::MatrixXi& T, const Eigen::VectorXd& sizes) {
  double count = 0;
  for (const auto& t : T.rowwise())
    count += std::abs(geometry::signed_volume(V.row(t(0)), V.row(t(1)), V.row(t(2)), V.row(t(3)))) /
             std::pow(sizes(t).mean(), 3);
  // A regular tetrahedron of edge s fills s³/(6√2).
  return count * 6 * std::numbers::sqrt2;
}

/// ∫ dz / (top + slope z)³ over [0, depth].
double inverse_cube_integral(double top, double slope, double depth) {
  // The closed form below would divide zero by zero for a constant size. With top 1, slope 0.25
  // and depth 4 it gives (1 - 1/4) / 0.5 = 1.5, where a constant size gives 4.
  if (slope <= 0) return depth / std::pow(top, 3);
  return (1 / (top * top) - 1 / std::pow(top + slope * depth, 2)) / (2 * slope);
}

}  // namespace

double expected_slab_tetrahedra(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXd& sizes,
                                double thickness, double hgrad) {
  // TetGen's bound on the shape of its elements keeps them from growing faster than that, whatever the gradation.
  constexpr double steepest_growth = 0.25;
  const double largest = sizes.maxCoeff();
  const double slope = std::min(std::log(hgrad), steepest_growth);
  Eigen::VectorXd graded = sizes;
  limit_gradation(V, F, slope, graded);
  double count = 0;
  for (const auto& corners : F.rowwise()) {
    const double top = graded(corners).mean();
    // The second bound makes the size reach `largest` no sooner than at the bottom, so the
    // integral needs no capped part. It is zero where the top already has that size.
    const double steepest = std::min(slope, (largest - top) / thickness);
    count += std::abs(geometry::signed_area(V(corners, Eigen::all))) * inverse_cube_integral(top, steepest, thickness);
  }
  return count * 6 * std::numbers::sqrt2;
}

geometry::TriangleMesh remesh_adaptive_2d(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                          const Eigen::VectorXd& sizes, const MmgOptions& options,
                                          const std::string& formulation) {
  const Eigen::VectorXd graded = graded_sizes(V, F, sizes, options);
  // The slab's thickness is not known here, so its tetrahedra are guessed from the triangles
  // alone.
  constexpr double tetrahedra_under_a_triangle = 5;
  require_memory_for(tetrahedra_under_a_triangle * expected_triangles(V, F, graded), coarser_settings, formulation);

  const LinearField size_field(V.leftCols<2>(), F, graded);
  // Only the outline is handed on: the inner vertices of `V` act through the size field alone.
  return geometry::mesh_polygon(V(outline(F), Eigen::all), [&](const Eigen::Vector2d& point) {
    return size_field({point.x(), point.y(), 0});
  });
}

geometry::TetMesh remesh_adaptive_3d(const Eigen::MatrixXd& V, const Eigen::MatrixXi& T, const Eigen::VectorXd& sizes,
                                     const MmgOptions& options, const std::string& formulation) {
  const Eigen::VectorXd graded = graded_sizes(V, T, sizes, options);
  require_memory_for(expected_tetrahedra(V, T, graded), coarser_settings, formulation);
  // The switches ask TetGen to refine an existing mesh (r) quietly (Q), with a radius-edge ratio
  // up to 1.414 and dihedral angles from 10 degrees (q), following the sizes at the vertices (m).
  return geometry::renumber_for_locality(geometry::refine_tetrahedra(V, T, graded, "rQq1.414/10m"));
}

}  // namespace florvane
