// The check that the light around the markers is theirs and a smooth ground's, with the camera's noise.

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/detection/unexplained_light.hpp"
#include "florvane/planar/measures.hpp"

namespace florvane {
namespace {

/// Light that varies over a pixel or two beside a marker, as a fine texture of a cell's glow or its vesicles, drags
/// its fit by an amount of its own, which neither its error bars nor its neighbours show. Judged by the median over
/// the markers within two spacings (at least ten), on images with known answers: the ground around the markers varied
/// 1.14 to 1.35 times as much as the noise explains on 44 clean images of every kind, 8 and 16 bits, also with a
/// camera's defective lines, a fibre or a pull of a whole spacing, and 1.29 to 2.01 times under 30 smooth glows up to
/// as bright as the markers, glows with a gradient, vignetting, a camera's offset and read noise, and glows textured
/// at 8 px. Of 78 images with finer light (textures at 1 to 4 px, streaky or band-passed textures, vesicles, discs
/// and rings), 50 of the 52 that put the traction error more than 1.25 times off reached 2.68 to 23; a vesicle-strewn
/// glow 1.26 times off reached 2.46, and a streaky texture at the noise of a dim image 1.70, 2.3 times off. 10 of the
/// other 26, 1.08 to 1.25 times off, reached above the bound too.
constexpr double largest_unexplained_light = 2.5;
constexpr double reach_in_spacings = 2;
constexpr int fewest_judged = 10;

/// The markers' ratios by the squares of `reach` pixels that hold them.
class RatioField {
 public:
  RatioField(const Eigen::MatrixXd& positions, const Eigen::VectorXd& ratios, double reach)
      : positions_(positions), ratios_(ratios), reach_(reach) {
    for (Eigen::Index k = 0; k < ratios.size(); ++k)
      if (std::isfinite(ratios[k])) squares_[square_of(positions.row(k))].push_back(k);
  }

  /// The median ratio of the judged markers within the reach of marker `k`; NaN if they are too few.
  double near(Eigen::Index k) const {
    const Eigen::RowVector2d centre = positions_.row(k).head<2>();
    const auto [column, row] = square_of(positions_.row(k));
    std::vector<double> found;
    for (long long c = column - 1; c <= column + 1; ++c) {
      for (long long r = row - 1; r <= row + 1; ++r) {
        const auto square = squares_.find({c, r});
        if (square == squares_.end()) continue;
        for (const Eigen::Index other : square->second)
          if ((positions_.row(other).head<2>() - centre).norm() <= reach_) found.push_back(ratios_[other]);
      }
    }
    return std::ssize(found) < fewest_judged ? std::nan("") : median(std::move(found));
  }

 private:
  std::pair<long long, long long> square_of(const Eigen::RowVectorXd& position) const {
    return {std::llround(std::floor(position.x() / reach_)), std::llround(std::floor(position.y() / reach_))};
  }

  const Eigen::MatrixXd& positions_;
  const Eigen::VectorXd& ratios_;
  double reach_;
  std::map<std::pair<long long, long long>, std::vector<Eigen::Index>> squares_;
};

}  // namespace

void State::require_explained_light() const {
  if (image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) return;
  const Eigen::VectorXd ratios = unexplained_light(image, mesh.detected, mesh.params.A, mesh.params.C, sigma);
  const RatioField field(mesh.detected, ratios, reach_in_spacings * spacing);
  double worst = 0;
  int worst_vertex = -1;
  for (const int vertex : mesh.measured_vertices()) {
    if (const double ratio = field.near(vertex); ratio > worst) worst = ratio, worst_vertex = vertex;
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
