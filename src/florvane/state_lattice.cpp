// The steps of the pipeline that edit the points, recover their lattice and find its rest state.

#include "florvane/State.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "florvane/detection/point_source_detection.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/timed.hpp"
#include "geometry/edges.hpp"

namespace florvane {
namespace {

/// The outer rings count as not displaced, so a strain of theirs is where the cell's pull reaches them. It must stand
/// out from the noise of detection along the rings, and be a good part of the strain under the cell. On the small
/// phantom (spacing 10 px, four adhesions 11 px wide), by the distance of the nearest adhesion from the picture's edge,
/// with the error of the traction around the adhesions over that of the same cell in a roomy picture: 1.9 to 3.4 and
/// 0.16 to 0.31 at 56 px or more, with at most 1.09 times (three seeds); 2.8 to 3.5 and 0.35 to 0.43 at 50 to 55 px,
/// with at most 1.11 times; 3.2 to 3.7 and 0.41 to 0.48 at 45 to 48 px, with 1.3 times; 3.2 to 6.0 and 0.43 to 0.96
/// from 44 px in (six seeds), with 1.3 to 4.7 times. The six adhesions of the cell phantom, 14 px wide, pass 3.5 at 60
/// to 63 px, with 1.04 to 1.16 times. Once the pull strains much of the rings, their median strain grows with it, so
/// that pictures at 40 and 44 px passed, with 1.7 and 1.3 times, and one at 29 px, at 3.2 and 0.55, with 3.1 times. A
/// strong pull strains a roomy rim beyond the noise too (4.7 at 90 px, a pull of 9 px), but little beside the cell
/// (0.17), and its tractions are right.
constexpr double largest_strain_over_noise = 3.5;
constexpr double largest_strain_over_cell = 0.3;

/// How far the strain is judged around each marker, in spacings, and by how many edges at least: the few edges of a
/// misplaced marker or of dirt leave their median as it is. In a corner of the lattice, six edges were too few: a dim
/// picture's spurious points there made their median 24 times the noise.
constexpr double strain_reach = 2;
constexpr int fewest_strain_edges = 10;

/// The strains |length / spacing - 1| of some edges of the lattice, by the middles of the edges.
class StrainField {
 public:
  explicit StrainField(double reach) : reach_(reach) {}

  void add(const Eigen::RowVector2d& middle, double strain) {
    middles_.push_back(middle);
    strains_.push_back(strain);
    cells_[cell_of(middle)].push_back(static_cast<int>(strains_.size()) - 1);
  }

  /// The median of all, at least what detection can tell apart from none.
  double typical(double spacing) const {
    return std::max(strains_.empty() ? 0 : median(strains_), Mesh::finest_detail / spacing);
  }

  /// The median of those within the reach of `centre`; 0 if they are too few.
  double near(const Eigen::RowVector2d& centre) const {
    if (!centre.allFinite()) return 0;
    std::vector<double> found;
    const auto [column, row] = cell_of(centre);
    for (long long c = column - 1; c <= column + 1; ++c) {
      for (long long r = row - 1; r <= row + 1; ++r) {
        const auto cell = cells_.find({c, r});
        if (cell == cells_.end()) continue;
        for (const int k : cell->second)
          if ((middles_[k] - centre).norm() <= reach_) found.push_back(strains_[k]);
      }
    }
    return std::ssize(found) < fewest_strain_edges ? 0 : median(std::move(found));
  }

 private:
  std::pair<long long, long long> cell_of(const Eigen::RowVector2d& point) const {
    return grid_cell(point.x(), point.y(), reach_);
  }

