// The judgement of the light about the markers: that it is theirs and a smooth background's, with the camera's noise.

#include "florvane/judgements/light.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "florvane/detection/spot_maps.hpp"
#include "florvane/detection/unexplained_light.hpp"
#include "florvane/judgements/defects_near.hpp"
#include "florvane/judgements/optics.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/nearby_medians.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane {
namespace {

/// Light that varies over a pixel or two beside a marker, as a cell's fine texture or vesicles, drags its fit unseen.
/// The bound on the median, over the markers within two spacings, of how much more the background around each varies
/// than the noise explains: set by clean images and glows against finer light (docs/validation.md, "Light of the
/// cell").
constexpr double largest_unexplained_light = 2.5;
constexpr double reach_in_spacings = 2;
constexpr int fewest_judged = 10;

/// How far from a speck, in pixels, a marker's window reaches its light: the window and 3 `sigma` beyond.
double speck_reach(double sigma) { return window_radius(sigma) + 3 * sigma; }

/// Sets NaN, judging nothing, for the markers within `reach` of a marker judged a speck.
void leave_out_beside_specks(const Mesh& mesh, double reach, Eigen::VectorXd& ratios) {
  PlaceGrid specks(reach);
  for (Eigen::Index vertex = 0; vertex < std::ssize(mesh.verdicts); ++vertex)
    if (mesh.verdicts[vertex] == Verdict::speck) specks.add(mesh.detected.row(vertex).head<2>());
  for (Eigen::Index k = 0; k < ratios.size(); ++k) {
    bool beside = false;
    specks.within_reach(mesh.detected.row(k).head<2>(), [&](int) { beside = true; });
    if (beside) ratios[k] = std::nan("");
  }
}

/// Where the judged marker with the largest ratio within `reach` of `centre` lies; `centre` if none is so near.
Eigen::RowVector2d least_explained(const Eigen::MatrixXd& positions, const Eigen::VectorXd& ratios,
                                   const Eigen::RowVector2d& centre, double reach) {
  Eigen::RowVector2d place = centre;
  double most = -1;
  for (Eigen::Index k = 0; k < ratios.size(); ++k)
    if (std::isfinite(ratios[k]) && ratios[k] > most && (positions.row(k).head<2>() - centre).norm() <= reach)
      most = ratios[k], place = positions.row(k).head<2>();
  return place;
}

}  // namespace

void require_explained_light(const Mesh& mesh, const Eigen::MatrixXd& image, double sigma) {
  if (image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) return;
  const LightAroundMarkers light = unexplained_light(image, mesh.detected, mesh.params.A, mesh.params.C, sigma);
  // Markers out of focus leave light beyond `sigma` that their widths explain: they are named first.
  require_markers_in_focus(mesh, light.widths);
  Eigen::VectorXd ratios = light.ratios;
  // A speck beside a marker lights the pixels around them that neither fit explains, as it drags the marker's fit;
  // the speck judgement has left it out, and the markers around it are not judged.
  leave_out_beside_specks(mesh, speck_reach(sigma), ratios);
  // The median ratio of the judged markers around each place; NaN where they are too few, which judges nothing there.
  NearbyMedians field(reach_in_spacings * spacing, fewest_judged);
  for (Eigen::Index k = 0; k < ratios.size(); ++k)
    if (std::isfinite(ratios[k])) field.add(mesh.detected.row(k).head<2>(), ratios[k]);
  double worst = 0;
  int worst_vertex = -1;
  for (const int vertex : mesh.measured_vertices()) {
    if (const double ratio = field.near(mesh.detected.row(vertex).head<2>()); ratio > worst)
      worst = ratio, worst_vertex = vertex;
  }
  if (!(worst > largest_unexplained_light)) return;
  // The median is that of the markers around; the place named is where the light is least explained among them.
  const Eigen::RowVector2d place =
      least_explained(mesh.detected, ratios, mesh.detected.row(worst_vertex).head<2>(), reach_in_spacings * spacing);
  const std::string measured = fmt::format(
      "The light around the markers near ({:.0f}, {:.0f}) varies {:.1f} times as much as the camera's noise explains",
      place.x(), place.y(), worst);
  if (const std::vector<int> defects = defects_near(mesh, place, reach_in_spacings * spacing); !defects.empty())
    throw std::runtime_error(fmt::format(
        "{}, beside {} there, whose light drags the fits of the markers around it. Image a field where it lies away "
        "from the cell",
        measured, causes_of(mesh, defects)));
  throw std::runtime_error(fmt::format(
      "{}: light that no marker explains, as a cell's fine texture or vesicles in the markers' channel, drags each "
      "marker's fit there. Image the markers in a channel that the cell's light does not reach, or with a label of the "
      "cell that does not bleed into theirs",
      measured));
}

}  // namespace florvane
