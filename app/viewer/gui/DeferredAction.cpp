/*
 * Holds one operation until its notice has had some frames to appear, then runs it from the frame
 * count.
 */
#include "viewer/gui/DeferredAction.hpp"

#include <imgui.h>

#include <string>
#include <utility>

#include "viewer/gui/widgets.hpp"

namespace florvane {

void DeferredAction::queue(const WaitNotice& notice, std::function<void()> operation) {
  notice_ = notice;
  operation_ = std::move(operation);
  frame_counter_ = 0;
}

void DeferredAction::count_frame() {
  // The counter reads 0 to 4 in the first five calls and 5 in the sixth. Emptying operation_
  // before the call lets the operation queue another.
  if (pending() && frame_counter_++ == frames_to_wait) std::exchange(operation_, nullptr)();
}

void DeferredAction::draw_popup() {
  if (!widgets::begin_modal((std::string("Please wait##") + notice_.key).c_str(), pending())) return;
  ImGui::Spacing();
  ImGui::TextUnformatted(notice_.icon);
  ImGui::SameLine();
  ImGui::TextUnformatted(notice_.message);
  ImGui::Spacing();
  if (!pending()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace florvane
