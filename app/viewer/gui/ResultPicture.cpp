/*
 * Turns a volume result into a surface in image pixels, with colours worked out once in the
 * constructor. After that, draw only hands the finished surface, or its points when there are no
 * triangles, to a layer.
 */
#include "viewer/gui/ResultPicture.hpp"

#include <Eigen/Geometry>

namespace florvane {
namespace {

using Coloring = render::Surface::Coloring;

// In pixels, as it is subtracted after the division by the scaling.
constexpr double depth_under_image = 0.1;

/// The mean of the values of the triangles around each vertex, weighted by area; 0 for a vertex in none.
Eigen::MatrixXd average_onto_vertices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                      const Eigen::MatrixXd& values) {
  Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(V.rows(), values.cols());
  Eigen::ArrayXd weights = Eigen::ArrayXd::Zero(V.rows());
  for (int f = 0; f < F.rows(); ++f) {
    const Eigen::Vector3d a = V.row(F(f, 0)), b = V.row(F(f, 1)), c = V.row(F(f, 2));
    // Twice the area serves as the weight, since the factor cancels in the mean. Triangles of area
    // 1 and 3 with values 2 and 6 give (2·2 + 6·6) / (2 + 6) = 5.
    const double double_area = (b - a).cross(c - a).norm();
    for (const int vertex : F.row(f)) {
      sums.row(vertex) += double_area * values.row(f);
      weights[vertex] += double_area;
    }
  }
  // A weight near zero is replaced by 1, so a vertex in no triangle gets 0 / 1 rather than a
  // division by zero.
  return sums.array().colwise() / (weights < 1e-12).select(1, weights);
}

Eigen::VectorXd component(const Eigen::MatrixXd& vectors, Attribute attribute) {
  if (attribute == Attribute::norm) return vectors.rowwise().norm();
  // Counts columns from x, so z gives 2. Attribute::none has no column and must be ruled out by
  // the caller.
  return vectors.col(static_cast<int>(attribute) - static_cast<int>(Attribute::x));
}

}  // namespace

ResultPicture::ResultPicture(const Mesh3d& result, const Style& style) : style_(style) {
  render::Surface surface{result.V / style.scaling, result.F, Coloring::uniform, render::rgb(129, 236, 236)};
  const bool is_slab = result.F.size() > 0;
  if (is_slab) surface.V.col(2).array() -= depth_under_image;

  Eigen::MatrixXd vectors = style.traction ? result.traction_forces : result.displacement;
  const bool per_face = style.traction && is_slab;
  // Slab tractions come one row per triangle, everything else one per vertex. Values of another
  // length leave the uniform colour and both ends of the scale at 0.
  if (style.attribute != Attribute::none && vectors.rows() == (per_face ? result.F.rows() : result.V.rows())) {
    if (per_face && style.smooth) vectors = average_onto_vertices(surface.V, surface.F, vectors);
    surface.coloring = per_face && !style.smooth ? Coloring::per_face : Coloring::per_vertex;
    render::ColorScale scale = render::apply_color_map(style.color_map, component(vectors, style.attribute));
    surface.colors = std::move(scale.colors);
    min_ = scale.min;
    max_ = scale.max;
  }
  surface_ = std::make_shared<const render::Surface>(std::move(surface));
}

void ResultPicture::draw(render::Layer& layer) const {
  if (surface_->F.size() > 0) {
    layer.surface = surface_;
  } else {
    layer.add_points(surface_->V, surface_->colors);
  }
  layer.show_lines = surface_->coloring == Coloring::uniform;
}

}  // namespace florvane