  double reach_;
  std::vector<Eigen::RowVector2d> middles_;
  std::vector<double> strains_;
  std::map<std::pair<long long, long long>, std::vector<int>> cells_;
};

struct RimStrain {
  double largest = 0;  ///< The median strain of the outer rings around the marker where it is largest.
  Eigen::RowVector2d place = Eigen::RowVector2d::Zero();  ///< That marker.
  double typical = 0;     ///< The median strain along the outer rings, at least what detection tells apart from none.
  double under_cell = 0;  ///< The median strain of the lattice around the marker where it is largest.
  double spacing = 0;
};

/// Leaves out the markers that the edge of `image` cuts, which detection misplaces (none, without an image), and those
/// whose displacement was not measured.
RimStrain rim_strain(const Mesh& mesh, const Eigen::VectorXi& rings, const Eigen::MatrixXd& image, double sigma) {
  RimStrain found;
  found.spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(found.spacing > 0)) return found;
  std::vector<bool> in_rings(mesh.detected.rows());
  for (const int vertex : rings) in_rings[vertex] = true;
  // A point made up for a gap, or a marker that a speck pulled, would show a strain that the gel does not have.
  const auto is_whole = [&](int vertex) {
    if (!mesh.is_measured(vertex)) return false;
    return image.size() == 0 || !is_cut_by_edge(mesh.detected.row(vertex).head<2>(), image.rows(), image.cols(), sigma);
  };

