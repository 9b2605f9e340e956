// The steps of the pipeline that edit the points, recover their lattice and find its rest state.

#include "florvane/State.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "florvane/detection/point_source_detection.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/planar/place_grid.hpp"
#include "florvane/utils/timed.hpp"
#include "geometry/edges.hpp"

namespace florvane {
namespace {

/// The outer rings count as not displaced, so a strain of theirs is where the cell's pull reaches them. The strain
/// around a marker is judged, in each of the three directions of the lattice, by the median of |length / spacing - 1|
/// less its median over the whole lattice, signed, of the edges within `strain_reach` spacings: noise of detection
/// goes both ways and drops out of it, the pull does not. The rings must be strained by a good part of the strain where
/// the lattice is strained most, and stand out of the noise of that median there. On the images with known answers
/// with the cell in the middle of pictures of other sizes (three to six seeds each), as the share of the largest
/// strain against the worst error of an adhesion's force: the small preset (adhesions 11 px wide) in a roomy picture,
/// 0.06 to 0.08 and 7 to 8 %; at 67 to 72 px from the edge 0.24 to 0.38 and 8 to 11 %; at 45 to 50 px 0.61 to 0.96
/// and 19 to 28 %. The larger preset (14 px wide): roomy 0.07 to 0.11 and 3 to 4 %, at 66 to 70 px 0.58 to 0.64 and
/// 11 %, and dim pictures of it roomy 0.18 to 0.26 and 4 to 7 %, at 66 to 70 px 0.63 to 0.78 and 11 to 12 %. A pull of
/// 0.9 spacings in a roomy picture: 0.03 to 0.05. With 5 % of the markers missing, 0.37 to 0.46, and with 15 % doubled,
/// at most 0.34. Where the share passed 0.5, the strain of the rings was 4.1 to 10 times the noise; it was at most 3.1
/// times elsewhere.
constexpr double largest_strain_over_cell = 0.5;
constexpr double largest_strain_over_noise = 3;

/// How far the strain is judged around each marker, in spacings, and by how many edges at least in each direction.
constexpr double strain_reach = 3;
constexpr int fewest_strain_edges = 4;
/// An edge whose length is this far off the spacing is no link of the lattice, which the other checks judge.
constexpr double largest_link_strain = 0.25;

/// The strains length / spacing - 1 of the edges of a lattice between whole markers, by the middles of the edges and
/// their direction of the three of the lattice, less the median of that direction.
class StrainField {
 public:
  StrainField(const Mesh& mesh, const std::vector<bool>& is_whole)
      : spacing_(median_edge_length(mesh.detected, mesh.triangles)), middles_(strain_reach * spacing_) {
    if (!(spacing_ > 0)) return;
    const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
    std::vector<Eigen::RowVector2d> along;
    for (const auto& edge : edges.rowwise()) {
      if (!is_whole[edge(0)] || !is_whole[edge(1)]) continue;
      const Eigen::RowVector2d a = mesh.detected.row(edge(0)).head<2>(), b = mesh.detected.row(edge(1)).head<2>();
      const double strain = (a - b).norm() / spacing_ - 1;
      if (!(std::abs(strain) < largest_link_strain)) continue;
      middles_.add((a + b) / 2);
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
    double size = 0;   ///< The norm of the medians of the three directions.
    double noise = 0;  ///< What the noise of the edges leaves in it.
  };

  /// The strain within the reach of `centre`; none where too few edges lie within it.
  std::optional<Strain> near(const Eigen::RowVector2d& centre) const {
    std::array<std::vector<double>, 3> found;
    middles_.within_reach(centre, [&](int k) { found[directions_[k]].push_back(strains_[k]); });
    Strain strain;
    for (std::vector<double>& values : found) {
      if (std::ssize(values) < fewest_strain_edges) return std::nullopt;
      double mean = 0, square = 0;
      for (const double value : values) mean += value, square += value * value;
      const auto count = static_cast<double>(values.size());
      mean /= count;
      // The median of many normal values spreads by sqrt(pi / 2) times their mean.
      strain.noise += std::numbers::pi / 2 * std::max(square / count - mean * mean, 0.0) / count;
      strain.size += std::pow(median(std::move(values)), 2);
    }
    strain.size = std::sqrt(strain.size);
    strain.noise = std::sqrt(strain.noise);
    return strain;
  }

  double spacing() const { return spacing_; }

 private:
  double spacing_;
  PlaceGrid middles_;
  std::vector<double> strains_;
  std::vector<int> directions_;
};

struct RimStrain {
  double largest = 0;  ///< The strain of the outer rings around the marker where it is largest.
  Eigen::RowVector2d place = Eigen::RowVector2d::Zero();  ///< That marker.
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
  for (int vertex = 0; vertex < std::ssize(is_whole); ++vertex) {
    if (!is_whole[vertex]) continue;
    const Eigen::RowVector2d centre = mesh.detected.row(vertex).head<2>();
    const std::optional<StrainField::Strain> strain = field.near(centre);
    if (!strain) continue;
    noises.push_back(strain->noise);
    found.under_cell = std::max(found.under_cell, strain->size);
    if (in_rings[vertex] && strain->size > found.largest) {
      found.largest = strain->size;
      found.place = centre;
    }
  }
  found.noise = std::max(noises.empty() ? 0 : median(std::move(noises)), Mesh::finest_detail / found.spacing);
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
/// a missing one is a whole spacing off, and shows at rest as most of one. So does a row that holds a site more or
/// fewer than the rows beside it, though its markers were found a spacing apart, as where a row of the print is
/// shifted along itself by part of a spacing and untangling seats it a site off at one end.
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
    const Eigen::RowVector3d at = mesh.detected.row(is_free[edge(0)] ? edge(0) : edge(1));
    const double found = (mesh.detected.row(edge(0)) - mesh.detected.row(edge(1))).head<2>().norm();
    if (std::abs(found / spacing - 1) > largest_misfit)
      refuse_lattice_near(at, fmt::format("at rest, a marker there lies {:.3g} px from a neighbour, though the spacing "
                                          "is {:.3g} px, as where a link skips a missing marker",
                                          length, spacing));
    throw std::runtime_error(fmt::format(
        "The lattice is wrong near ({:.0f}, {:.0f}): at rest, a marker there lies {:.3g} px from a neighbour, though "
        "the two were found {:.3g} px apart and the spacing is {:.3g} px. The row of markers there holds a site more "
        "or fewer than the rows beside it, as where a row of the print is shifted along itself by part of a spacing, "
        "and its forces would come out wrong. Check the lattice there in stage 2: should a marker be missing, add the "
        "markers that you can make out; should the row be printed shifted, image a part of the print whose rows run "
        "straight. A picture of a print with no cell on it shows such faults: its tractions must be noise",
        at.x(), at.y(), length, found, spacing));
  }
}

/// Values by places, and their median around a place.
class NearbyMedians {
 public:
  explicit NearbyMedians(double reach) : places_(reach) {}

