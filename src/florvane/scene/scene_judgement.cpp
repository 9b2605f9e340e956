// The judgements of a scene against the image it is loaded with, each with its bounds.

#include "florvane/scene/scene_judgement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace florvane {

/// Detection can place a marker that the edge cuts a few pixels beyond it: by less than the picture's padding and the
/// shift allowed to a fit, together about 5 sigma.
void require_within(const State& state, const Eigen::MatrixXd& image) {
  const Mesh& mesh = state.mesh;
  if (image.size() == 0 || mesh.detected.rows() == 0) return;
  Eigen::MatrixXd positions(3 * mesh.detected.rows(), 2);
  positions << mesh.detected.leftCols<2>(), mesh.moved.leftCols<2>(), mesh.points.leftCols<2>();
  const Eigen::RowVector2d low = positions.colwise().minCoeff(), high = positions.colwise().maxCoeff();
  // The picture spans 0.5 to its size + 0.5, as the centre of the first pixel is 1.
  const Eigen::RowVector2d size(static_cast<double>(image.rows()), static_cast<double>(image.cols()));
  const double beyond = 5 * state.sigma + 2;
  if ((low.array() >= 0.5 - beyond).all() && (high.array() <= size.array() + 0.5 + beyond).all()) return;
  throw std::runtime_error(
      fmt::format("its markers lie from ({:.6g}, {:.6g}) to ({:.6g}, {:.6g}), as in an image of {:.6g} x {:.6g} pixels "
                  "or more, but the image is {} x {} pixels: the scene belongs to another image",
                  low.x(), low.y(), high.x(), high.y(), std::ceil(high.x() - 0.5), std::ceil(high.y() - 0.5),
                  image.rows(), image.cols()));
}

namespace {

/// How far the light of a marker lies from where its fit put it: the centre of the image's grey above the fit's
/// background, within 2 `sigma` of that centre, found again from it three times; NaN where that window leaves the
/// image or holds no such light. `position` is in the scene's frame; `image` as `read_image` lays it out.
double offset_from_light(const Eigen::MatrixXd& image, const Eigen::Vector2d& position, double background,
                         double sigma) {
  const Eigen::Index width = image.rows(), height = image.cols();
  const double reach = 2 * sigma;
  const auto radius = static_cast<Eigen::Index>(std::ceil(reach));
  const Eigen::Vector2d start = position.array() - 1;
  Eigen::Vector2d centre = start;
  for (int round = 0; round < 3; ++round) {
    const Eigen::Index column = std::lround(centre.x()), row = std::lround(centre.y());
    if (column - radius < 0 || row - radius < 0 || column + radius >= width || row + radius >= height)
      return std::nan("");
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    double weight = 0;
    for (Eigen::Index c = column - radius; c <= column + radius; ++c)
      for (Eigen::Index r = row - radius; r <= row + radius; ++r) {
        const Eigen::Vector2d pixel(static_cast<double>(c), static_cast<double>(r));
        const double light = image(c, height - 1 - r) - background;
        if (light > 0 && (pixel - centre).norm() <= reach) sum += light * pixel, weight += light;
      }
    if (!(weight > 0)) return std::nan("");
    centre = sum / weight;
  }
  return (centre - start).norm();
}

}  // namespace

/// The fitted markers of a scene of this image lie where its light is; those of another image's scene, where the cell
/// of that image pulled them, off it. See the validation page, "The scene of another image".
constexpr double farthest_from_light = 0.5;
constexpr double most_off_light_share = 0.01;
constexpr int most_off_light = 10;

void require_own_markers(const State& state, const Eigen::MatrixXd& image) {
  const Mesh& mesh = state.mesh;
  if (image.size() == 0 || mesh.params.size() != mesh.detected.rows() || !(state.sigma > 0)) return;
  int judged = 0, off = 0;
  for (int vertex = 0; vertex < mesh.params.size(); ++vertex) {
    if (!(mesh.params.A(vertex) > 0) || (vertex < std::ssize(mesh.verdicts) && !mesh.is_measured(vertex))) continue;
    const double offset =
        offset_from_light(image, mesh.detected.row(vertex).head<2>().transpose(), mesh.params.C(vertex), state.sigma);
    if (!std::isfinite(offset)) continue;
    ++judged;
    off += offset > farthest_from_light;
  }
  if (off <= std::max<double>(most_off_light, most_off_light_share * judged)) return;
  throw std::runtime_error(
      fmt::format("{} of its {} fitted markers lie more than {:g} pixels from the light of a marker in the image, "
                  "where the fits of that image put each within a tenth of a pixel: the scene belongs to another image",
                  off, judged, farthest_from_light));
}

}  // namespace florvane
