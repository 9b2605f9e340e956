// The check that the light around the markers is theirs and a smooth background's, with the camera's noise.

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/detection/unexplained_light.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/nearby_medians.hpp"

namespace florvane {
namespace {

/// Light that varies over a pixel or two beside a marker, as a fine texture of a cell's glow or its vesicles, drags
/// its fit by an amount of its own, which neither its error bars nor its neighbours show. Judged by the median over
/// the markers within two spacings (at least ten), on images with known answers: the background around the markers
/// varied 1.14 to 1.35 times as much as the noise explains on 44 clean images of every kind, 8 and 16 bits, also with a
/// camera's defective lines, a fibre or a pull of a whole spacing, and 1.29 to 2.01 times under 30 smooth glows up to
/// as bright as the markers, glows with a gradient, vignetting, a camera's offset and read noise, and glows textured
/// at 8 px. Of 78 images with finer light (textures at 1 to 4 px, streaky or band-passed textures, vesicles, discs
/// and rings), 50 of the 52 that put the traction error more than 1.25 times off reached 2.68 to 23; a vesicle-strewn
/// glow 1.26 times off reached 2.46, and a streaky texture at the noise of a dim image 1.70, 2.3 times off. 10 of the
/// other 26, 1.08 to 1.25 times off, reached above the bound too.
constexpr double largest_unexplained_light = 2.5;
constexpr double reach_in_spacings = 2;
constexpr int fewest_judged = 10;

}  // namespace

void State::require_explained_light() const {
  if (image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) return;
  const Eigen::VectorXd ratios = unexplained_light(image, mesh.detected, mesh.params.A, mesh.params.C, sigma);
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
  throw std::runtime_error(fmt::format(
      "The light around the markers near ({:.0f}, {:.0f}) varies {:.1f} times as much as the camera's noise explains, "
      "judged by the markers on the darker ground of the image: light that varies over a pixel or two, as a fine "
      "texture or vesicles of a cell that shines in the markers' channel, lies under them and drags each one's fit by "
      "its own amount, so that the forces there would come out wrong. Image the markers in a channel that the cell's "
      "light does not reach, or with a label of the cell that does not bleed into theirs",
      mesh.detected(worst_vertex, 0), mesh.detected(worst_vertex, 1), worst));
}

}  // namespace florvane
