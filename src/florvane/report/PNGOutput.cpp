/*
 * Draws the state as an SVG file: the image as grey squares, then the markers, the lattice, the
 * captions and the warnings. The steps append markup to one text buffer, which is moved to a
 * temporary file whenever it has grown large. A failed write is remembered rather than thrown, so
 * drawing runs on and finish() reports it. The order is init(), the drawing steps, finish(),
 * commit(). The height is fixed in init() from the warnings and the notice, so these must be in
 * the state by then and stay unchanged until they are drawn.
 */
#include "florvane/report/PNGOutput.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "florvane/judgements/refusals.hpp"
#include "florvane/planar/laplace_energy.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/files.hpp"

namespace florvane {
namespace {

// The lowest caption has its baseline 165 below the picture, so this leaves room under it before
// the first warning line.
constexpr double caption_height = 200;
/// Of the words of a warning below the picture, in the drawing's pixels.
constexpr double warning_font = 16;
constexpr double warning_line = 22;
constexpr double warning_ring = 1.5;  ///< The radius of a warning's ring, in lattice spacings.
const char* const warning_colour = "rgb(255,140,0)";

/// `text` as SVG holds it between tags or in an attribute.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Each character is looked at once, so the ampersand of an inserted entity is not escaped
    // again. Apostrophes pass unchanged, so an attribute that holds the result needs double
    // quotes.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

/// `text` broken at spaces into lines of at most `width` characters, but for a longer word.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    // The 1 counts the joining space. At a width of 10, "made up" and "points" would need 7 + 1 +
    // 6 = 14, so "points" starts a new line. A word too long for the width stays whole on its own
    // line.
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
    start = end + 1;
  }
  return lines;
}
/// Darker pixels are left to the black background, which keeps the file small.
constexpr int darkest_grey = 50;

/// Appends one line.
template <class... Args>
void put(std::string& text, fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
  text.append(line.data(), line.size()) += '\n';
}

// The clamp comes first because converting a double beyond the range of int is undefined.
// Fractions are cut towards zero.
int truncated(double value) { return static_cast<int>(std::clamp(value, -1e9, 1e9)); }

}  // namespace

std::string report_path(const std::string& folder) { return folder + "/all.svg"; }

void draw_whole_report(PNGOutput& report, const std::string& path, const State& state) {
  // The first index of the image is x, so its rows give the width and its columns the height.
  report.init(path, static_cast<int>(state.image.rows()), static_cast<int>(state.image.cols()));
  report.draw_image();
  report.draw_detection();
  if (state.phase_enumeration >= 2 && state.mesh.triangles.size() > 0) report.draw_untangle();
  report.draw_warnings();
}

void PNGOutput::init(const std::string& path, int width, int height) {
  text_.clear();
  file_.reset();
  error_.clear();
  is_finished_ = false;
  path_ = path;
  // These are set before the header is written, because warnings_height() wraps the words to
  // width_.
  width_ = width;
  height_ = height;
  put(text_, R"(<?xml version="1.0" standalone="no"?>)");
  put(text_, R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)");
  // A 512 by 512 image at scale 2 with one warning line is 1024 wide and 1024 + 200 + 44 = 1268
  // high.
  put(text_,
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
      R"(width="{:g}" height="{:g}" x="0" y="0">)",
      width * scale_, height * scale_ + caption_height + warnings_height());
}

void PNGOutput::draw_image() {
  const Eigen::MatrixXd& image = state_.image;
  put(text_, R"svg(<rect x="0" y="0" width="{:g}" height="{:g}" fill="rgb(0,0,0)" stroke="none"/>)svg",
      static_cast<double>(image.rows()) * scale_, static_cast<double>(image.cols()) * scale_);

  const std::string size = fmt::format(R"(width="{0:g}" height="{0:g}")", scale_);
  for (int x = 0; x < image.rows(); ++x) {
    for (int y = 0; y < image.cols(); ++y) {
      const int grey = truncated(image(x, y) * 255);
      // A value of 0.19 gives 48 and is skipped; 0.2 gives 51 and is drawn.
      if (grey < darkest_grey) continue;
      put(text_, R"svg(<rect x="{0}" y="{1}" {2} fill="rgb({3},{3},{3})" stroke="none"/>)svg", truncated(x * scale_),
          truncated((image.cols() - 1 - y) * scale_), size, grey);
    }
    // Checking after each x keeps the buffer to the spill size plus one strip of pixels.
    spill();
  }
}

