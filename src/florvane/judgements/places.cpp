// The judgement of the markers' places, with its bounds below. The measurements that set them stand in
// docs/validation.md, "Places".

#include "florvane/judgements/places.hpp"

#include <fmt/format.h>

#include <Eigen/Cholesky>
#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "florvane/judgements/defects_near.hpp"
#include "florvane/judgements/light.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/nearby_medians.hpp"

namespace florvane {
namespace {

/// The median move of the markers within `region_reach` spacings of a place, in errors, beyond which light besides
/// theirs drags their fits: half again the most that sound images show.
constexpr double most_moved = 1.0;
/// The median scatter about the smooth displacement, likewise: a quarter above the most that sound images show.
constexpr double most_scattered = 3.5;
/// The region that a median is taken over, in spacings, and the fewest judged markers that tell it.
constexpr double region_reach = 2;
constexpr int region_fewest = 10;
/// The rings of neighbours that the smooth displacement is fitted to: six unknowns a direction, and room to leave some
/// out.
constexpr int field_rings = 2;
constexpr int field_fewest = 10;
/// Times the larger of the fit's median misfit and the neighbours' median error beyond which a neighbour is left out
/// of the field, as one that a speck drags.
constexpr double field_outlier = 3;
/// Curvature of the fitted displacement, over the error at the middle and in pixels over a spacing, beyond which a
/// misfit is not told from a pull that the quadratic field follows only in part, as near a narrow adhesion in a thin
/// gel: the scatter is judged where the field is nearly linear.
constexpr double field_most_curvature = 4;
constexpr double field_most_curvature_px = 0.2;

/// The most of the judged markers that stretches whose places are off may hold for them to be left out as unmeasured;
/// beyond it the fault is the whole lattice's, and the places' judgement refuses it.
constexpr double most_left_out = 0.25;
/// The median of each measure over all the judged markers beyond which the places of the whole lattice are off, and
/// no stretch is left out: half again the most that sound images show, 0.35 and 1.08. A print whose every marker lies
/// 0.05 px off its site scatters them 2.2 times their error.
constexpr double lattice_most_moved = 0.5;
constexpr double lattice_most_scattered = 1.6;
/// Stretches left out one round at a time, as the markers beside one are judged again without it.
constexpr int leaving_out_rounds = 4;
/// The fewest judged neighbours whose moves tell what a marker's move shares with them.
constexpr int fewest_move_neighbours = 3;

/// The lattice's spacing, by which both measures of the places and the regions they are judged over are told: the
/// median edge between the markers as detected, as the lattice's other judgements take it.
double spacing_of(const Mesh& mesh) { return median_edge_length(mesh.detected, mesh.triangles); }

/// The neighbours of `vertex` within `field_rings` edges, itself left out, ascending.
std::vector<int> neighbours_within_rings(const Mesh& mesh, int vertex) {
  std::vector<int> ring{vertex};
  for (int r = 0; r < field_rings; ++r) {
    std::vector<int> next = ring;
    for (const int n : ring) next.insert(next.end(), mesh.adjacency[n].begin(), mesh.adjacency[n].end());
    std::ranges::sort(next);
    next.erase(std::unique(next.begin(), next.end()), next.end());
    ring = std::move(next);
  }
  std::erase(ring, vertex);
  return ring;
}

/// An error of a marker's place, pixels, as the camera's noise alone gives it: `error` over the root of how much more
/// the marker's background varies than that noise explains, where it does, as light besides the marker's own spreads
/// its residuals without being noise; and at least the finest detail that detection tells, below which no place is off.
double on_noise(double error, const LightAroundMarkers& light, int vertex) {
  const double spread = vertex < light.ratios.size() && light.ratios[vertex] > 1 ? light.ratios[vertex] : 1.0;
  return std::hypot(error / std::sqrt(spread), Mesh::finest_detail);
}

/// The error of the fit of `vertex` on the camera's noise (`on_noise`), from the fit's errors along the two axes.
double noise_error(const Mesh& mesh, const LightAroundMarkers& light, int vertex) {
  return on_noise(std::hypot(mesh.params.std_x(vertex), mesh.params.std_y(vertex)), light, vertex);
}

/// How far the move of `vertex` (`LightAroundMarkers::moves`) differs from the median move of its judged neighbours,
/// over the error of that difference; NaN where it or too few of them have a move. A change of the spots' shape over
/// the field, as coma or a z-projection gives, moves neighbours alike and shifts the displacement smoothly; light that
/// lies beside some markers and not others moves them unlike their neighbours.
double move_beyond_neighbours(const Mesh& mesh, const LightAroundMarkers& light, int vertex,
                              const std::vector<bool>& is_judged) {
  const auto has_move = [&](int k) { return light.moves.row(k).allFinite() && light.move_errors[k] > 0; };
  if (!has_move(vertex)) return std::nan("");
  std::vector<double> x, y;
  for (const int neighbour : mesh.adjacency[vertex]) {
    if (!is_judged[neighbour] || !has_move(neighbour)) continue;
    x.push_back(light.moves(neighbour, 0));
    y.push_back(light.moves(neighbour, 1));
  }
  if (std::ssize(x) < fewest_move_neighbours) return std::nan("");
  const auto count = static_cast<double>(x.size());
  const Eigen::RowVector2d shared(median(std::move(x)), median(std::move(y)));
  // The median of n errors alike varies by pi / (2 n) of one's variance.
  const double error =
      on_noise(light.move_errors[vertex], light, vertex) * std::sqrt(1 + std::numbers::pi / (2 * count));
  return (light.moves.row(vertex) - shared).norm() / error;
}

/// How far the displacement of `vertex` lies off a quadratic field fitted to that of `around` (at their rest places,
/// in spacings from it) over the error of the two; NaN where too few are kept or the field curves too much.
double scatter_about_field(const Mesh& mesh, const LightAroundMarkers& light, const Eigen::MatrixXd& moved_by,
                           int vertex, const std::vector<int>& around, double spacing) {
  const auto count = static_cast<Eigen::Index>(around.size());
  Eigen::MatrixXd terms(count, 6), moved(count, 2);
  std::vector<double> errors;
  for (Eigen::Index k = 0; k < count; ++k) {
    const Eigen::RowVector2d at = (mesh.points.row(around[k]) - mesh.points.row(vertex)).head<2>() / spacing;
    terms.row(k) << 1, at.x(), at.y(), at.x() * at.x(), at.x() * at.y(), at.y() * at.y();
    moved.row(k) = moved_by.row(around[k]).head<2>();
    errors.push_back(noise_error(mesh, light, around[k]));
  }
  const double typical = median(errors);
  Eigen::MatrixXd field = terms.colPivHouseholderQr().solve(moved);
  // Once again without the neighbours that it misfits far more than the rest, as those that a speck drags.
  const Eigen::VectorXd misfit = (moved - terms * field).rowwise().norm();
  const double most = field_outlier * std::max(median(std::vector<double>(misfit.begin(), misfit.end())), typical);
  std::vector<Eigen::Index> kept;
  for (Eigen::Index k = 0; k < count; ++k)
    if (misfit[k] <= most) kept.push_back(k);
  if (std::ssize(kept) < field_fewest) return std::nan("");
  const Eigen::MatrixXd used = terms(kept, Eigen::all);
  field = used.colPivHouseholderQr().solve(moved(kept, Eigen::all));
  // The error of the field at the middle, from its neighbours' typical error, and the marker's own.
  const Eigen::MatrixXd inverse = (used.transpose() * used).ldlt().solve(Eigen::MatrixXd::Identity(6, 6));
  const double combined =
      std::hypot(noise_error(mesh, light, vertex), std::sqrt(std::max(inverse(0, 0), 0.0)) * typical);
  if (!(combined > 0) ||
      !(field.bottomRows<3>().norm() <= std::min(field_most_curvature * combined, field_most_curvature_px)))
    return std::nan("");
  return (moved_by.row(vertex).head<2>() - field.row(0)).norm() / combined;
}

/// Where the median of `values` over the markers around is furthest beyond `bound`, as a share of it.
struct Worst {
  double median = 0;
  int vertex = -1;
  double share_beyond = 0;  ///< Of the judged markers whose median is beyond the bound.
};

Worst worst_region(const Mesh& mesh, const Eigen::VectorXd& values, const std::vector<int>& judged, double spacing,
                   double bound) {
  NearbyMedians field(region_reach * spacing, region_fewest);
  for (const int vertex : judged)
    if (std::isfinite(values[vertex])) field.add(mesh.detected.row(vertex).head<2>(), values[vertex]);
  Worst worst;
  int beyond = 0, told = 0;
  for (const int vertex : judged) {
    const double around = field.near(mesh.detected.row(vertex).head<2>());
    if (!std::isfinite(around)) continue;
    ++told;
    if (around > bound) ++beyond;
    if (around > worst.median) worst.median = around, worst.vertex = vertex;
  }
  worst.share_beyond = told > 0 ? static_cast<double>(beyond) / told : 0;
  return worst;
}

/// Of each judged marker, whether the median of either measure over the markers around it lies beyond its bound.
std::vector<bool> in_stretch_off(const Mesh& mesh, const PlaceErrors& errors, const std::vector<int>& judged,
                                 double spacing) {
  std::vector<bool> off(mesh.detected.rows());
  for (const auto& [values, bound] : {std::pair{&errors.moved, most_moved}, {&errors.scattered, most_scattered}}) {
    NearbyMedians field(region_reach * spacing, region_fewest);
    for (const int vertex : judged)
      if (std::isfinite((*values)[vertex])) field.add(mesh.detected.row(vertex).head<2>(), (*values)[vertex]);
    for (const int vertex : judged)
      if (field.near(mesh.detected.row(vertex).head<2>()) > bound) off[vertex] = true;
  }
  return off;
}

/// Whether the median of either measure over all the `judged` markers lies beyond its bound for the whole lattice.
bool is_whole_lattice_off(const PlaceErrors& errors, const std::vector<int>& judged) {
  for (const auto& [values, bound] :
       {std::pair{&errors.moved, lattice_most_moved}, {&errors.scattered, lattice_most_scattered}}) {
    std::vector<double> found;
    for (const int vertex : judged)
      if (std::isfinite((*values)[vertex])) found.push_back((*values)[vertex]);
    if (!found.empty() && median(std::move(found)) > bound) return true;
  }
  return false;
}

}  // namespace

PlaceErrors place_errors(const Mesh& mesh, const LightAroundMarkers& light, const std::vector<int>& judged) {
  const Eigen::Index count = mesh.detected.rows();
  PlaceErrors found{Eigen::VectorXd::Constant(count, std::nan("")), Eigen::VectorXd::Constant(count, std::nan(""))};
  if (mesh.params.size() != count || std::ssize(mesh.adjacency) != count || mesh.triangles.size() == 0) return found;
  const double spacing = spacing_of(mesh);
  if (!(spacing > 0)) return found;
  const Eigen::MatrixXd moved_by = mesh.displacement();
  std::vector<bool> is_judged(count);
  for (const int vertex : judged) is_judged[vertex] = mesh.params.A(vertex) != 0;
  for (const int vertex : judged) {
    if (!is_judged[vertex]) continue;
    if (light.moves.rows() == count) found.moved[vertex] = move_beyond_neighbours(mesh, light, vertex, is_judged);
    std::vector<int> around = neighbours_within_rings(mesh, vertex);
    std::erase_if(around, [&](int n) { return !is_judged[n]; });
    if (std::ssize(around) >= field_fewest)
      found.scattered[vertex] = scatter_about_field(mesh, light, moved_by, vertex, around, spacing);
  }
  return found;
}

std::vector<int> markers_with_places_off(const Mesh& mesh, const LightAroundMarkers& light,
                                         const std::vector<int>& judged) {
  if (mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0 || judged.empty()) return {};
  const double spacing = spacing_of(mesh);
  if (!(spacing > 0)) return {};
  PlaceErrors errors = place_errors(mesh, light, judged);
  if (is_whole_lattice_off(errors, judged)) return {};
  std::vector<int> kept = judged, left_out;
  for (int round = 0; round < leaving_out_rounds; ++round) {
    if (round > 0) errors = place_errors(mesh, light, kept);
    const std::vector<bool> off = in_stretch_off(mesh, errors, kept, spacing);
    const auto first_off = std::ranges::stable_partition(kept, [&](int vertex) { return !off[vertex]; }).begin();
    if (first_off == kept.end()) break;
    left_out.insert(left_out.end(), first_off, kept.end());
    kept.erase(first_off, kept.end());
    if (static_cast<double>(left_out.size()) > most_left_out * static_cast<double>(judged.size())) return {};
  }
  std::ranges::sort(left_out);
  return left_out;
}

void require_places_within_errors(const Mesh& mesh, const LightAroundMarkers& light, const std::vector<int>& judged) {
  if (mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  const double spacing = spacing_of(mesh);
  if (!(spacing > 0)) return;
  const PlaceErrors errors = place_errors(mesh, light, judged);
  const Worst moved = worst_region(mesh, errors.moved, judged, spacing, most_moved);
  const Worst scattered = worst_region(mesh, errors.scattered, judged, spacing, most_scattered);
  const bool by_moves = moved.median / most_moved >= scattered.median / most_scattered;
  const Worst& worst = by_moves ? moved : scattered;
  const double bound = by_moves ? most_moved : most_scattered;
  if (!(worst.median > bound)) return;

  const Eigen::RowVector2d place = mesh.detected.row(worst.vertex).head<2>();
  const std::string measure =
      by_moves ? fmt::format(
                     "each moves by {:.2f} of its fit's error when its light is fitted with a free width and "
                     "a tilted background",
                     worst.median)
               : fmt::format(
                     "each lies {:.1f} times its fit's error off the smooth displacement of the markers "
                     "around it",
                     worst.median);
  // The share of the lattice so far off, in whole percent, where it is one or more.
  const double share = std::round(100 * worst.share_beyond);
  const std::string extent = share >= 1 ? fmt::format("; so they are over {:.0f} % of the lattice", share) : "";
  // A cause is named only where a check of its own saw it there: light that no marker explains, or markers that
  // detection left out for a defect of the image.
  std::string seen = unexplained_light_near(mesh, light, place, spacing);
  if (const std::vector<int> defects = defects_near(mesh, place, region_reach * spacing); !defects.empty())
    seen += fmt::format(", beside {} there", causes_of(mesh, defects));
  const std::string cause =
      seen.empty() ? std::string(
                         "No check of the image names a cause there: whatever it is, their displacements are no "
                         "measurement. Look at the image there for light besides the markers' own, and at how the "
                         "lattice was printed")
                   : fmt::format(
                         "Something in the image besides the markers on a smooth background drags their fits there{}. "
                         "Image where nothing but the markers' own light lies over them",
                         seen);
  throw std::runtime_error(fmt::format(
      "The markers' places near ({:.0f}, {:.0f}) are off by more than their fits' errors: at the median of the "
      "markers around, {}, where in sound images they stay below {:g}{}. {}",
      place.x(), place.y(), measure, bound, extent, cause));
}

}  // namespace florvane
