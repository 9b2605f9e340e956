#pragma once

// Where the refusals of a step's judgements go: thrown, as by default, or kept as warnings where the settings take them
// so (`Settings::refusals_as_warnings`), the judgements after a refusal running too.

#include <Eigen/Core>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace florvane {

/// The refusals of one step: thrown, or, `as_warnings`, kept in the order found, each once.
class Refusals {
 public:
  explicit Refusals(bool as_warnings = false) : as_warnings_(as_warnings) {}

  /// Runs one judgement, which throws std::runtime_error to refuse.
  template <class Judgement>
  void judge(Judgement&& judgement) {
    if (!as_warnings_) return judgement();
    try {
      judgement();
    } catch (const std::runtime_error& refusal) {
      keep(refusal.what());
    }
  }

  /// What was refused, as warnings.
  const std::vector<std::string>& set_aside() const { return set_aside_; }

 private:
  void keep(std::string message);

  bool as_warnings_;
  std::vector<std::string> set_aside_;
};

/// The place that a refusal names, as "near (x, y)", in the frame of the points; none where it names none.
std::optional<Eigen::Vector2d> place_named(std::string_view refusal);

}  // namespace florvane
