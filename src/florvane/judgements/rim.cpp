// The judgement of the outer rings, with its bounds. The measurements that set a bound stand in docs/validation.md,
// "The lattice checks", under "Outer rings".

#include "florvane/judgements/rim.hpp"

#include <fmt/format.h>

#include <Eigen/QR>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "florvane/detection/point_source_detection.hpp"
#include "florvane/detection/spot_fit.hpp"
#include "florvane/judgements/defects_near.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/place_grid.hpp"
#include "geometry/edges.hpp"

namespace florvane {
namespace {

// Lengths are in spacings unless said otherwise.
/// Share of the lattice's largest strain that the rings may carry: set by forces near the edge against roomy twins.
constexpr double rim_largest_strain_over_cell = 0.5;
/// Times the noise of detection that the rings' strain must pass: set by the rings' strain where the share passed 0.5.
constexpr double rim_largest_strain_over_noise = 3;
/// Times the noise that the lattice's largest strain must pass for a pull to be told at all: below half as much again
/// as the rings' bound, the largest strain anywhere is the noise's own, as the rings' is then, and no pull that the
/// forces would show reaches them.
constexpr double rim_least_pull_over_noise = 1.5 * rim_largest_strain_over_noise;
/// Reach of the strain around each marker: enough edges for a median, short of the cell's scale.
constexpr double rim_strain_reach = 3;
/// Edges in each direction below which no strain is judged around a marker.
constexpr int rim_fewest_strain_edges = 4;
/// Strain of an edge beyond which it is no link of the lattice, as the checks of rest lengths and tears take it.
constexpr double rim_largest_link_strain = 0.5;
/// Distance from the picture's edge beyond which a strained rim is where the lattice ends inside the picture.
constexpr double rim_inside_picture = 4;
/// Share of the rings' strain that a strain varying evenly across the whole lattice explains, beyond which it is the
/// picture's scale that changes across the field, as where the sample lies tilted, not a pull: set by tilted samples
/// against cells near the rim.
constexpr double rim_least_even_share = 0.6;

/// The square of the spread of the median of `count` normal values of variance `variance`: the median of many spreads
/// by sqrt(pi / 2) times the standard error of their mean.
double median_spread(double variance, int count) { return std::numbers::pi / 2 * variance / count; }

/// The strains length / spacing - 1 of the edges of a lattice between whole markers, by the middles of the edges and
/// their direction of the three of the lattice, less the median of that direction.
class StrainField {
 public:
  StrainField(const Mesh& mesh, const std::vector<bool>& is_whole)
      : spacing_(median_edge_length(mesh.detected, mesh.triangles)), middles_(rim_strain_reach * spacing_) {
    if (!(spacing_ > 0)) return;
    const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
    std::vector<Eigen::RowVector2d> along;
    for (const auto& edge : edges.rowwise()) {
      if (!is_whole[edge(0)] || !is_whole[edge(1)]) continue;
      const Eigen::RowVector2d a = mesh.detected.row(edge(0)).head<2>(), b = mesh.detected.row(edge(1)).head<2>();
      const double strain = (a - b).norm() / spacing_ - 1;
      if (!(std::abs(strain) < rim_largest_link_strain)) continue;
      middles_.add((a + b) / 2);
      places_.push_back((a + b) / 2);
      strains_.push_back(strain);
      along.push_back(b - a);
    }
    // The lattice's turn, from the six-fold mean of the directions of its edges.
    std::complex<double> mean = 0;
    for (const Eigen::RowVector2d& d : along) mean += std::polar(1.0, 6 * std::atan2(d.y(), d.x()));
    const double turn = std::arg(mean) / 6;
    std::array<std::vector<double>, 3> of_direction;
    for (std::size_t k = 0; k < along.size(); ++k) {
      const double steps = std::round((std::atan2(along[k].y(), along[k].x()) - turn) / (std::numbers::pi / 3));
      directions_.push_back(static_cast<int>(((std::llround(steps) % 3) + 3) % 3));
      of_direction[directions_.back()].push_back(strains_[k]);
    }
    for (int d = 0; d < 3; ++d) {
      const double typical = of_direction[d].empty() ? 0 : median(of_direction[d]);
      for (std::size_t k = 0; k < strains_.size(); ++k)
        if (directions_[k] == d) strains_[k] -= typical;
    }
  }

