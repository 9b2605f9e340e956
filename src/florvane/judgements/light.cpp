// The light about the markers: that it is theirs and a smooth background's, with the camera's noise.

#include "florvane/judgements/light.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "florvane/utils/nearby_medians.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane {
namespace {

/// Light that varies over a pixel or two beside a marker, as a cell's fine texture or vesicles, drags its fit unseen.
/// The median, over the markers within two spacings, of how much more the background around each varies than the
/// noise explains, beyond which such light is named: set by clean images and glows against finer light
/// (docs/validation.md, "Light of the cell").
constexpr double largest_unexplained_light = 2.5;
constexpr double reach_in_spacings = 2;
constexpr int fewest_judged = 10;
/// How far from a speck, in spacings, a marker's window reaches its light.
constexpr double speck_reach_in_spacings = 1;

/// Whether a marker was left out for light beside its own.
bool is_speck(Verdict verdict) { return verdict == Verdict::speck || verdict == Verdict::dragged; }

}  // namespace

std::string unexplained_light_near(const Mesh& mesh, const LightAroundMarkers& light, const Eigen::RowVector2d& place,
                                   double spacing) {
  if (light.ratios.size() != mesh.detected.rows() || !(spacing > 0)) return "";
  PlaceGrid specks(speck_reach_in_spacings * spacing);
  for (Eigen::Index vertex = 0; vertex < std::ssize(mesh.verdicts); ++vertex)
    if (is_speck(mesh.verdicts[vertex])) specks.add(mesh.detected.row(vertex).head<2>());
  NearbyMedians field(reach_in_spacings * spacing, fewest_judged);
  for (Eigen::Index k = 0; k < light.ratios.size(); ++k) {
    if (!std::isfinite(light.ratios[k])) continue;
    bool beside = false;
    specks.within_reach(mesh.detected.row(k).head<2>(), [&](int) { beside = true; });
    if (!beside) field.add(mesh.detected.row(k).head<2>(), light.ratios[k]);
  }
  const double ratio = field.near(place);
  if (!(ratio > largest_unexplained_light)) return "";
  return fmt::format(
      ", as light that no marker explains does: the light around them varies {:.1f} times as much as the camera's "
      "noise explains, as a cell's fine texture or vesicles in the markers' channel make it",
      ratio);
}

}  // namespace florvane
