#include "florvane/State.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "florvane/detection/bright_patches.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/image/read_image.hpp"
#include "florvane/judgements/picture.hpp"
#include "florvane/planar/hulls.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "florvane/utils/timed.hpp"

namespace florvane {
State* State::state() {
  static State instance;
  return &instance;
}

bool State::load_image(const std::string& path) {
  std::string reason;
  Eigen::MatrixXd read;
  if (!read_image(path, read, reason)) {
    // The TIFF library names the file in its reasons, which the message has named already.
    if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
    last_error = "Cannot read the image " + path + (reason.empty() ? "" : ": " + reason);
    if (!is_image_name(path)) last_error += ": the images read are PNG and TIFF files, named .png, .tif or .tiff";
    return false;
  }
  image = std::move(read);
  phase_enumeration = 1;
  mesh.clear();
  clear_derived();
  warnings.clear();
  return true;
}

void State::detect_vertices() {
  Refusals refusals(refusals_as_warnings);
  judge_picture(image, sigma, refusals);
  Detection detection;
  static constexpr Step detecting{"a library failed while detecting the markers",
                                  R"(a slightly different "sigma" or "otsu_multiplier")"};
  const StepUnderWay step(detecting);
  timed("Detection", [&] { detection = point_source_detection(image, sigma, otsu_multiplier); });
  judge_detection(detection, image, sigma, refusals);
  clear_derived();
  Eigen::MatrixXd positions = Eigen::MatrixXd::Zero(detection.positions.rows(), 3);
  positions.leftCols(2) = detection.positions;
  mesh.detect_vertices(positions, detection.statistics, detection.flaws);
  keep_warnings("detection", refusals.set_aside());
  if (detection.light.ratios.size() == detection.positions.rows())
    keep_light(detection.positions, detection.statistics.A, detection.statistics.C, std::move(detection.light));
}

void State::compute_hull() {
  if (mesh.moved.rows() < 3) return;
  mesh.boundary = loose_convex_hull(mesh.moved, Mesh::hull_factor);
  hull_polygon = mesh.moved(mesh.boundary, Eigen::all);
  triangulate_polygon(hull_polygon, hull_vertices, hull_faces);
}

void State::reset_state() {
  mesh.reset();
  clear_derived();
  keep_warnings("lattice", {});
  compute_hull();
}

void State::clear_derived() {
  hull_polygon.resize(0, 0);
  hull_vertices.resize(0, 0);
  hull_faces.resize(0, 0);
  regions.clear();
  analysis.clear();
}

}  // namespace florvane