  void add(const Eigen::RowVector2d& place, double value) {
    places_.add(place);
    values_.push_back(value);
  }

  /// The median of those within the reach of `centre`; 0 if fewer than 10, whose median a few outliers would move.
  double near(const Eigen::RowVector2d& centre) const {
    constexpr int fewest = 10;
    std::vector<double> found;
    places_.within_reach(centre, [&](int k) { found.push_back(values_[k]); });
    return std::ssize(found) < fewest ? 0 : median(std::move(found));
  }

 private:
  PlaceGrid places_;
  std::vector<double> values_;
};

/// A gap in the measurements: connected sites of the lattice that hold no measurement, whatever the cause, each with
/// the number of edges from it to the nearest measured marker.
struct Gap {
  std::vector<int> sites;
  std::vector<int> depth;
  int deepest() const { return sites.empty() ? 0 : *std::ranges::max_element(depth); }
  /// The sites with no measured neighbour: the measurements around reach them only across another unmeasured site.
  std::vector<int> inner() const {
    std::vector<int> found;
    for (std::size_t k = 0; k < sites.size(); ++k)
      if (depth[k] >= 2) found.push_back(sites[k]);
    return found;
  }
};

std::vector<Gap> gaps_of(const Mesh& mesh) {
  const auto count = std::ssize(mesh.adjacency);
  // How many edges each site lies from a measurement, by a search from all measured markers at once.
  std::vector<int> depth(count, -1);
  std::vector<int> open;
  for (int vertex = 0; vertex < count; ++vertex)
    if (mesh.is_measured(vertex)) depth[vertex] = 0, open.push_back(vertex);
  for (std::size_t next = 0; next < open.size(); ++next)
    for (const int neighbour : mesh.adjacency[open[next]])
      if (depth[neighbour] < 0) depth[neighbour] = depth[open[next]] + 1, open.push_back(neighbour);

  std::vector<bool> seen(count);
  std::vector<Gap> gaps;
  for (int first = 0; first < count; ++first) {
    if (seen[first] || mesh.is_measured(first) || mesh.adjacency[first].empty()) continue;
    Gap gap;
    seen[first] = true;
    for (std::vector<int> stack{first}; !stack.empty();) {
      const int vertex = stack.back();
      stack.pop_back();
      gap.sites.push_back(vertex);
      gap.depth.push_back(depth[vertex] < 0 ? std::numeric_limits<int>::max() : depth[vertex]);
      for (const int neighbour : mesh.adjacency[vertex]) {
        if (seen[neighbour] || mesh.is_measured(neighbour)) continue;
        seen[neighbour] = true;
        stack.push_back(neighbour);
      }
    }
    gaps.push_back(std::move(gap));
  }
  return gaps;
}

/// What the sites of a gap are, by their verdicts, as "12 missing markers and 7 markers under defective pixels".
std::string causes_of(const Mesh& mesh, const Gap& gap) {
  std::map<Verdict, int> counts;
  for (const int vertex : gap.sites) ++counts[mesh.verdicts.at(vertex)];
  std::vector<std::string> parts;
  for (const auto& [verdict, number] : counts) {
    const std::string_view what = verdict == Verdict::made_up ? "missing markers" : verdict_counted_as(verdict);
    parts.push_back(fmt::format("{} {}", number, what));
  }
  if (parts.size() == 1) return parts.front();
  const std::string last = parts.back();
  parts.pop_back();
  return fmt::format("{} and {}", fmt::join(parts, ", "), last);
}

/// What makes the sites of a gap measurable again, for each cause that is there.
std::string remedies_for(const Mesh& mesh, const Gap& gap) {
  std::set<Verdict> has;
  for (const int vertex : gap.sites) has.insert(mesh.verdicts.at(vertex));
  std::vector<std::string_view> remedies{"Image a part of the gel whose markers are whole under and around the cell"};
  if (has.contains(Verdict::made_up))
    remedies.push_back("should markers be visible in the gap, add the markers in stage 1");
  if (has.contains(Verdict::speck)) remedies.push_back("where dirt lies on the gel, clean it or image beside it");
  if (has.contains(Verdict::camera_defect))
    remedies.push_back("move the field of view, so that the camera's defective pixels lie away from the cell");
  if (has.contains(Verdict::dark_band))
    remedies.push_back("image where no scratch or dead lines of the camera cross the cell");
  if (has.contains(Verdict::fibre)) remedies.push_back("image where no fibre crosses the cell");
  if (has.contains(Verdict::overlay))
    remedies.push_back(
        "save the image without the scale bar or time stamp burnt into it, or keep it away from the cell");
  if (has.contains(Verdict::cut_by_edge)) remedies.push_back("image more of the lattice around the cell");
  return fmt::format("{}", fmt::join(remedies, "; "));
}

/// No site of the lattice carries a measurement unless its marker was found whole, and the forces in a wide gap follow
/// from the markers around it alone, whatever left its sites unmeasured. What counts is how far its sites lie from a
/// measurement: along a gap one marker wide, or two, each site has a measured neighbour, as around a single missing
/// marker. Measured on the images with known answers, as times the traction error of the whole lattice on the larger
/// picture (adhesions 14 px wide) and the small one (11 px), with a gap over an adhesion: 7 markers, one of them two
/// edges from a measurement, 1.02 to 1.12 and 1.25 to 1.38 times; 12 markers 1.19 to 1.27 and 1.5 to 1.8; 19 markers,
/// one three edges from a measurement, 1.29 to 1.57 and 1.9 to 2.2, with the force of an adhesion up to 58 % off; 37
/// markers, one four edges off, 1.7 to 2.1 and 2.2 to 2.8. The gel around such gaps was strained 3.3 to 16 times as
/// much as the lattice as a rule where the gap held up to 19 markers, but only 1.9 to 2.7 times at 37 over the narrower
/// adhesions. Gaps of up to 37 markers 40 to 70 px from the adhesions kept the error within 1.09 times, the gel around
/// them strained 0.8 to 2.0 times the typical. So a gap with more than one site that no measured neighbour reaches is
/// refused where the gel around those sites is strained, and one with a site four edges from a measurement everywhere.
/// The strain does not tell a force under a gap from one just beside it: gaps of 12 and 19 markers whose middle lay 2.5
/// adhesion widths from an adhesion kept the error within 1.09 times, but the gel around them was strained up to 4
/// times the typical on the larger picture, and they are refused too.
void require_no_wide_gap_where_the_gel_moves(const State& state) {
  constexpr int most_inner_sites = 1;
  constexpr int deepest_anywhere = 3;
  constexpr double largest_rim_strain = 2.5;
  const Mesh& mesh = state.mesh;
  const std::vector<Gap> gaps = gaps_of(mesh);
  if (std::ranges::none_of(gaps, [&](const Gap& gap) { return std::ssize(gap.inner()) > most_inner_sites; })) return;

  // The strain around a site with no measured neighbour is that of the edges between measured markers within a
  // spacing beyond the nearest measurement, which takes in the markers around that part of the gap and the ring
  // beyond them.
  const Eigen::MatrixXd moved_by = mesh.displacement();
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  std::map<int, NearbyMedians> around;
  for (int depth = 2; depth <= deepest_anywhere; ++depth) around.emplace(depth, NearbyMedians((depth + 1) * spacing));
  std::vector<double> everywhere;
  for (const auto& edge : edges.rowwise()) {
    const double strain = (moved_by.row(edge(0)) - moved_by.row(edge(1))).head<2>().norm();
    if (!std::isfinite(strain)) continue;
    everywhere.push_back(strain);
    const Eigen::RowVector2d middle = (mesh.detected.row(edge(0)) + mesh.detected.row(edge(1))).head<2>() / 2;
    for (auto& [depth, field] : around) field.add(middle, strain);
  }
  const double typical = std::max(everywhere.empty() ? 0 : median(std::move(everywhere)), 1e-9);

  for (const Gap& gap : gaps) {
    const std::vector<int> inner = gap.inner();
    if (std::ssize(inner) <= most_inner_sites) continue;
    const int deepest = gap.deepest();
    // The median over those sites, so that a compact gap is judged by the gel all around it.
    std::vector<double> strains;
    double most = 0;
    Eigen::RowVector3d at = mesh.detected.row(inner.front());
    for (std::size_t k = 0; k < gap.sites.size(); ++k) {
      if (gap.depth[k] < 2 || gap.depth[k] > deepest_anywhere) continue;
      strains.push_back(around.at(gap.depth[k]).near(mesh.detected.row(gap.sites[k]).head<2>()) / typical);
      if (strains.back() > most) most = strains.back(), at = mesh.detected.row(gap.sites[k]);
    }
    const double ratio = strains.empty() ? 0 : median(std::move(strains));
    if (deepest <= deepest_anywhere && !(ratio > largest_rim_strain)) continue;
    const Eigen::RowVector3d centre = mesh.detected(gap.sites, Eigen::all).colwise().mean();
    const std::string why =
        deepest > deepest_anywhere
            ? fmt::format(
                  "a site in it lies {} edges from the nearest measured marker, so that the forces within it "
                  "are unknown, wherever it lies",
                  deepest == std::numeric_limits<int>::max() ? std::string("many") : std::to_string(deepest))
            : fmt::format(
                  "the gel around it near ({:.0f}, {:.0f}) is strained {:.1f} times as much as the lattice as "
                  "a rule, so the cell pulls there, and a force under a gap whose sites lie two edges or more "
                  "from a measurement comes out wrong",
                  at.x(), at.y(), ratio);
    const std::string what =
        std::ranges::all_of(gap.sites, [&](int vertex) { return mesh.verdicts.at(vertex) == Verdict::made_up; })
            ? fmt::format("{} missing markers", gap.sites.size())
            : fmt::format("{} sites without a measurement ({})", gap.sites.size(), causes_of(mesh, gap));
    throw std::runtime_error(fmt::format("The lattice has a gap of {} near ({:.0f}, {:.0f}): {}. {}", what, centre.x(),
                                         centre.y(), why, remedies_for(mesh, gap)));
  }
}

/// How far each measured marker moved beyond the median of its measured neighbours, which is where a smoothly varying
/// displacement puts it to first order; NaN with fewer than two such neighbours, or for a marker not measured.
std::vector<Eigen::RowVector2d> moved_beyond_neighbours(const Mesh& mesh) {
  const Eigen::MatrixXd moved_by = mesh.displacement();
  std::vector<Eigen::RowVector2d> beyond(mesh.adjacency.size(), Eigen::RowVector2d::Constant(std::nan("")));
  for (int vertex = 0; vertex < std::ssize(mesh.adjacency); ++vertex) {
    if (!mesh.is_measured(vertex)) continue;
    std::vector<double> x, y;
    for (const int neighbour : mesh.adjacency[vertex]) {
      if (!mesh.is_measured(neighbour)) continue;
      x.push_back(moved_by(neighbour, 0));
      y.push_back(moved_by(neighbour, 1));
    }
    if (x.size() >= 2) beyond[vertex] = moved_by.row(vertex).head<2>() - Eigen::RowVector2d(median(x), median(y));
  }
  return beyond;
}

/// Under the strongest pull of the images with known answers, 0.9 spacings, no marker moved more than 0.16 of a
/// spacing away from the median of its measured neighbours; one on the wrong site of the lattice is a whole spacing
/// off.
constexpr double largest_jump = 0.5;

void require_no_tear(const State& state) {
  const Mesh& mesh = state.mesh;
  const std::vector<Eigen::RowVector2d> beyond = moved_beyond_neighbours(mesh);
  double worst = 0;
  int worst_vertex = -1;
  for (int vertex = 0; vertex < std::ssize(beyond); ++vertex)
    if (const double jump = beyond[vertex].norm(); jump > worst) worst = jump, worst_vertex = vertex;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(worst > largest_jump * spacing)) return;
  refuse_lattice_near(mesh.detected.row(worst_vertex),
                      fmt::format("the marker there moved {:.2g} px more than its neighbours, whose spacing is {:.3g} "
                                  "px. A gel does not tear so, but a marker put on the wrong site of the lattice "
                                  "does, as around a gap of several missing markers",
                                  worst, spacing));
}

/// A pull bends the displacement, so that a marker moves beyond its neighbours by what the curvature gives, but its
/// neighbours move beyond theirs alike. A step printed into the lattice, as where part of a row is shifted along it,
/// moves the markers of that row beyond their neighbours, and the neighbours not. Measured in spacings, by how much a
/// marker moves beyond its neighbours more than they move beyond theirs, as a rule: at most 0.022 on the images with
/// known answers of 2,900 markers, 0.033 on the small ones, 0.095 on dim ones, and 0.12 on those whose pull is 0.9
/// spacings, with dirt and missing markers (five seeds each; ten of the small); 0.33 to 0.34 on markers of a row
/// printed a third of a spacing along it. A marker dragged by a speck that its judgement left in lies off alike. The
/// median of these was 0.003 to 0.004 on all but the dim images, where it was 0.012 and their largest 8 times that: a
/// step must also stand out of the noise of detection.
/// How far each marker inside the outer rings moved beyond its neighbours more than they moved beyond theirs, in
/// pixels; NaN where that is not judged: a marker on the wrong site, which tears the lattice, or one with fewer than
/// three such neighbours. The outer rings count as not displaced, which is no measurement of the gel.
std::vector<double> steps_beyond_neighbours(const State& state, double spacing) {
  const Mesh& mesh = state.mesh;
  const std::vector<Eigen::RowVector2d> beyond = moved_beyond_neighbours(mesh);
  std::vector<bool> is_free(beyond.size());
  for (const int vertex : state.measurable_markers()) is_free[vertex] = true;
  const auto judged = [&](int vertex) {
    return is_free[vertex] && beyond[vertex].allFinite() && beyond[vertex].norm() <= largest_jump * spacing;
  };
  std::vector<double> step(beyond.size(), std::nan(""));
  for (int vertex = 0; vertex < std::ssize(beyond); ++vertex) {
    if (!judged(vertex)) continue;
    std::vector<double> x, y;
    for (const int neighbour : mesh.adjacency[vertex]) {
      if (!judged(neighbour)) continue;
      x.push_back(beyond[neighbour].x());
      y.push_back(beyond[neighbour].y());
    }
    if (x.size() >= 3) step[vertex] = (beyond[vertex] - Eigen::RowVector2d(median(x), median(y))).norm();
  }
  return step;
}

void require_no_printed_step(const State& state) {
  constexpr double least_step = 0.2;
  constexpr double step_over_noise = 20;
  const Mesh& mesh = state.mesh;
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  std::vector<double> step = steps_beyond_neighbours(state, spacing);
  std::vector<double> judged_steps;
  for (double& value : step) {
    value /= spacing;
    if (std::isfinite(value)) judged_steps.push_back(value);
  }
  if (judged_steps.empty()) return;
  const double largest_step = std::max(least_step, step_over_noise * median(std::move(judged_steps)));
  int worst = -1;
  for (int vertex = 0; vertex < std::ssize(step); ++vertex)
    if (step[vertex] > largest_step && (worst < 0 || step[vertex] > step[worst])) worst = vertex;
  if (worst < 0) return;

  // The markers that step so, joined to the worst.
  std::vector<int> found{worst};
  std::vector<bool> seen(step.size());
  seen[found.front()] = true;
  for (std::size_t next = 0; next < found.size(); ++next)
    for (const int neighbour : mesh.adjacency[found[next]])
      if (!seen[neighbour] && step[neighbour] > largest_step) seen[neighbour] = true, found.push_back(neighbour);
  // Along one row if they form a chain of three or more.
  const bool in_a_row =
      found.size() >= 3 && std::ranges::all_of(found, [&](int vertex) {
        return std::ranges::count_if(mesh.adjacency[vertex], [&](int neighbour) { return seen[neighbour]; }) <= 2;
      });
  std::vector<double> lengths;
  const std::vector<Eigen::RowVector2d> beyond = moved_beyond_neighbours(mesh);
  for (const int vertex : found) lengths.push_back(beyond[vertex].norm());
  const Eigen::RowVector3d place = mesh.detected.row(found.front());
  throw std::runtime_error(fmt::format(
      "The lattice is printed wrongly near ({:.0f}, {:.0f}): {} there{} moved {:.2g} px beyond {} neighbours as a "
      "rule, the spacing being {:.3g} px, and those neighbours moved with the rest. No gel strains so from one marker "
      "to the next, but a print does whose row is shifted there by part of a spacing{}, and its forces would come out "
      "wrong. Image a part of the print without this fault. A picture of a print with no cell on it shows such faults: "
      "its tractions must be noise",
      place.x(), place.y(), found.size() == 1 ? std::string("a marker") : fmt::format("{} markers", found.size()),
      in_a_row ? " along one row" : "", median(std::move(lengths)), found.size() == 1 ? "its" : "their", spacing,
      found.size() < 3 ? ", or a speck on a marker that was not told apart from it" : ""));
}

/// A marker printed doubled, a second one a pixel or two beside it, drags the fit of the one that detection finds by
/// up to half that, far beyond the error that the fit gives itself; so does a speck beside it. Most such markers are
/// judged specks, but not all, and those left in spoil the tractions around them. As the share of the markers inside
/// the outer rings that moved beyond their neighbours, more than these beyond theirs, by more than
/// `step_over_fit_error` times the error of the fits around them, on the images with known answers: at most 0.3 %
/// on those of every preset (and 0.5 % with a tenth of the markers in the picture doubled as dim images), 0.6 % with
/// specks of dirt beside up to 3 % of the markers, whose forces came out right; with 10 to 20 % doubled, 1.0 to 14 %,
/// with the error of the tractions 2 to 6 times that of the single print.
void require_single_markers(const State& state) {
  constexpr double step_over_fit_error = 8;
  constexpr double least_step = 0.04;
  constexpr double largest_share = 0.015;
  const Mesh& mesh = state.mesh;
  if (mesh.params.size() != mesh.detected.rows()) return;
  const auto fitted = [&](int vertex) { return mesh.params.A(vertex) != 0; };
  const auto fit_error = [&](int vertex) { return std::hypot(mesh.params.std_x(vertex), mesh.params.std_y(vertex)); };
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  const std::vector<double> step = steps_beyond_neighbours(state, spacing);
  int judged = 0;
  std::vector<int> dragged;
  for (int vertex = 0; vertex < std::ssize(step); ++vertex) {
    if (!std::isfinite(step[vertex]) || !fitted(vertex)) continue;
    std::vector<double> errors{fit_error(vertex)};
    for (const int neighbour : mesh.adjacency[vertex])
      if (fitted(neighbour)) errors.push_back(fit_error(neighbour));
    const double typical = std::max(median(std::move(errors)), Mesh::finest_detail);
    ++judged;
    if (step[vertex] > std::max(step_over_fit_error * typical, least_step * spacing)) dragged.push_back(vertex);
  }
  if (!(std::ssize(dragged) > largest_share * judged)) return;
  const Eigen::RowVector3d middle = mesh.detected(dragged, Eigen::all).colwise().mean();
  throw std::runtime_error(fmt::format(
      "The markers are disturbed over much of the lattice: {} of the {} inside its outer rings ({:.1f} %), around "
      "({:.0f}, {:.0f}) as a rule, moved beyond their neighbours by more than {:g} times the error of their fits, "
      "though those neighbours did not. Markers printed doubled, a second one a pixel or two beside each, drag their "
      "fits so, as does dirt beside many markers; a print whose spacing steps from one marker to the next moves them "
      "so too. The forces would come out wrong. Image a part of the print whose markers are single, clean and evenly "
      "spaced",
      dragged.size(), judged, 100.0 * static_cast<double>(dragged.size()) / judged, middle.x(), middle.y(),
      step_over_fit_error));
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
  require_no_printed_step(*this);
  require_regular_rest(*this);
  require_no_tear(*this);
  require_single_markers(*this);
}

void State::require_undisplaced_rim() const {
  const RimStrain strain = rim_strain(mesh, outer_rings(), image, sigma);
  if (!(strain.largest > largest_strain_over_noise * strain.noise &&
        strain.largest > largest_strain_over_cell * strain.under_cell))
    return;
  const std::string seen = fmt::format(
      "The two outer rings of the lattice, which count as not displaced, are strained near ({:.0f}, {:.0f}): their "
      "edges there differ from the spacing of {:.3g} pixels by {:.2g} %, {:.1f} times what the noise of detection "
      "leaves, and {:.0f} % as much as where the lattice is strained most",
      strain.place.x(), strain.place.y(), strain.spacing, 100 * strain.largest, strain.largest / strain.noise,
      100 * strain.largest / strain.under_cell);
  // Where the lattice ends well inside the picture, markers are missing there, or were not found.
  if (image.size() > 0) {
    const Eigen::RowVector2d at = strain.place;
    const double from_edge =
        std::min({at.x() - 0.5, image.rows() + 0.5 - at.x(), at.y() - 0.5, image.cols() + 0.5 - at.y()});
    if (from_edge > 4 * strain.spacing)
      throw std::runtime_error(fmt::format(
          "{}. The lattice ends there {:.0f} px inside the picture, where markers are missing or were not found, and "
          "the cell's pull reaches its end: its forces would come out wrong. Should markers be visible there, add the "
          "markers in stage 1; else image a part of the gel whose markers are whole around the cell",
          seen, from_edge));
  }
  throw std::runtime_error(fmt::format(
      "{}. The cell's pull reaches them, and its forces would come out too small: image more of the lattice around the "
      "cell. Should the lattice be wrong there instead, mend it",
      seen));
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