  StrainField of_rings(strain_reach * found.spacing), of_lattice(strain_reach * found.spacing);
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (const auto& edge : edges.rowwise()) {
    if (!is_whole(edge(0)) || !is_whole(edge(1))) continue;
    const Eigen::RowVector2d a = mesh.detected.row(edge(0)).head<2>(), b = mesh.detected.row(edge(1)).head<2>();
    const double strain = std::abs((a - b).norm() / found.spacing - 1);
    if (!std::isfinite(strain)) continue;
    of_lattice.add((a + b) / 2, strain);
    if (in_rings[edge(0)] && in_rings[edge(1)]) of_rings.add((a + b) / 2, strain);
  }
  found.typical = of_rings.typical(found.spacing);
  for (const int vertex : rings) {
    const Eigen::RowVector2d centre = mesh.detected.row(vertex).head<2>();
    if (const double strain = of_rings.near(centre); strain > found.largest) {
      found.largest = strain;
      found.place = centre;
    }
  }
  for (const auto& position : mesh.detected.rowwise())
    found.under_cell = std::max(found.under_cell, of_lattice.near(position.head<2>()));
  return found;
}

/// Refuses a lattice that is wrong near `at`, saying what shows it.
[[noreturn]] void refuse_lattice_near(const Eigen::RowVector3d& at, std::string_view evidence) {
  throw std::runtime_error(fmt::format(
      "The lattice is wrong near ({:.0f}, {:.0f}): {}. Check the lattice there in stage 2 and add the markers that you "
      "can make out",
      at.x(), at.y(), evidence));
}

/// Relaxation finds rest positions only for markers with six neighbours; any other inside the outer rings would be
/// taken as not displaced. Untangling fills the holes of missing markers, so one that is left is a wrong link. The ring
/// inside the outer rings is left out too, as the rim has lobes that its loop does not hold.
void require_no_hole(const State& state) {
  const Mesh& mesh = state.mesh;
  std::vector<bool> is_outer(mesh.detected.rows());
  for (const int vertex : state.increase_boundary(state.outer_rings())) is_outer[vertex] = true;
  for (int vertex = 0; vertex < std::ssize(mesh.adjacency); ++vertex) {
    if (is_outer[vertex] || mesh.adjacency[vertex].empty() || mesh.is_regular(vertex)) continue;
    refuse_lattice_near(mesh.detected.row(vertex),
                        fmt::format("the marker there has {} neighbours instead of six, at a hole that could not be "
                                    "filled or where rows meet wrongly, as around a gap of several missing markers",
                                    mesh.adjacency[vertex].size()));
  }
}

/// The rest state is the undeformed lattice. On the images with known answers no edge at a marker that relaxation
/// moves came out more than 0.26 of a spacing off at rest, with 10 % of the markers missing; a link to a marker beyond
/// a missing one is a whole spacing off, and shows at rest as most of one.
void require_regular_rest(const State& state) {
  constexpr double largest_misfit = 0.5;
  const Mesh& mesh = state.mesh;
  std::vector<bool> is_free(mesh.detected.rows());
  for (const int vertex : state.measurable_markers()) is_free[vertex] = true;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (const auto& edge : edges.rowwise()) {
    if (!is_free[edge(0)] && !is_free[edge(1)]) continue;
    const double length = (mesh.points.row(edge(0)) - mesh.points.row(edge(1))).head<2>().norm();
    if (std::abs(length / spacing - 1) <= largest_misfit) continue;
    refuse_lattice_near(mesh.detected.row(is_free[edge(0)] ? edge(0) : edge(1)),
                        fmt::format("at rest, a marker there lies {:.3g} px from a neighbour, though the spacing is "
                                    "{:.3g} px, as where a link skips a missing marker",
                                    length, spacing));
  }
}

/// A gap of missing markers that the lattice encloses: the points made up for it, which edges join, and the measured
/// markers next to them.
struct Gap {
  std::vector<int> made_up;
  std::vector<int> rim;
};

std::vector<Gap> gaps_of(const Mesh& mesh) {
  std::vector<bool> seen(mesh.detected.rows());
  const auto is_made_up = [&](int vertex) { return mesh.verdicts.at(vertex) == Verdict::made_up; };
  const Eigen::VectorXi made_up = mesh.made_up_vertices();
  std::vector<Gap> gaps;
  for (const int first : made_up) {
    if (seen[first] || first >= std::ssize(mesh.adjacency)) continue;
    Gap gap;
    std::vector<bool> on_rim(mesh.detected.rows());
    seen[first] = true;
    for (std::vector<int> open{first}; !open.empty();) {
      const int vertex = open.back();
      open.pop_back();
      gap.made_up.push_back(vertex);
      for (const int neighbour : mesh.adjacency[vertex]) {
        if (is_made_up(neighbour) && !seen[neighbour]) {
          seen[neighbour] = true;
          open.push_back(neighbour);
        } else if (mesh.is_measured(neighbour) && !on_rim[neighbour]) {
          on_rim[neighbour] = true;
          gap.rim.push_back(neighbour);
        }
      }
    }
    gaps.push_back(std::move(gap));
  }
  return gaps;
}

/// The strains of the gel around a gap: by how far the two measured markers of each edge moved apart or sideways, in
/// pixels, at the gap's rim and over the whole lattice. Detection noise sets the typical one.
struct GapStrain {
  double at_rim = 0;
  double typical = 0;
};

GapStrain gap_strain(const Mesh& mesh, const Gap& gap, const Eigen::MatrixXi& edges, const Eigen::MatrixXd& moved_by) {
  std::vector<bool> on_rim(mesh.detected.rows());
  for (const int vertex : gap.rim) on_rim[vertex] = true;
  std::vector<double> at_rim, everywhere;
  for (const auto& edge : edges.rowwise()) {
    const double strain = (moved_by.row(edge(0)) - moved_by.row(edge(1))).head<2>().norm();
    if (!std::isfinite(strain)) continue;
    everywhere.push_back(strain);
    if (on_rim[edge(0)] || on_rim[edge(1)]) at_rim.push_back(strain);
  }
  return {median(at_rim), median(everywhere)};
}

/// A point made up for a missing marker carries no measurement, and the forces in a wide gap follow from the markers
/// around it alone. Measured on the images with known answers, as times the traction error of the whole lattice on the
/// larger picture (adhesions 14 px wide) and the small one (11 px), with a gap over an adhesion: 7 markers 1.02 to 1.12
/// and 1.25 to 1.38 times; 12 markers 1.19 to 1.27 and 1.5 to 1.8; 19 markers 1.29 to 1.57 and 1.9 to 2.2, with the
/// force of an adhesion up to 58 % off; 37 markers 1.7 to 2.1 and 2.2 to 2.8. Its rim was strained 3.3 to 16 times as
/// much as the lattice as a rule where the gap held up to 19 markers, but only 1.9 to 2.7 times at 37 over the narrower
/// adhesions. Gaps of up to 37 markers 40 to 70 px from the adhesions kept the error within 1.09 times, their rims
/// strained 0.8 to 2.0 times the typical. So a gap of more than 7 markers is refused where its rim is strained, and one
/// of more than 19 everywhere. The strain does not tell a force under a gap from one just beside it: gaps of 12 and 19
/// markers whose middle lay 2.5 adhesion widths from an adhesion kept the error within 1.09 times, but their rims were
/// strained up to 4 times the typical on the larger picture, and they are refused too.
void require_no_wide_gap_where_the_gel_moves(const State& state) {
  constexpr int widest_gap = 7;
  constexpr int widest_gap_anywhere = 19;
  constexpr double largest_rim_strain = 2.5;
  const Mesh& mesh = state.mesh;
  const std::vector<Gap> gaps = gaps_of(mesh);
  if (std::ranges::none_of(gaps, [&](const Gap& gap) { return std::ssize(gap.made_up) > widest_gap; })) return;

  const Eigen::MatrixXd moved_by = mesh.displacement();
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (const Gap& gap : gaps) {
    const auto size = std::ssize(gap.made_up);
    if (size <= widest_gap) continue;
    const GapStrain strain = gap_strain(mesh, gap, edges, moved_by);
    const double ratio = strain.at_rim / std::max(strain.typical, 1e-9);
    if (size <= widest_gap_anywhere && !(ratio > largest_rim_strain)) continue;
    const Eigen::RowVector3d centre = mesh.detected(gap.made_up, Eigen::all).colwise().mean();
    const std::string why =
        size > widest_gap_anywhere
            ? fmt::format("more than {} markers leave the forces within it unknown, wherever it lies",
                          widest_gap_anywhere)
            : fmt::format(
                  "the gel around it is strained {:.1f} times as much as the lattice as a rule, so the cell "
                  "pulls there, and a force under a gap of more than {} markers comes out wrong",
                  ratio, widest_gap);
    throw std::runtime_error(fmt::format(
        "The lattice has a gap of {} missing markers near ({:.0f}, {:.0f}): the points made up for them carry no "
        "measurement, and {}. Image a part of the gel whose markers are whole under and around the cell, or, should "
        "markers there be visible, add the markers",
        size, centre.x(), centre.y(), why));
  }
}

/// Under the strongest pull of the images with known answers, 0.9 spacings, no marker moved more than an eighth of a
/// spacing away from the median of its measured neighbours; one on the wrong site of the lattice is a whole spacing
/// off.
void require_no_tear(const State& state) {
  constexpr double largest_jump = 0.5;
  const Mesh& mesh = state.mesh;
  const std::vector<int> measured = mesh.measured_vertices();
  const Eigen::MatrixXd moved_by = mesh.displacement();

  double worst = 0;
  int worst_vertex = -1;
  for (const int vertex : measured) {
    std::vector<double> x, y;
    for (const int neighbour : mesh.adjacency[vertex]) {
      if (!mesh.is_measured(neighbour)) continue;
      x.push_back(moved_by(neighbour, 0));
      y.push_back(moved_by(neighbour, 1));
    }
    if (x.size() < 2) continue;
    const double jump = (moved_by.row(vertex).head<2>() - Eigen::RowVector2d(median(x), median(y))).norm();
    if (jump > worst) worst = jump, worst_vertex = vertex;
  }
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(worst > largest_jump * spacing)) return;
  refuse_lattice_near(mesh.detected.row(worst_vertex),
                      fmt::format("the marker there moved {:.2g} px more than its neighbours, whose spacing is {:.3g} "
                                  "px. A gel does not tear so, but a marker put on the wrong site of the lattice "
                                  "does, as around a gap of several missing markers",
                                  worst, spacing));
}

}  // namespace

