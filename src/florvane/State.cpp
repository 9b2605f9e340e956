/*
 * Carries the state from an image file to detected markers and the loose hull around them. Loading
 * puts a new picture in place and empties the mesh; detection then judges the picture, finds the
 * markers, may replace the picture by a calibrated one and fills the mesh. The hull is a separate
 * call, made from the moved positions. Whatever was derived from older points is cleared whenever
 * the picture or the points change, so hull, regions and volume result don't outlive them.
 */
#include "florvane/State.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "florvane/detection/bright_patches.hpp"
#include "florvane/detection/line_offsets.hpp"
#include "florvane/detection/point_source_detection.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/image/read_image.hpp"
#include "florvane/judgements/picture.hpp"
#include "florvane/planar/hulls.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/timed.hpp"

namespace florvane {
State* State::state() {
  static State instance;
  return &instance;
}

namespace {

/// What was taken out of the picture, for the log of the run.
std::string offsets_taken_out(const LineOffsets& offsets, const Eigen::VectorXd& amplitudes) {
  // The scale for the percentages below: with a median amplitude of 0.2, offsets of 0.003 root
  // mean square are reported as 1.5 %.
  const double height = median(std::vector<double>(amplitudes.data(), amplitudes.data() + amplitudes.size()));
  std::string lines;
  for (const auto& [name, set] : {std::pair("columns", &offsets.columns), std::pair("rows", &offsets.rows)}) {
    if (!set->any()) continue;
    // The mean runs over all entries of the set, so lines with an offset of 0 lower it.
    const double rms = std::sqrt(set->squaredNorm() / static_cast<double>(set->size()));
    lines += fmt::format("{}its {} ({:.2g} % of the markers' height, root mean square)", lines.empty() ? "" : " and ",
                         name, 100 * rms / height);
  }
  return "The camera reads " + lines + " with offsets of their own: taken out of the picture before the fits";
}

}  // namespace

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
  // Nothing but `last_error` has been touched up to here, which is what lets a failed read keep
  // the old scene.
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
  // A camera that reads its columns or rows with offsets of their own drags the fits across them: taken out of the
  // picture, as its calibration would, the markers are found and fitted again. The picture is kept so.
  judge_detection(detection, image, sigma, refusals);
  // Worked on as a copy, so that an exception up to the assignment below leaves `image` as it was.
  Eigen::MatrixXd calibrated = image;
  const LineOffsets offsets = take_out_line_offsets(calibrated, detection, sigma, otsu_multiplier);
  if (offsets.any()) std::cout << offsets_taken_out(offsets, detection.statistics.A) << std::endl;
  image = std::move(calibrated);
  clear_derived();
  Eigen::MatrixXd positions = Eigen::MatrixXd::Zero(detection.positions.rows(), 3);
  positions.leftCols(2) = detection.positions;
  mesh.detect_vertices(positions, detection.statistics, detection.flaws);
  keep_warnings("detection", refusals.set_aside());
  // Must follow the assignment of `image`, because light is kept under a key of the picture and
  // `sigma`.
  if (detection.light.ratios.size() == detection.positions.rows())
    keep_light(detection.positions, detection.statistics.A, detection.statistics.C, std::move(detection.light));
}

void State::compute_hull() {
  // Too few points leave `boundary` and the hull as they stand.
  if (mesh.moved.rows() < 3) return;
  mesh.boundary = loose_convex_hull(mesh.moved, Mesh::hull_factor);
  hull_polygon = mesh.moved(mesh.boundary, Eigen::all);
  triangulate_polygon(hull_polygon, hull_vertices, hull_faces);
}

void State::reset_state() {
  mesh.reset();
  // Has to precede `compute_hull`, whose result it would otherwise wipe.
  clear_derived();
  // An empty list drops the lattice's and the analysis's warnings but keeps detection's.
  keep_warnings("lattice", {});
  compute_hull();
}

// `mesh.boundary`, the warnings and the phase stay; callers deal with those.
void State::clear_derived() {
  hull_polygon.resize(0, 0);
  hull_vertices.resize(0, 0);
  hull_faces.resize(0, 0);
  regions.clear();
  analysis.clear();
}

}  // namespace florvane
