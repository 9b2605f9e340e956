// The right panel: histogram, legend, layer switches and region tools.

#include <array>

#include "viewer/gui/UIState.hpp"
#include "viewer/gui/region_colors.hpp"
#include "viewer/gui/widgets.hpp"
#include "viewer/gui/write_region.hpp"

namespace florvane {
namespace {

using namespace widgets;

/// A purple header with a close box. Returns whether its section is unfolded.
bool section_header(const char* title, bool& shown) {
  // All three states share one hue; only the opacity rises, from 0.56 at rest to 0.86 under the
  // mouse and 1 while pressed.
  const auto purple = [](float alpha) { return ImColor::HSV(205 / 255.0f, 180 / 255.0f, 161 / 255.0f, alpha).Value; };
  ImGui::PushStyleColor(ImGuiCol_Header, purple(0.56f));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, purple(0.86f));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, purple(1));
  // The close box clears `shown`, and while that is false ImGui draws no header and returns false,
  // so the section stays away until something else sets the flag again. Folding takes a double
  // click.
  const bool unfolded =
      ImGui::CollapsingHeader(title, &shown, ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_OpenOnDoubleClick);
  // Undoes all three pushes before the caller draws the section, so the purple stays on the header
  // alone.
  ImGui::PopStyleColor(3);
  return unfolded;
}

void draw_legend_item(const char* label, const ImColor& color) {
  ImGui::ColorButton(label, color, ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoDragDrop, {scaled(36), 0});
  ImGui::SameLine();
  ImGui::TextUnformatted(label);
}

void attribute_combo(Attribute& attribute) {
  struct Entry {
    const char *label, *explanation;
  };
  // The index of an entry is the numeric value of its Attribute, since the code casts both ways:
  // reorder one and the other must follow. A value outside 0 to 4 would read past the table.
  static constexpr std::array<Entry, 5> entries{{{"--", nullptr},
                                                 {"X", "Displacement along X"},
                                                 {"Y", "Displacement along Y"},
                                                 {"Z", "Displacement along Z"},
                                                 {"Norm", "Norm of the displacement"}}};
  const ItemWidth width(0.3f);
  const int current = static_cast<int>(attribute);
  if (!ImGui::BeginCombo("Show attribute", entries[current].label)) return;
  for (int i = 0; i < std::ssize(entries); ++i) {
    if (ImGui::Selectable(entries[i].label, i == current)) attribute = static_cast<Attribute>(i);
    if (i == current) ImGui::SetItemDefaultFocus();
    if (entries[i].explanation && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", entries[i].explanation);
  }
  ImGui::EndCombo();
}

void describe_region(int index, const Region& region, const std::string& status) {
  ImGui::Separator();
  ImGui::Text("Region %d ", index);
  if (region.status_detail != 0) {
    ImGui::Text("%s (%i) ", status.c_str(), region.status_detail);
  } else {
    ImGui::Text("%s ", status.c_str());
  }
  // The total counts the loop and what size() reports, with the latter again in brackets: a loop
  // of 12 and a size of 5 give "#V: 17 (5)".
  ImGui::Text("#V: %i (%i) ", static_cast<int>(region.region_boundary.size()) + region.size(), region.size());
  ImGui::Text("#F: %i ", static_cast<int>(region.region_triangles.size()));
}

}  // namespace

// Subtracting the width from that of the display puts the panel against its right edge. A folded
// or closed section skips its drawing function for that frame.
void UIState::draw_right_panel(float top, float width) {
  if (begin_panel("Viewer", &show_right_panel, ImGui::GetIO().DisplaySize.x - width, top, width)) {
    if (section_header("Histogram", show_histogram_)) draw_histogram_menu();
    if (section_header("Legend", show_legend_)) draw_legend_menu();
    if (section_header("Layers", show_layers_)) draw_layer_menu();
    if (section_header("Region", show_region_)) draw_region_menu();
  }
  ImGui::End();
}