void State::add_vertex(const Eigen::Vector3d& position) { mesh.add_vertex(position, true); }

void State::delete_vertex(int index) {
  if (const int region = find_region_by_interior_vertex(index); region >= 0) {
    regions[region].delete_vertex(mesh, index);
    detect_bad_regions();
    for (Region& found : regions) found.find_triangles(mesh);
  } else {
    regions.clear();
    mesh.delete_vertex(index, true);
  }
}

void State::untangle() {
  timed("Untangling", [&] { mesh.untangle(); });
  regions.clear();
  analysis.clear();
  phase_enumeration = 2;
}

Eigen::VectorXi State::outer_rings() const { return increase_boundary(mesh.rim()); }

void State::final_relax() {
  const Eigen::VectorXi fixed = outer_rings();
  // These count as not displaced, and so rest where they were detected, even if they were moved by hand, or where the
  // lattice puts them if that was not measured.
  mesh.points(fixed, Eigen::all) = mesh.fixed_rest_positions(fixed);
  timed("Relaxation", [&] { mesh.final_relax(fixed); });
  phase_enumeration = 3;
}

std::vector<int> State::measurable_markers() const { return mesh.free_vertices(outer_rings()); }

void State::require_measurable_markers(std::string_view markers) const {
  const std::vector<int> free = measurable_markers();
  if (std::ranges::any_of(free, [&](int vertex) { return mesh.is_measured(vertex); })) return;
  if (free.empty())
    throw std::runtime_error(fmt::format(
        "Nothing can be measured: {}, but none of them has six neighbours inside the two outer rings of the lattice, "
        "which count as not displaced. Image more of the lattice around the cell",
        markers));
  throw std::runtime_error(fmt::format(
      "Nothing can be measured: {}, but none of the {} inside the two outer rings of the lattice, which count as not "
      "displaced, is a measurement: each was made up to fill a gap or left out, as for a speck of dirt beside it. "
      "Image more of the lattice around the cell",
      markers, free.size()));
}

