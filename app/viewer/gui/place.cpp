// Where things are on the image: the place that a refusal names, the pointer, and why a point is left out.

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <regex>
#include <string_view>

#include "florvane/detection/Verdict.hpp"
#include "florvane/judgements/refusals.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/regions/Region.hpp"
#include "viewer/gui/UIState.hpp"
#include "viewer/gui/widgets.hpp"
#include "viewer/render/picking.hpp"

namespace florvane {
namespace {

constexpr int ring_segments = 48;
constexpr double ring_radius = 1.5;  ///< Of the ring around a place, in lattice spacings.
constexpr double place_reach = 8;    ///< Spacings from the place to the edge of the view that shows it.
constexpr float tooltip_width = 420;
const char* const dropped_reason = "dropped by the meshing as a free-standing speck";
const char* const deleted_reason = "the point here was deleted by hand, so the position of its site is made up";
/// What a refusal says when markers that detection missed would mend what it refuses.
constexpr std::string_view asks_for_markers = "add the markers";

/// A message ends in a full stop before the window adds its own sentences.
void end_sentence(std::string& message) {
  if (!message.empty() && std::isalnum(static_cast<unsigned char>(message.back()))) message += '.';
}

}  // namespace

void UIState::keep_refusal(std::size_t from) {
  // Of the errors on screen, the one that the step or the load has just added.
  refusal_ = error_message.substr(std::min(from, error_message.size()));
  if (refusal_.starts_with("\n\n")) refusal_.erase(0, 2);
  end_sentence(refusal_);
  if (refusal_.empty()) return;
  end_sentence(error_message);
  static const std::regex across(R"(across the (column x|row y) = (-?[0-9]+(?:\.[0-9]+)?))");
  std::smatch match;
  if (std::regex_search(refusal_, match, across)) {
    // A line of the picture, as a seam between two tiles runs: marked along the whole image, which stays in view.
    pointed_line_ = PointedLine{.along_column = match[1] == "column x", .at = std::stod(match[2])};
    display.view_3d = false;
    display.show_image = display.show_points = display.show_mesh = true;
    fit_view();
    error_message += fmt::format(" A red line marks the {} = {:g}.", match[1].str(), pointed_line_->at);
  }
  const std::optional<Eigen::Vector2d> named = place_named(refusal_);
  if (!named) {
    if (state.phase_enumeration >= 1) error_message += " The stage panel keeps this message until the next step.";
    return;
  }
  const Eigen::Vector2d place = *named;
  pointed_place_ = place;

  // The place is judged on the lattice over the image, which the slab would hide.
  display.view_3d = false;
  display.show_image = display.show_points = display.show_mesh = true;
  const Eigen::Vector2d reach = Eigen::Vector2d::Constant(place_reach * spacing());
  Eigen::MatrixXd corners = Eigen::MatrixXd::Zero(2, 3);
  corners.row(0).head<2>() = (place - reach).transpose();
  corners.row(1).head<2>() = (place + reach).transpose();
  frame_box(corners);
  view_fitted_ = false;

  error_message += fmt::format(
      "\n\nThe view is centred on ({:g}, {:g}), which a red ring marks. The menu bar shows where the pointer is, x "
      "to the right and y down the image file, in the same pixels as this message.",
      place.x(), place.y());
  error_message += how_to_add_markers();
  error_message += " The stage panel keeps these words until the next step.";
}

void UIState::forget_pointed_place() {
  pointed_place_.reset();
  pointed_line_.reset();
  refusal_.clear();
}

std::string UIState::how_to_add_markers() const {
  if (refusal_.find(asks_for_markers) == std::string::npos) return {};
  switch (state.phase_enumeration) {
    case 1:
      return " To add a marker, press a, or + under Advanced vertex options in the Stage 1 panel, and click on the "
             "marker; then mesh again with >.";
    case 2:
      return " To add a marker, press Add point (key a) in the Stage 2 panel and click on the marker; then mesh again "
             "with >.";
    default:
      return " To add a marker, go back to stage 2 with <, press Add point (key a) there and click on the marker; then "
             "mesh again with >.";
  }
}

std::string UIState::pointed_advice() const {
  if (refusal_.empty()) return {};
  if (pointed_line_)
    return fmt::format("{} A red line marks the {} = {:g}.", refusal_,
                       pointed_line_->along_column ? "column x" : "row y", pointed_line_->at);
  if (!pointed_place_) return refusal_ + how_to_add_markers();
  return fmt::format("{} A red ring marks ({:g}, {:g}).{}", refusal_, pointed_place_->x(), pointed_place_->y(),
                     how_to_add_markers());
}

void UIState::draw_pointed_place() {
  if (display.view_3d) return;
  if (pointed_line_) draw_pointed_line();
  if (!pointed_place_) return;
  const double spacing = this->spacing();
  Eigen::MatrixXd ring(ring_segments, 3);
  for (int i = 0; i < ring_segments; ++i) {
    const double angle = 2 * std::numbers::pi * i / ring_segments;
    ring.row(i) << pointed_place_->x() + ring_radius * spacing * std::cos(angle),
        pointed_place_->y() + ring_radius * spacing * std::sin(angle), 0.02;
  }
  Eigen::MatrixXd next(ring.rows(), 3);
  next << ring.bottomRows(ring.rows() - 1), ring.topRows(1);
  render::Layer& layer = mesh_by_id(place_id);
  layer.add_edges(ring, next, render::rgb(231, 76, 60));
  layer.line_width = 3;
}

void UIState::draw_pointed_line() {
  // From edge to edge of the picture, in the frame of the points: x is the column + 1, and y the row + 1.
  const double width = static_cast<double>(state.image.rows()), height = static_cast<double>(state.image.cols());
  const double at = pointed_line_->at;
  Eigen::MatrixXd from(1, 3), to(1, 3);
  if (pointed_line_->along_column) {
    from << at, 0.5, 0.02;
    to << at, height + 0.5, 0.02;
  } else {
    from << 0.5, at, 0.02;
    to << width + 0.5, at, 0.02;
  }
  render::Layer& layer = mesh_by_id(place_id);
  layer.add_edges(from, to, render::rgb(231, 76, 60));
  layer.line_width = 3;
}

std::optional<Eigen::Vector2d> UIState::pointer_on_image() const {
  if (display.view_3d || !image_rectangle_ || !display.show_image || ImGui::GetIO().WantCaptureMouse)
    return std::nullopt;
  const auto position = cursor_on_image();
  return position ? std::optional(Eigen::Vector2d(position->head<2>())) : std::nullopt;
}

std::string UIState::left_out_under_pointer() const {
  if (display.view_3d || !display.show_points || !has_points()) return {};
  const auto pointer = cursor_on_image();
  if (!pointer) return {};
  // Within the dot drawn, or a few pixels of it.
  const render::Camera& camera = viewer.camera;
  const double pixels_per_unit = (camera.project({1, 0, 0}) - camera.project({0, 0, 0})).norm();
  const double reach = std::max(viewer.layers[points_id].point_size / 2.0, 3.0) / pixels_per_unit;
  const auto nearest = [&](const Eigen::MatrixXd& positions, int& index) {
    if (positions.rows() == 0) return std::numeric_limits<double>::infinity();
    return (positions.leftCols<2>().rowwise() - pointer->head<2>().transpose()).rowwise().norm().minCoeff(&index);
  };

  const Mesh& mesh = state.mesh;
  int point = -1, dropped = -1;
  const double to_point = nearest(shown_positions(), point), to_dropped = nearest(mesh.deleted_by_untangler, dropped);
  if (to_dropped <= reach && to_dropped < to_point) return std::string("Left out: ") + dropped_reason;
  if (to_point > reach) return {};
  const Verdict verdict = point < std::ssize(mesh.verdicts) ? mesh.verdicts[point] : Verdict::measured;
  if (is_measurement(verdict)) return in_bad_region(point);
  if (verdict == Verdict::made_up && was_deleted_by_hand(point)) return std::string("Left out: ") + deleted_reason;
  return "Left out: " + std::string(verdict_reason(verdict));
}

std::string UIState::in_bad_region(int point) const {
  for (const Region& region : state.regions) {
    const bool on_edge = std::ranges::find(region.region_boundary, point) != region.region_boundary.end();
    if (!on_edge && std::ranges::find(region.region_interior, point) == region.region_interior.end()) continue;
    return fmt::format(
        "Measured, {} a bad region ({}): its markers have other than six neighbours, or lie far from the middle of "
        "theirs, as a strong pull gives even a right lattice, or a wrong link. Check that the rows run on unbroken "
        "here",
        on_edge ? "on the edge of" : "inside", Region::pretty_status(region.status));
  }
  return {};
}

bool UIState::was_deleted_by_hand(int point) const {
  if (deleted_by_hand_.empty()) return false;
  // The site takes the place of the point within half a spacing of it.
  const double reach = median_edge_length(state.mesh.moved, state.mesh.triangles) / 2;
  const Eigen::Vector2d site = shown_positions().row(point).head<2>();
  return std::ranges::any_of(deleted_by_hand_,
                             [&](const Eigen::Vector2d& place) { return (place - site).norm() < reach; });
}

void UIState::draw_pointer_readout() const {
  const auto pointer = pointer_on_image();
  if (!pointer) return;
  ImGui::SameLine(0, widgets::scaled(40));
  ImGui::Text("x %.1f  y %.1f", pointer->x(), pointer->y());
}

void UIState::draw_left_out_tooltip() const {
  if (ImGui::GetIO().WantCaptureMouse || popup_open()) return;
  const std::string reason = left_out_under_pointer();
  if (reason.empty()) return;
  ImGui::BeginTooltip();
  widgets::text_wrapped(reason, widgets::scaled(tooltip_width));
  ImGui::EndTooltip();
}

}  // namespace florvane
