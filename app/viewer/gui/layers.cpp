// The layers as a function of the pipeline's state and the display options.

#include "florvane/detection/Verdict.hpp"
#include "viewer/gui/UIState.hpp"
#include "viewer/gui/region_colors.hpp"

namespace florvane {
namespace {

using render::rgb;
using RotationType = render::Camera::RotationType;

const Eigen::RowVector3d black = rgb(0, 0, 0);
const Eigen::RowVector3d selection_color = rgb(231, 76, 60);

Eigen::RowVector3d rgb_of(const PointColor& color) { return rgb(color.red, color.green, color.blue); }

constexpr float bold_line = 3;
constexpr float medium_line = 2;

// Pairs each corner with the one after it, and the last with the first: corners 0, 1, 2 get ends
// 1, 2, 0. Fewer than three corners enclose nothing and are skipped, which also keeps the row
// counts below from going negative.
void add_loop(render::Layer& layer, const Eigen::MatrixXd& corners, const Eigen::RowVector3d& color) {
  if (corners.rows() < 3) return;
  Eigen::MatrixXd next(corners.rows(), 3);
  next << corners.bottomRows(corners.rows() - 1), corners.topRows(1);
  layer.add_edges(corners, next, color);
  layer.line_width = bold_line;
}

// Sizes come first, since Eigen's == asserts on matrices whose sizes differ.
template <class Matrix>
bool same_matrix(const Matrix& a, const Matrix& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() && a == b;
}

bool same_surface(const render::Surface& a, const render::Surface& b) {
  return a.coloring == b.coloring && same_matrix(a.V, b.V) && same_matrix(a.F, b.F) &&
         same_matrix(a.colors, b.colors) && same_matrix(a.uv, b.uv);
}

// Later writes win: the plain colour, then the loops, then the interiors, then the verdicts. A
// made-up point inside a bad region therefore shows as made up.
Eigen::MatrixXd colors_by_role(const State& state, const Eigen::RowVector3d& plain) {
  Eigen::MatrixXd colors = plain.replicate(state.mesh.points.rows(), 1);
  for (const Region& region : state.regions) {
    colors(region.region_boundary, Eigen::all).rowwise() = rgb_of(region_loop_color);
    colors(region.region_interior, Eigen::all).rowwise() = rgb_of(region_interior_color);
  }
  // Points made up for gaps, and markers that are there but whose positions are no measurement, such as those that a
  // speck disturbs.
  const std::vector<Verdict>& verdicts = state.mesh.verdicts;
  // Verdicts are used only when there is one for each point; otherwise the index could run past
  // them or colour the wrong points.
  if (std::ssize(verdicts) == colors.rows())
    for (Eigen::Index i = 0; i < colors.rows(); ++i)
      if (!is_measurement(verdicts[i]))
        colors.row(i) = rgb_of(verdicts[i] == Verdict::made_up ? made_up_color : left_out_color);
  return colors;
}

}  // namespace

void UIState::viewer_control() {
  viewer.camera.orthographic = !display.view_3d;
  if (display.view_3d) {
    viewer_control_3d();
  } else {
    viewer_control_2d();
    // A turn made in the 3D view must not tilt the flat one.
    viewer.camera.reset_rotation();
  }
}

// Builds the scene anew: every layer is emptied first, and the parts below then fill the layers by
// id. The lattice and the points share one layer.
void UIState::viewer_control_2d() {
  viewer.camera.rotation_type = RotationType::none;
  for (render::Layer& layer : viewer.layers) {
    layer.clear();
    fix_color(layer);
  }
  if (state.image.size() == 0) display.show_image = false;
  if (display.show_image) display_image();
  if (!has_points()) return;

  const Eigen::MatrixXd positions = shown_positions();
  if (display.show_hull) add_loop(mesh_by_id(hull_id), state.hull_polygon, black);
  if (display.show_mesh) draw_lattice(positions);
  if (display.show_points) draw_points(positions);
  if (display.show_matching) {
    mesh_by_id(matching_id).add_edges(state.mesh.detected, state.mesh.points, black);
    mesh_by_id(matching_id).line_width = bold_line;
  }
  draw_regions(positions);
  draw_pointed_place();
}

// Draws the flat scene first, which empties the layers and forbids rotation, so the trackball has
// to be set after it. With no analysis the flat scene is all there is to show.
void UIState::viewer_control_3d() {
  viewer_control_2d();
  viewer.camera.rotation_type = RotationType::trackball;
  if (state.analysis.empty()) return;

  const ResultPicture::Style style{display.show_traction, display.smooth_results, display.displayed_attribute,
                                   display.color_map, state.scaling};
  // Only the style is compared, so a new analysis with the same style doesn't replace the picture
  // here; result_picture_ has to be reset where the analysis changes.
  if (!result_picture_ || result_picture_->style() != style) result_picture_.emplace(state.analysis, style);
  result_picture_->draw(mesh_by_id(results_id));
  color_min = result_picture_->min();
  color_max = result_picture_->max();
}

void UIState::display_image() {
  // Pixel centres lie at whole coordinates, counted from 1, and the image's second index runs against y.
  const double right = static_cast<double>(state.image.rows()) + 0.5,
               top = static_cast<double>(state.image.cols()) + 0.5;
  // An image of 100 by 50 spans 0.5 to 100.5 in x and 0.5 to 50.5 in y, half a pixel beyond the
  // outer centres. The texture's v runs from 1 at the bottom to 0 at the top, which turns the
  // second index round.
  render::Surface rectangle{.V = Eigen::MatrixXd{{0.5, 0.5, 0}, {right, 0.5, 0}, {right, top, 0}, {0.5, top, 0}},
                            .F = Eigen::MatrixXi{{0, 1, 2}, {2, 3, 0}},
                            .uv = Eigen::MatrixXd{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  // Kept while it stays the same, so that the picture of an unchanged scene can be reused.
  if (!image_rectangle_ || !same_surface(*image_rectangle_, rectangle))
    image_rectangle_ = std::make_shared<const render::Surface>(std::move(rectangle));
  render::Layer& layer = mesh_by_id(image_id);
  layer.surface = image_rectangle_;
  layer.texture = image_texture;
  layer.show_texture = true;
  layer.show_lines = false;
}

void UIState::draw_mesh() {
  render::Layer& layer = mesh_by_id(points_id);
  layer.clear();
  layer.add_points(state.mesh.points, rgb(255, 0, 0));
  layer.set_mesh({state.mesh.points, state.mesh.triangles});
  fix_color(layer);
}

// Doubles the ambient value instead of setting it, so a second call on the same material doubles
// it again.
void UIState::fix_color(render::Layer& layer) {
  layer.material.specular = 0;
  layer.material.ambient *= 2;
}

// A blend of 1 gives mesh.points and 0 gives mesh.moved: with 10 and 12 at a blend of 0.25, the
// result is 11.5.
Eigen::MatrixXd UIState::shown_positions() const {
  const double t = display.displacement_blend;
  return t * state.mesh.points + (1 - t) * state.mesh.moved;
}

void UIState::draw_lattice(const Eigen::MatrixXd& positions) {
  render::Surface lattice{positions, state.mesh.triangles, render::Surface::Coloring::per_face,
                          create_region_label(state.regions, state.mesh.triangles.rows())};
  if (!lattice_ || !same_surface(*lattice_, lattice))
    lattice_ = std::make_shared<const render::Surface>(std::move(lattice));
  render::Layer& layer = mesh_by_id(points_id);
  layer.surface = lattice_;
  layer.show_faces = display.show_mesh_fill;
  layer.show_lines = dragged_vertex < 0;
}

void UIState::draw_points(const Eigen::MatrixXd& positions) {
  render::Layer& layer = mesh_by_id(points_id);
  const DetectionParams& fits = state.mesh.params;
  // Error colours need one fit per position. The error joins both deviations: 0.3 and 0.4 give
  // 0.5. Without them the points take the colours of their roles, and the dropped specks are drawn
  // too.
  if (display.color_code && fits.size() == positions.rows()) {
    const Eigen::VectorXd errors = (fits.std_x.array().square() + fits.std_y.array().square()).sqrt();
    layer.add_points(positions, render::apply_color_map(render::ColorMap::inferno, errors).colors);
  } else {
    layer.add_points(state.mesh.deleted_by_untangler, rgb_of(dropped_color));
    layer.add_points(positions, colors_by_role(state, display.point_color));
  }
}

void UIState::draw_regions(const Eigen::MatrixXd& positions) {
  if (display.show_bad_regions) {
    render::Layer& layer = mesh_by_id(bad_region_id);
    const auto [from, to, colors] = build_region_edges(state.regions, positions);
    // On filled faces, which already carry the status colours, the edges are black and bold to
    // stand out.
    layer.add_edges(from, to, display.show_mesh_fill ? Eigen::MatrixXd(black) : colors);
    layer.line_width = display.show_mesh_fill ? bold_line : medium_line;
  }
  if (display.show_selected_region && has_selected_region()) {
    Eigen::MatrixXd loop = positions(state.regions[selected_region].region_boundary, Eigen::all);
    // Lifted slightly, so that the selection isn't hidden by the region edges drawn along the same
    // line.
    loop.col(2).array() += 0.01;
    add_loop(mesh_by_id(selected_region_id), loop, selection_color);
  }
}

}  // namespace florvane