void State::require_sound_lattice() const {
  if (mesh.triangles.size() == 0 || mesh.measured_vertices().empty()) return;
  require_no_hole(*this);
  require_no_wide_gap_where_the_gel_moves(*this);
  require_regular_rest(*this);
  require_no_tear(*this);
}

void State::require_undisplaced_rim() const {
  const RimStrain strain = rim_strain(mesh, outer_rings(), image, sigma);
  if (!(strain.largest > largest_strain_over_noise * strain.typical &&
        strain.largest > largest_strain_over_cell * strain.under_cell))
    return;
  throw std::runtime_error(fmt::format(
      "The two outer rings of the lattice, which count as not displaced, are strained near ({:.0f}, {:.0f}): their "
      "edges there differ from the spacing of {:.3g} pixels by {:.2g} % as a rule, {:.1f} times as much as along the "
      "rings as a whole, and {:.0f} % as much as where the lattice is strained most. The cell's pull reaches them, and "
      "its forces would come out too small: image more of the lattice around the cell. Should the lattice be wrong "
      "there instead, mend it",
      strain.place.x(), strain.place.y(), strain.spacing, 100 * strain.largest, strain.largest / strain.typical,
      100 * strain.largest / strain.under_cell));
}

bool State::is_relaxed() const {
  // Far below what detection can tell apart, and far above the error of the solve that relaxation makes.
  constexpr double tolerance = 1e-4;
  if (mesh.triangles.size() == 0) return false;
  const Eigen::VectorXi fixed = outer_rings();
  const Eigen::MatrixXd rest = mesh.fixed_rest_positions(fixed);
  for (Eigen::Index k = 0; k < fixed.size(); ++k)
    if (!((mesh.points.row(fixed(k)) - rest.row(k)).head<2>().norm() <= tolerance)) return false;
  for (const int vertex : measurable_markers()) {
    Eigen::RowVector2d mean = Eigen::RowVector2d::Zero();
    for (const int neighbour : mesh.adjacency[vertex]) mean += mesh.points.row(neighbour).head<2>();
    mean /= static_cast<double>(mesh.adjacency[vertex].size());
    if (!((mean - mesh.points.row(vertex).head<2>()).norm() <= tolerance)) return false;
  }
  return true;
}

void State::relax_with_lloyd() {
  regions.clear();
  mesh.relax_with_lloyd(lloyd_iterations, hull_vertices, hull_faces, fix_regular_vertices);
}

}  // namespace florvane