void PNGOutput::draw_detection() {
  // What detection found: the points that untangling later made up are none of it, those that it dropped are.
  const Mesh& mesh = state_.mesh;
  std::vector<bool> made_up(mesh.detected.rows());
  for (const int vertex : mesh.made_up_vertices()) made_up[vertex] = true;
  std::vector<int> found;
  for (int vertex = 0; vertex < mesh.detected.rows(); ++vertex)
    if (!made_up[vertex]) found.push_back(vertex);
  const auto yellow = "rgba(255,255,0,153)";
  draw_dots(mesh.detected(found, Eigen::all), yellow);
  draw_dots(mesh.deleted_by_untangler, yellow);
  spill();
}

void PNGOutput::draw_untangle() {
  const Mesh& mesh = state_.mesh;
  for (int triangle = 0; triangle < mesh.triangles.rows(); ++triangle)
    draw_triangle(triangle, R"svg(fill="none" stroke="rgb(255,255,255)")svg");
  draw_dots(mesh.detected(mesh.made_up_vertices(), Eigen::all), "rgb(255,0,0)");
  draw_dots(mesh.deleted_by_untangler, "rgb(255,0,0)");
  // The regions are drawn before the captions because this call also counts them.
  const int bad_regions = draw_regions();

  const auto draw_count = [&](double below_picture, std::string_view name, Eigen::Index count) {
    draw_caption(below_picture, fmt::format("{}: {}", name, count), count > 0);
  };
  draw_count(25, "Added vertices", mesh.made_up_vertices().size());
  draw_count(55, "Deleted vertices", mesh.deleted_by_untangler.rows());
  draw_count(95, "Bad regions", bad_regions);

  const Eigen::VectorXd energy = laplace_energy(mesh.detected, mesh.triangles);
  // An empty vector has no largest or smallest entry, and Eigen does not allow asking for one, so
  // 0 is shown instead.
  draw_caption(135, fmt::format("Max energy: {:f}", energy.size() > 0 ? energy.maxCoeff() : 0), false);
  draw_caption(165, fmt::format("Min energy: {:f}", energy.size() > 0 ? energy.minCoeff() : 0), false);
  spill();
}

double PNGOutput::warnings_height() const {
  const std::size_t lines = warning_lines().size();
  // The extra line is a margin: two lines take 66, with the last baseline at 44.
  return lines == 0 ? 0 : static_cast<double>(lines + 1) * warning_line;
}

// A drawing 1024 wide allows 1024 / (0.55 * 16), thus 116 characters a line. The floor of 40 keeps
// text on tiny images readable, though it may then run past the picture. The numbers count from 1,
// as those beside the rings do.
std::vector<std::string> PNGOutput::warning_lines() const {
  // Helvetica's letters are about half as wide as they are high.
  const auto width = static_cast<std::size_t>(std::max(40.0, width_ * scale_ / (0.55 * warning_font)));
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < state_.warnings.size(); ++k)
    for (std::string& line : wrapped(fmt::format("Warning {}: {}", k + 1, state_.warnings[k].message), width))
      lines.push_back(std::move(line));
  if (!state_.analysis.notice.empty())
    for (std::string& line : wrapped("Caution: " + state_.analysis.notice, width)) lines.push_back(std::move(line));
  return lines;
}

void PNGOutput::draw_warnings() {
  const Mesh& mesh = state_.mesh;
  const double spacing = mesh.triangles.size() > 0 ? median_edge_length(mesh.points, mesh.triangles) : 0;
  // A spacing of 12 at scale 2 gives a radius of 1.5 * 12 * 2 = 36. Without a lattice the ring has
  // a radius of 15 image pixels.
  const double radius = (spacing > 0 ? warning_ring * spacing : 15) * scale_;
  for (std::size_t k = 0; k < state_.warnings.size(); ++k) {
    const std::optional<Eigen::Vector2d> place = place_named(state_.warnings[k].message);
    // A warning that names no place gets no ring but keeps its number, so the rings may skip
    // numbers while still matching the words below.
    if (!place) continue;
    const Eigen::Vector2i centre = to_drawing(place->transpose(), 0);
    put(text_, R"(<circle cx="{}" cy="{}" r="{:g}" fill="none" stroke="{}" stroke-width="3"/>)", centre.x(), centre.y(),
        radius, warning_colour);
    // The offset of 0.75 radii both ways puts the number 1.06 radii from the centre, just outside
    // the ring at the upper right.
    put(text_,
        R"svg(<text x="{:g}" y="{:g}" font-family="Helvetica" font-size="24" fill="{}" stroke="none">{}</text>)svg",
        centre.x() + radius * 0.75, centre.y() - radius * 0.75, warning_colour, k + 1);
  }
  const std::vector<std::string> lines = warning_lines();
  for (std::size_t line = 0; line < lines.size(); ++line)
    put(text_,
        R"svg(<text x="0" y="{:g}" font-family="Helvetica" font-size="{:g}" fill="{}" stroke="none">{}</text>)svg",
        height_ * scale_ + caption_height + static_cast<double>(line + 1) * warning_line, warning_font, warning_colour,
        escaped(lines[line]));
  spill();
}