  struct Strain {
    double size = 0;                 ///< The norm of the medians of the three directions.
    std::array<double, 3> spread{};  ///< The variance of the edges' strains, in each direction.
    std::array<int, 3> count{};      ///< How many edges lie within reach, in each direction.
  };

  /// The strain within the reach of `centre`; none where too few edges lie within it.
  std::optional<Strain> near(const Eigen::RowVector2d& centre) const {
    std::array<std::vector<double>, 3> found;
    middles_.within_reach(centre, [&](int k) { found[directions_[k]].push_back(strains_[k]); });
    Strain strain;
    for (int d = 0; d < 3; ++d) {
      std::vector<double>& values = found[d];
      if (std::ssize(values) < rim_fewest_strain_edges) return std::nullopt;
      double mean = 0, square = 0;
      for (const double value : values) mean += value, square += value * value;
      const auto count = static_cast<double>(values.size());
      mean /= count;
      strain.spread[d] = std::max(square / count - mean * mean, 0.0);
      strain.count[d] = static_cast<int>(values.size());
      strain.size += std::pow(median(std::move(values)), 2);
    }
    strain.size = std::sqrt(strain.size);
    return strain;
  }

  double spacing() const { return spacing_; }

  /// The size at `centre` of the strain that varies evenly, as a plane in each direction, across the whole lattice.
  double even_strain_at(const Eigen::RowVector2d& centre) const {
    double size = 0;
    for (int d = 0; d < 3; ++d) {
      std::vector<Eigen::Index> rows;
      for (std::size_t k = 0; k < strains_.size(); ++k)
        if (directions_[k] == d) rows.push_back(static_cast<Eigen::Index>(k));
      if (rows.size() < 3) return 0;
      Eigen::MatrixXd terms(std::ssize(rows), 3);
      Eigen::VectorXd values(std::ssize(rows));
      for (Eigen::Index i = 0; i < std::ssize(rows); ++i) {
        const Eigen::RowVector2d at = (places_[rows[i]] - centre) / spacing_;
        terms.row(i) << 1, at.x(), at.y();
        values[i] = strains_[rows[i]];
      }
      size += std::pow(terms.colPivHouseholderQr().solve(values)[0], 2);
    }
    return std::sqrt(size);
  }