void UIState::draw_legend_menu() {
  ImGui::TextUnformatted("Points");
  const Eigen::RowVector3f measured = display.point_color.cast<float>();
  draw_legend_item("Measured", ImColor(measured.x(), measured.y(), measured.z()));
  for (const PointColor& entry : point_colors)
    draw_legend_item(entry.label, ImColor(entry.red, entry.green, entry.blue));
  ImGui::Separator();
  ImGui::TextUnformatted("Bad regions, by their state");
  for (const StatusColor& entry : status_colors)
    draw_legend_item(entry.label, ImColor(entry.red, entry.green, entry.blue));
  ImGui::Separator();
  color_bar(display.color_map, color_min, color_max, result_unit());
}

void UIState::draw_layer_menu() {
  // Text after ## counts for the ID but is not shown, so this box has no label of its own and the
  // colour editor beside it supplies the word.
  ImGui::Checkbox("##Mesh", &display.show_mesh);
  ImGui::SameLine();
  color_editor("Mesh", mesh_by_id(points_id).line_color.data());
  ImGui::Checkbox("Show hull", &display.show_hull);
  ImGui::Checkbox("Points", &display.show_points);
  ImGui::SameLine();
  ImGui::Checkbox("Coded", &display.color_code);
  ImGui::Checkbox("Mesh Fill", &display.show_mesh_fill);
  ImGui::Checkbox("Show image", &display.show_image);
  ImGui::Checkbox("Show matching", &display.show_matching);
  ImGui::Checkbox("Bad regions", &display.show_bad_regions);
  // Runs only in the frame of the click, whether that ticks or clears the box, and needs a
  // selection since check_region takes its index.
  if (ImGui::Checkbox("Selected region", &display.show_selected_region) && has_selected_region())
    state.check_region(selected_region);
  ImGui::Checkbox("Enable 3D view", &display.view_3d);
  attribute_combo(display.displayed_attribute);
  ImGui::Checkbox("Traction forces", &display.show_traction);
}

void UIState::draw_region_menu() {
  // Taken once for the whole menu. Buttons below can change the selection, so the description at
  // the end asks again before it indexes the regions.
  const bool has_regions = !state.regions.empty(), has_selection = has_selected_region();
  const auto button = [](const char* label, bool enabled, bool on = false) {
    // Lives until the button has been drawn. A disabled button reports no click, so the branches
    // below need no check of their own.
    const Disabled guard(!enabled);
    return wide_button(label, on);
  };

  if (button("Select Region", has_regions, modes.select_region_mode)) {
    // Assigning the whole struct puts the other modes back to their defaults, so picking one ends
    // the one before.
    modes = {.select_region_mode = true};
    display.show_selected_region = true;
  }
  if (button("Export Region", has_selection)) {
    deselect_all_buttons();
    export_region();
  }
  if (button("Grow Selected", has_selection)) attempt([&] { state.grow_region(selected_region); });
  if (button("Solve Selected", has_selection)) {
    attempt([&] { state.resolve_region(selected_region); });
    // Growing keeps the selection; solving drops it once `attempt` has returned.
    deselect_region();
  }
  ImGui::Separator();
  if (button("Mark good", true, modes.mark_good_mode)) modes = {.mark_good_mode = true};
  if (button("Mark bad", true, modes.mark_bad_mode)) modes = {.mark_bad_mode = true};
  ImGui::Separator();
  if (button("Split Region", has_regions, split_count >= 0)) {
    split_count = 0;
    deselect_all_buttons();
  }
  if (has_selected_region()) describe_region(selected_region, state.regions[selected_region], region_status_text);
}

// Tests the selection itself, so a call without one does nothing. write_region may throw, and runs
// inside `attempt`.
void UIState::export_region() {
  if (has_selected_region()) attempt([&] { write_region(state, selected_region, save_folder); });
}

}  // namespace florvane