void PNGOutput::finish() {
  put(text_, "</svg>\n");
  // Forcing the spill also opens the file if the drawing was too short to have reached it before.
  spill(true);
  // After an error there is no writer, so this must come before file_ is used.
  if (!error_.empty()) throw std::runtime_error(error_);
  file_->finish();
  is_finished_ = true;
}

void PNGOutput::commit() {
  // Else the drawing would lack its end, or there would be no file to rename at all.
  if (!is_finished_)
    throw std::runtime_error(!error_.empty() ? error_ : "Cannot write " + path_ + ": the drawing is not finished");
  file_->commit();
  // Letting go of the writer and the flag makes a second commit() throw until another drawing has
  // been finished.
  file_.reset();
  is_finished_ = false;
}

void PNGOutput::spill(bool always) {
  constexpr std::size_t spill_size = 1 << 22;
  if (text_.size() < spill_size && !always) return;
  try {
    // The file is opened at the first spill. Once an error is kept, it is neither opened nor
    // written again.
    if (!file_ && error_.empty()) file_ = std::make_unique<FileWriter>(path_);
    if (error_.empty()) file_->write(text_);
  } catch (const std::runtime_error& error) {
    error_ = error.what();
    file_.reset();
  }
  // The text is dropped after an error too, so the remaining steps cannot fill the memory.
  text_.clear();
}

// The drawing shows the picture as its file does, first row at the top. The point (c + 1, r + 1) is the centre of the
// pixel in column c and file row r, which the drawing spans from (c, r) to (c + 1, r + 1) times the scale.
Eigen::Vector2i PNGOutput::to_drawing(const Eigen::MatrixXd& positions, Eigen::Index row) const {
  // At scale 2 the point (1, 1) lands on (1, 1), the middle of the first pixel's square from 0 to
  // 2.
  return {truncated((positions(row, 0) - 0.5) * scale_), truncated((positions(row, 1) - 0.5) * scale_)};
}

void PNGOutput::draw_dots(const Eigen::MatrixXd& positions, std::string_view colour) {
  // Dots shrink as the image grows: at scale 2 a longer side of 250 gives a radius of 4, and one
  // of 1000 gives 1. The 1 in the inner maximum prevents division by zero.
  const int radius = std::max(1, truncated(scale_ * 500 / std::max({width_, height_, 1})));
  for (Eigen::Index row = 0; row < positions.rows(); ++row) {
    const Eigen::Vector2i centre = to_drawing(positions, row);
    put(text_, R"(<circle cx="{}" cy="{}" r="{}" fill="{}" stroke="none"/>)", centre.x(), centre.y(), radius, colour);
  }
}

void PNGOutput::draw_triangle(int triangle, std::string_view style) {
  const auto corner = [&](int k) {
    // The corners are the detected positions, so the lattice meets the dots and not the rest
    // positions.
    const Eigen::Vector2i point = to_drawing(state_.mesh.detected, state_.mesh.triangles(triangle, k));
    return fmt::format("{}, {}", point.x(), point.y());
  };
  put(text_, R"(<polygon {} points="{} {} {}"/>)", style, corner(0), corner(1), corner(2));
}

int PNGOutput::draw_regions() {
  int drawn = 0;
  for (const Region& region : state_.regions) {
    // Regions with any other status are neither filled nor counted in the caption.
    if (region.status != Region::not_checked) continue;
    for (const int triangle : region.region_triangles)
      draw_triangle(triangle, R"svg(stroke="none" fill="rgba(255, 0, 0, 153)")svg");
    ++drawn;
  }
  return drawn;
}

void PNGOutput::draw_caption(double below_picture, std::string_view label, bool alarming) {
  // The label enters the markup unescaped, so it must not contain characters that SVG reserves.
  put(text_,
      R"svg(<text x="0" y="{:g}" font-family="Helvetica" font-size="20" fill="rgb({}, 0, 0)" stroke="none">{}</text>)svg",
      height_ * scale_ + below_picture, alarming ? 255 : 0, label);
}

}  // namespace florvane