 private:
  double spacing_;
  PlaceGrid middles_;
  std::vector<Eigen::RowVector2d> places_;
  std::vector<double> strains_;
  std::vector<int> directions_;
};

struct RimStrain {
  double largest = 0;  ///< The strain of the outer rings around the marker where it is largest.
  double even = 0;     ///< How much of it a strain varying evenly across the whole lattice gives.
  Eigen::RowVector2d place = Eigen::RowVector2d::Zero();  ///< That marker.
  /// What the noise of detection leaves in the strain around that marker: the reach of a marker at the picture's edge
  /// holds half the edges of one inside it, at a corner a quarter, and the median of fewer scatters more. The edges'
  /// own noise is the lattice's as a rule, as their spread there holds the pull's variation too.
  double noise_at_place = 0;
  double noise = 0;       ///< What the noise of detection leaves in the strain around a marker, as a rule.
  double under_cell = 0;  ///< The strain of the lattice around the marker where it is largest.
  double spacing = 0;
};

/// Leaves out the markers that the edge of `image` cuts, which detection misplaces (none, without an image), and those
/// whose displacement was not measured.
RimStrain rim_strain(const Mesh& mesh, const Eigen::VectorXi& rings, const Eigen::MatrixXd& image, double sigma) {
  RimStrain found;
  // A point made up for a gap, or a marker that a speck pulled, would show a strain that the gel does not have.
  std::vector<bool> is_whole(mesh.detected.rows());
  for (int vertex = 0; vertex < std::ssize(is_whole); ++vertex)
    is_whole[vertex] =
        mesh.is_measured(vertex) &&
        (image.size() == 0 || !is_cut_by_edge(mesh.detected.row(vertex).head<2>(), image.rows(), image.cols(), sigma));
  const StrainField field(mesh, is_whole);
  found.spacing = field.spacing();
  if (!(found.spacing > 0)) return found;

  std::vector<bool> in_rings(mesh.detected.rows());
  for (const int vertex : rings) in_rings[vertex] = true;
  std::vector<double> noises;
  std::array<std::vector<double>, 3> spreads;
  std::array<int, 3> counts_at_place{};
  for (int vertex = 0; vertex < std::ssize(is_whole); ++vertex) {
    if (!is_whole[vertex]) continue;
    const Eigen::RowVector2d centre = mesh.detected.row(vertex).head<2>();
    const std::optional<StrainField::Strain> strain = field.near(centre);
    if (!strain) continue;
    double noise = 0;
    for (int d = 0; d < 3; ++d) {
      noise += median_spread(strain->spread[d], strain->count[d]);
      spreads[d].push_back(strain->spread[d]);
    }
    noises.push_back(std::sqrt(noise));
    found.under_cell = std::max(found.under_cell, strain->size);
    if (in_rings[vertex] && strain->size > found.largest) {
      found.largest = strain->size;
      found.place = centre;
      counts_at_place = strain->count;
    }
  }
  found.noise = std::max(noises.empty() ? 0 : median(std::move(noises)), Mesh::finest_detail / found.spacing);
  // The edges' noise is that of detection, alike over the lattice; what varies is how many edges the median at the
  // place has. Their spread at the place itself would hold the pull's own variation there too.
  if (found.largest > 0) {
    double noise = 0;
    for (int d = 0; d < 3; ++d) noise += median_spread(median(std::move(spreads[d])), counts_at_place[d]);
    found.noise_at_place = std::sqrt(noise);
  }
  found.noise_at_place = std::max(found.noise_at_place, Mesh::finest_detail / found.spacing);
  if (found.largest > 0) found.even = field.even_strain_at(found.place);
  return found;
}
}  // namespace

// The outer rings count as not displaced, so a strain of theirs is the cell's pull. The strain around a marker is, in
// each direction of the lattice, the median strain of the edges within `rim_strain_reach` spacings less that of the
// whole lattice: noise drops out of a median, the pull does not.
void require_undisplaced_rim(const Mesh& mesh, const Eigen::VectorXi& outer_rings, const Eigen::MatrixXd& image,
                             double sigma) {
  const RimStrain strain = rim_strain(mesh, outer_rings, image, sigma);
  if (!(strain.largest > rim_largest_strain_over_noise * strain.noise_at_place &&
        strain.largest > rim_largest_strain_over_cell * strain.under_cell &&
        strain.under_cell > rim_least_pull_over_noise * strain.noise))
    return;
  const std::string seen = fmt::format(
      "The two outer rings of the lattice, which count as not displaced, are strained near ({:.0f}, {:.0f}) by "
      "{:.2g} % of the spacing of {:.3g} pixels, {:.1f} times the noise and {:.0f} % of the lattice's largest strain",
      strain.place.x(), strain.place.y(), 100 * strain.largest, strain.spacing, strain.largest / strain.noise_at_place,
      100 * strain.largest / strain.under_cell);
  // Markers left out for a defect beside the rings end the lattice there, nearer the cell, or their light drags
  // the fits beside them: the defect is what was found, and is named.
  if (const std::vector<int> defects = defects_near(mesh, strain.place, rim_strain_reach * strain.spacing);
      !defects.empty())
    throw std::runtime_error(fmt::format(
        "{}. Within {:.0f} px of there, detection left out {}, where the lattice ends or whose light drags the "
        "markers beside them. {}",
        seen, rim_strain_reach * strain.spacing, causes_of(mesh, defects), remedies_for(mesh, defects)));
  // A strain that varies evenly across the whole lattice is the picture's scale changing across the field.
  if (strain.even > rim_least_even_share * strain.largest)
    throw std::runtime_error(fmt::format(
        "{}. The strain varies evenly across the whole lattice, {:.0f} % of it there, as where the picture's scale "
        "changes across the field: a sample that lies tilted, or a magnification that varies across the field, reads "
        "as a strain of the gel. Mount the sample flat, square to the objective",
        seen, 100 * strain.even / strain.largest));
  // Where the lattice ends well inside the picture, markers are missing there, or were not found.
  if (image.size() > 0) {
    const double from_edge = distance_to_edge(strain.place.transpose(), image.rows(), image.cols());
    if (from_edge > rim_inside_picture * strain.spacing)
      throw std::runtime_error(fmt::format(
          "{}. The lattice ends there {:.0f} px inside the picture, where markers are missing or were not found: add "
          "those you can see in stage 2, or image a part of the gel whose markers are whole around the cell",
          seen, from_edge));
  }
  throw std::runtime_error(fmt::format(
      "{}. The cell's pull reaches them, and its forces would come out too small: image more of the lattice around the "
      "cell, or mend the lattice there if it is wrong",
      seen));
}

}  // namespace florvane
