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
#include "florvane/planar/hulls.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/planar/triangulation.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "florvane/utils/timed.hpp"

namespace florvane {
namespace {

/// With a sigma wider than this share of the spacing, neighbouring markers blur into each other and detection loses
/// and misplaces some. On the small phantom (spacing 10 px) a sigma of 1.9 gives the traction error of 1.5, but 2.0 up
/// to 2.5 times that, 2.1 up to 50 times, and 2.2 loses nine markers in ten; at a spacing of 14 px, 2.6 still holds
/// and 2.8 gives 4 times the error. Markers wider than sigma are found as well: up to 2.4 px at 10 px apart, with
/// sigma 1.5.
constexpr double fewest_sigmas_apart = 6;

/// The median distance from each point to its nearest, which is a Delaunay neighbour; 0 without a triangle.
double median_nearest_distance(const Eigen::MatrixXd& positions) {
  std::vector<double> nearest(positions.rows(), std::numeric_limits<double>::infinity());
  const Eigen::MatrixXi triangles = delaunay_triangulation(positions);
  for (const auto& corners : triangles.rowwise()) {
    for (int k = 0; k < 3; ++k) {
      const int a = corners(k), b = corners((k + 1) % 3);
      const double length = (positions.row(a) - positions.row(b)).norm();
      nearest[a] = std::min(nearest[a], length);
      nearest[b] = std::min(nearest[b], length);
    }
  }
  std::erase(nearest, std::numeric_limits<double>::infinity());
  return median(std::move(nearest));
}

void require_sigma_for_spacing(const Detection& detection, double sigma) {
  const double spacing = median_nearest_distance(detection.positions);
  if (spacing == 0 || spacing >= fewest_sigmas_apart * sigma) return;
  throw std::runtime_error(fmt::format(
      R"(The points found lie {:.3g} pixels apart (the median distance from each to its nearest), less than {:g} )"
      R"(times "sigma" {:g}. So wide a "sigma" blurs neighbouring markers into each other, and loses or misplaces )"
      R"(some: set "sigma" to at most {:.2f}, as markers wider than it are found as well. Or the points are not the )"
      R"(markers: those must be bright dots on a dark background)",
      spacing, fewest_sigmas_apart, sigma, std::floor(100 * spacing / fewest_sigmas_apart) / 100));
}

/// Markers are bright dots on a darker background, which most pixels show, so that the median grey lies near the
/// darkest; in a picture of dark dots on a bright background it lies near the brightest. Judged by how far the median
/// lies above the darkest thousandth of the pixels over how far below the brightest: see the validation page, "Dark
/// dots on a bright background".
constexpr double most_background_height = 3;

void require_bright_markers(const Eigen::MatrixXd& image) {
  if (image.size() == 0) return;
  // The flat tops of overexposed markers hold the brightest grey and, where they cover much of the picture, raise the
  // median towards it: the pixels that the camera clipped take no part.
  const double clipped = clipped_grey(image);
  const Eigen::Index stride = std::max<Eigen::Index>(1, image.size() / (1 << 16));
  std::vector<double> sample;
  for (Eigen::Index k = 0; k < image.size(); k += stride)
    if (image.reshaped()[k] < clipped) sample.push_back(image.reshaped()[k]);
  if (sample.empty()) return;
  const auto at = [&](double share) {
    const auto place = sample.begin() + static_cast<std::ptrdiff_t>(share * static_cast<double>(sample.size() - 1));
    std::nth_element(sample.begin(), place, sample.end());
    return *place;
  };
  const double darkest = at(0.001), middle = at(0.5), brightest = at(0.999);
  if (!(middle - darkest > most_background_height * (brightest - middle))) return;
  throw std::runtime_error(fmt::format(
      "The image shows dark dots on a bright background: its median grey lies {:.1f} times as far above its darkest "
      "thousandth of the pixels as below its brightest, where bright markers on a dark background leave most pixels "
      "near the darkest. The markers must be bright dots on a dark background: invert the image",
      (middle - darkest) / std::max(brightest - middle, std::numeric_limits<double>::min())));
}

/// Where more than this share of the pixels lie at the grey at which the camera clipped the picture, the background
/// between the markers reaches it and their flat tops join: see the validation page, "Saturated markers".
constexpr double most_clipped_share = 0.5;

/// Where the background between the markers lies so near the clipped grey that its noise reaches it, pixels alone or
/// in pairs lie at that grey beside the flat tops: more than this share of as many as the tops, where the markers'
/// tops number at least `fewest_clipped_tops`, and the markers' fits come out wrong: see the validation page,
/// "Saturated markers".
constexpr double most_clipped_specks = 0.12;
constexpr Eigen::Index fewest_clipped_tops = 100;
constexpr int largest_clipped_speck = 2;

void require_unclipped_background(const Eigen::MatrixXd& image) {
  const double clipped = clipped_grey(image);
  if (!std::isfinite(clipped)) return;
  const PixelMask at_top = image.array() >= clipped;
  const double share = static_cast<double>(at_top.count()) / static_cast<double>(image.size());
  if (share <= most_clipped_share) {
    const Eigen::MatrixXi labels = label_patches(at_top);
    std::vector<int> sizes(static_cast<std::size_t>(labels.maxCoeff()) + 1, 0);
    for (const int label : labels.reshaped())
      if (label > 0) ++sizes[label];
    const auto specks =
        std::ranges::count_if(sizes, [](int size) { return size > 0 && size <= largest_clipped_speck; });
    const auto tops = std::ranges::count_if(sizes, [](int size) { return size > largest_clipped_speck; });
    if (tops < fewest_clipped_tops || !(static_cast<double>(specks) > most_clipped_specks * static_cast<double>(tops)))
      return;
    throw std::runtime_error(fmt::format(
        "{} pixels alone or in pairs lie at the image's brightest grey, where the camera clipped them, beside {} flat "
        "tops of markers: the markers are saturated so far that the background between them lies near the camera's "
        "full scale, and its noise reaches it, so that their flat tops cannot be told from it and their positions come "
        "out wrong. Image the markers with a shorter exposure or a lower gain, so that their peaks stay below the "
        "camera's full scale",
        specks, tops));
  }
  throw std::runtime_error(fmt::format(
      "{:.0f} % of the pixels lie at the image's brightest grey, where the camera clipped them: the markers are "
      "saturated so far that their flat tops join and the background between them reaches the camera's full scale, "
      "so that they cannot be told apart. Image the markers with a shorter exposure or a lower gain, so that their "
      "peaks stay below the camera's full scale",
      100 * share));
}

/// A patch of light that lies further above the background around it than this many markers' heights drowns the
/// markers under it in its noise, and the markers at its edge are dragged; a cell's glow as bright as the markers lies
/// one height above it: see the validation page, "Bright blotches".
constexpr double most_patch_height = 1.5;

void require_no_bright_patch(const Eigen::MatrixXd& image, double sigma) {
  const std::optional<BrightPatch> patch = brightest_patch(image, sigma);
  if (!patch) return;
  // Where the patch reaches the camera's full scale between the markers, it hides them, however far above the
  // background around it that lies.
  const bool clipped = patch->background >= clipped_grey(image);
  if (!clipped && !(patch->height > most_patch_height)) return;
  const std::string how =
      clipped
          ? std::string("whose light reaches the camera's full scale between the markers under it")
          : fmt::format("whose background lies {:.3g} times the markers' height above that around it, more than {:g}",
                        patch->height, most_patch_height);
  throw std::runtime_error(fmt::format(
      "The image holds a patch of light near ({:.0f}, {:.0f}), about {:.0f} px across, {}: a light so bright, as dirt "
      "out of focus, a reflection or a cell that shines in the markers' channel lays over the gel, drowns the markers "
      "under it in its noise or hides them, and the gap that it leaves and the markers that it drags would put the "
      "forces there wrong. Clean the optics and the gel, or image a part of the gel without it",
      patch->place.x(), patch->place.y(), patch->extent(), how));
}

}  // namespace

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
  return true;
}

void State::detect_vertices() {
  require_unclipped_background(image);
  require_bright_markers(image);
  require_no_bright_patch(image, sigma);
  Detection detection;
  static constexpr Step detecting{"a library failed while detecting the markers",
                                  R"(a slightly different "sigma" or "otsu_multiplier")"};
  const StepUnderWay step(detecting);
  timed("Detection", [&] { detection = point_source_detection(image, sigma, otsu_multiplier); });
  require_sigma_for_spacing(detection, sigma);
  clear_derived();
  Eigen::MatrixXd positions = Eigen::MatrixXd::Zero(detection.positions.rows(), 3);
  positions.leftCols(2) = detection.positions;
  mesh.detect_vertices(positions, detection.statistics, detection.flaws);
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
