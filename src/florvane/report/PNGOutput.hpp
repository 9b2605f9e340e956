#pragma once

#include <Eigen/Core>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/utils/files.hpp"

namespace florvane {

/// The SVG report of a results folder. Each drawing step appends what the state holds at that moment. The drawing of a
/// large bright image is longer than memory could hold, so it goes to a temporary file as it grows. The picture and the
/// markers both appear upside down relative to the image file.
class PNGOutput {
 public:
  /// The size of an image pixel in the report of a results folder.
  static constexpr double report_scale = 2;

  /// `scale` is the size of an image pixel in the drawing.
  explicit PNGOutput(double scale, const State& state = *State::state()) : state_(state), scale_(scale) {}

  /// Comes first. The size is that of the image, in pixels.
  void init(const std::string& path, int width, int height);
  void draw_image();
  /// A yellow dot on every point that detection found.
  void draw_detection();
  /// The lattice, with made-up and dropped points and unchecked regions in red, and their counts below the picture.
  void draw_untangle();
  /// The refusals set aside as warnings: each numbered in an orange ring at the place that it names, and its words
  /// below the picture; then the slab's notice, if it has one.
  void draw_warnings();
  /// Writes the file. Throws std::runtime_error, which names it, if that fails.
  void save() {
    finish();
    commit();
  }
  /// The two halves of `save`: the whole drawing to its temporary file, then that in place of the earlier file. Only a
  /// drawing that `finish` has written whole can be committed.
  void finish();
  void commit();

 private:
  Eigen::Vector2i to_drawing(const Eigen::MatrixXd& positions, Eigen::Index row) const;
  void draw_dots(const Eigen::MatrixXd& positions, std::string_view colour);
  void draw_triangle(int triangle, std::string_view style);
  int draw_regions();
  /// The lines of the warnings' words, as wide as the picture, each beginning with its number, then the notice's.
  std::vector<std::string> warning_lines() const;
  /// The height that they take below the picture's captions, in the drawing's pixels.
  double warnings_height() const;
  void draw_caption(double below_picture, std::string_view label, bool alarming);
  /// Moves the text drawn so far to the file, once there is enough of it or `always`. Keeps an error for `save`.
  void spill(bool always = false);

  const State& state_;
  double scale_;
  std::string text_;
  std::unique_ptr<FileWriter> file_;
  std::string error_;
  bool is_finished_ = false;  ///< Whether `finish` has written the whole drawing since `init`.
  std::string path_;
  int width_ = 0;
  int height_ = 0;
};

/// The report beside the scene of a results folder.
std::string report_path(const std::string& folder);

/// Begins the report of what `state` holds at once, as a run draws it phase by phase: its picture, its markers, and
/// its lattice if it has one. `finish` and `commit` write it.
void draw_whole_report(PNGOutput& report, const std::string& path, const State& state);

}  // namespace florvane
