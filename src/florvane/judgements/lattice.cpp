// The judgements of the lattice, each with its bounds below. The measurements that set a bound stand in
// docs/validation.md, under the heading that its comment names.

#include "florvane/judgements/lattice.hpp"

#include <fmt/format.h>

#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "florvane/judgements/defects_near.hpp"
#include "florvane/judgements/light.hpp"
#include "florvane/planar/graph_search.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/nearby_medians.hpp"
#include "florvane/utils/place_grid.hpp"
#include "geometry/edges.hpp"

namespace florvane {
namespace {

// The bounds, by check; each heading is that of docs/validation.md, "The lattice checks", that gives the measurements
// behind it. Lengths are in spacings unless said otherwise.

// Gaps.
/// Sites with no measured neighbour that a gap may hold wherever the gel moves, as around a single missing marker.
constexpr int gap_most_inner_sites = 1;
/// Edges from a measurement beyond which the forces in a gap are unknown wherever it lies: set by gaps of 37 markers.
constexpr int gap_deepest_anywhere = 3;
/// Strain around a gap's inner sites, over the lattice's median, both less what the noise of detection gives, that
/// shows a pull: set by gaps at and far from adhesions, in bright and in dim light.
constexpr double gap_largest_strain = 2.5;
/// The median strain that noise alone gives an edge, over the errors of its two markers' fits combined: the fits state
/// the scatter of detection about 1.4 times too small, and the median of the length of a two-dimensional normal error
/// is 0.83 times its root mean square.
constexpr double gap_noise_over_fit_errors = 1.15;
/// Share of the noise's median strain below which the lattice's median strain, less the noise, is not told from none.
constexpr double gap_least_typical_over_noise = 0.5;
/// Edges near a site below which the strain there is not judged, as a few outliers would move their median.
constexpr int gap_fewest_edges = 10;

// Printed steps.
/// Step beyond the neighbours' steps that no pull gives: set by sound images against rows printed shifted.
constexpr double step_least = 0.2;
/// Times the median step that a step must reach, to stand out of detection's noise: set by dim images.
constexpr double step_over_noise = 20;
/// Reach of the defects of the image that a step is laid to, about the window of a fit and its neighbours' fits.
constexpr double step_cause_reach = 3;
/// Reach of the markers to which a smooth displacement is fitted around a marker: two rings, over which a pull's
/// curvature is smooth.
constexpr double step_field_reach = 2.05;
/// Markers within that reach below which no field is fitted: six unknowns a direction, and room to leave some out.
constexpr int step_field_fewest = 10;
/// Times the median misfit of the field beyond which a marker is left out of its fit, as a shifted row-mate is: set by
/// shifted rows against sound images, on which 2 to 3 gave the same outcome.
constexpr double step_field_outlier = 2.5;
/// Misfit below which no marker is left out of the field's fit, so that a field fitted nearly exactly keeps them all.
constexpr double step_field_least_outlier = 0.02;
/// Rounds of leaving out markers that the field misfits.
constexpr int step_field_rounds = 3;

// Printed steps in the outer rings.
/// Offset from the midpoints of its opposite neighbours, in spacings, beyond which a marker of the outer rings lies off
/// a regular lattice: set by sound images (at most 0.009) against whole rows shifted by half a spacing (0.25 beside
/// the row).
constexpr double ring_step_least = 0.05;
/// Share of the worst marker's offset that another's within a reach of spacings must reach: beside a shifted row the
/// markers of the rows on either side, two edges apart, lie off by half as much as the row's own, or by as much as
/// each other.
constexpr double ring_step_least_company = 0.4;
constexpr double ring_step_company_reach = 2.05;
/// Reach, in spacings, of each of the two ends of a shifted row: markers off the lattice beyond it from both are no
/// single row's, and are left to the judgement of a scan that vibrates.
constexpr double ring_step_reach = 4;
/// Turn, in radians, of the line through the two ends from an edge of the lattice, and distance from it, in spacings,
/// within which markers off the lattice lie along one row: the rows beside it lie 0.87 spacings from it.
constexpr double ring_row_turn = 0.17;
constexpr double ring_row_width = 1.05;
/// Range of the offset of a neighbour of the worst marker, over the worst's along it, that shows a seam: the
/// neighbours on its two sides lie off by opposite and about equal amounts. Beside a shifted row, the markers off by
/// opposite amounts lie on its two sides, two edges apart, and its own lie off by twice the opposite or by none.
constexpr double ring_seam_least_ratio = -1.5;
constexpr double ring_seam_most_ratio = -0.7;

// Rest lengths.
/// Misfit of an edge at rest from the spacing: set by sound lattices with missing markers against skipped links.
constexpr double rest_largest_misfit = 0.5;

// Tears.
/// Move beyond the median of the measured neighbours: set by the strongest pull against a marker on the wrong site.
constexpr double tear_largest_jump = 0.5;

// Doubled markers.
/// Times the fit error around a marker that a step no pull gives must pass to count as dragged: set by doubled prints.
constexpr double drag_over_fit_error = 8;
/// Step that a dragged marker must also pass, so that the finest fits do not count.
constexpr double drag_least = 0.04;
/// Share of the markers inside the outer rings that may be judged specks or dragged: set by sound images against
/// doubled prints.
constexpr double disturbed_largest_share = 0.13;

/// Refuses a lattice that is wrong near `at`, saying what shows it.
[[noreturn]] void refuse_lattice_near(const Eigen::RowVector3d& at, std::string_view evidence) {
  throw std::runtime_error(fmt::format(
      "The lattice is wrong near ({:.0f}, {:.0f}): {}. Check the lattice there in stage 2 and add the markers that you "
      "can make out",
      at.x(), at.y(), evidence));
}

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
  std::vector<int> measured;
  std::vector<bool> unmeasured(count);
  for (int vertex = 0; vertex < count; ++vertex) {
    if (mesh.is_measured(vertex)) measured.push_back(vertex);
    unmeasured[vertex] = !mesh.is_measured(vertex) && !mesh.adjacency[vertex].empty();
  }
  // How many edges each site lies from a measurement, by a search from all measured markers at once.
  const std::vector<int> depth = hops_from(mesh.adjacency, measured).count;
  std::vector<Gap> gaps;
  for (std::vector<int>& sites : connected_groups(mesh.adjacency, unmeasured)) {
    Gap gap;
    for (const int site : sites) gap.depth.push_back(depth[site] < 0 ? std::numeric_limits<int>::max() : depth[site]);
    gap.sites = std::move(sites);
    gaps.push_back(std::move(gap));
  }
  return gaps;
}

/// Whether the steps of `vertex` are judged: a marker inside the outer rings, which count as not displaced, with a
/// move beyond its neighbours; not one on the wrong site, which tears the lattice.
bool is_steady(const LatticeMoves& lattice, int vertex) {
  const Eigen::RowVector2d& beyond = lattice.beyond[vertex];
  return lattice.is_free[vertex] && beyond.allFinite() && beyond.norm() <= tear_largest_jump * lattice.spacing;
}

/// `off` less what a pull gives along `pulled`: a marker pulled harder than its neighbours steps beyond them along
/// their displacement, and by no more than that displacement.
double beyond_the_pull(const Eigen::RowVector2d& off, const Eigen::RowVector2d& pulled) {
  const double pull = pulled.norm();
  const Eigen::RowVector2d along = pull > 0 ? Eigen::RowVector2d(pulled / pull) : Eigen::RowVector2d::Zero();
  return (off - std::clamp(off.dot(along), 0.0, pull) * along).norm();
}

/// How far each marker moved beyond its neighbours more than they moved beyond theirs, in pixels; `less_the_pull`,
/// less what a pull gives (`beyond_the_pull`). NaN where not `is_steady`, or with fewer than three steady neighbours.
std::vector<double> steps_beyond_neighbours(const LatticeMoves& lattice, bool less_the_pull) {
  const std::vector<Eigen::RowVector2d>& beyond = lattice.beyond;
  std::vector<double> step(beyond.size(), std::nan(""));
  for (int vertex = 0; vertex < std::ssize(beyond); ++vertex) {
    if (!is_steady(lattice, vertex)) continue;
    std::vector<double> x, y;
    for (const int neighbour : lattice.mesh.adjacency[vertex]) {
      if (!is_steady(lattice, neighbour)) continue;
      x.push_back(beyond[neighbour].x());
      y.push_back(beyond[neighbour].y());
    }
    if (x.size() < 3) continue;
    const Eigen::RowVector2d stepped = beyond[vertex] - Eigen::RowVector2d(median(x), median(y));
    // The displacement of the neighbours, as a rule.
    const Eigen::RowVector2d pulled = lattice.moved_by.row(vertex).head<2>() - beyond[vertex];
    step[vertex] = less_the_pull ? beyond_the_pull(stepped, pulled) : stepped.norm();
  }
  return step;
}

/// The displacement at the middle of a quadratic field fitted to `moved` at `places` (relative to that middle, in
/// spacings), fitted again without the markers that it misfits most: the row-mates of a shifted stretch of a row step
/// alike, and would carry the field with them.
Eigen::RowVector2d smooth_displacement_at_middle(const Eigen::MatrixXd& places, const Eigen::MatrixXd& moved,
                                                 double spacing) {
  const Eigen::Index count = places.rows();
  Eigen::MatrixXd terms(count, 6);
  for (Eigen::Index k = 0; k < count; ++k) {
    const double x = places(k, 0), y = places(k, 1);
    terms.row(k) << 1, x, y, x * x, x * y, y * y;
  }
  std::vector<bool> kept(count, true);
  Eigen::MatrixXd field;
  for (int round = 0; round < step_field_rounds; ++round) {
    std::vector<Eigen::Index> rows;
    for (Eigen::Index k = 0; k < count; ++k)
      if (kept[k]) rows.push_back(k);
    field = terms(rows, Eigen::all).colPivHouseholderQr().solve(moved(rows, Eigen::all));
    const Eigen::VectorXd misfit = (moved - terms * field).rowwise().norm();
    std::vector<double> kept_misfits;
    for (const Eigen::Index k : rows) kept_misfits.push_back(misfit(k));
    const double most =
        std::max(step_field_outlier * median(std::move(kept_misfits)), step_field_least_outlier * spacing);
    std::vector<bool> next(count);
    for (Eigen::Index k = 0; k < count; ++k) next[k] = misfit(k) <= most;
    if (std::ranges::count(next, true) < step_field_fewest || next == kept) break;
    kept = std::move(next);
  }
  return field.row(0);
}

/// How far each steady marker lies off the smooth displacement (`smooth_displacement_at_middle`) of the other steady
/// markers within `step_field_reach` spacings, in pixels, less what a pull gives along it (`beyond_the_pull`). NaN
/// where too few lie around to fit it.
std::vector<double> steps_off_smooth_field(const LatticeMoves& lattice) {
  const Mesh& mesh = lattice.mesh;
  const double spacing = lattice.spacing;
  std::vector<int> judged;
  PlaceGrid places(step_field_reach * spacing);
  for (int vertex = 0; vertex < std::ssize(lattice.beyond); ++vertex) {
    if (!is_steady(lattice, vertex)) continue;
    judged.push_back(vertex);
    places.add(mesh.detected.row(vertex).head<2>());
  }
  std::vector<double> step(lattice.beyond.size(), std::nan(""));
  for (const int vertex : judged) {
    const Eigen::RowVector2d centre = mesh.detected.row(vertex).head<2>();
    std::vector<int> around;
    places.within_reach(centre, [&](int k) {
      if (judged[k] != vertex) around.push_back(judged[k]);
    });
    if (std::ssize(around) < step_field_fewest) continue;
    Eigen::MatrixXd at(std::ssize(around), 2), moved(std::ssize(around), 2);
    for (Eigen::Index k = 0; k < std::ssize(around); ++k) {
      at.row(k) = (mesh.detected.row(around[k]).head<2>() - centre) / spacing;
      moved.row(k) = lattice.moved_by.row(around[k]).head<2>();
    }
    const Eigen::RowVector2d expected = smooth_displacement_at_middle(at, moved, spacing);
    step[vertex] = beyond_the_pull(lattice.moved_by.row(vertex).head<2>() - expected, expected);
  }
  return step;
}

/// Whether at least two of the three pairs of opposite neighbours of `vertex` are both measured. A gradient of the
/// displacement moves opposite neighbours by opposite amounts, so only then does their median place it to first order:
/// where specks or made-up points leave its measured neighbours to one side, a steep pull moves it beyond them.
bool is_placed_by_neighbours(const Mesh& mesh, int vertex) {
  if (!mesh.is_regular(vertex)) return false;
  const std::vector<int>& around = mesh.adjacency[vertex];
  // Opposite about the middle of the ring of neighbours, which a marker dragged off its site does not move.
  const Eigen::RowVector2d centre = mesh.detected(around, Eigen::seqN(0, 2)).colwise().mean();
  int pairs = 0;
  for (std::size_t a = 0; a < around.size(); ++a) {
    const Eigen::RowVector2d to_a = mesh.detected.row(around[a]).head<2>() - centre;
    // The neighbour most nearly opposite, each pair counted from its first member.
    std::size_t opposite = a;
    for (std::size_t b = 0; b < around.size(); ++b)
      if (b != a && (mesh.detected.row(around[b]).head<2>() - centre).dot(to_a) <
                        (mesh.detected.row(around[opposite]).head<2>() - centre).dot(to_a))
        opposite = b;
    if (opposite > a && mesh.is_measured(around[a]) && mesh.is_measured(around[opposite])) ++pairs;
  }
  return pairs >= 2;
}

/// A strain with what noise gives it taken away, as the two add in squares.
double less_noise(double strain, double noise) { return std::sqrt(std::max(strain * strain - noise * noise, 0.0)); }

/// The strain of the edges between measured markers, and what noise gives it, near each place, within a spacing beyond
/// the nearest measurement for the sites that lie 2 to `gap_deepest_anywhere` edges from one; and the lattice's median
/// strain less the noise, `typical`, by which a gap's strain is judged.
struct StrainAroundGaps {
  std::map<int, NearbyMedians> around, noise_around;
  double noise = 0, typical = 0;
};

StrainAroundGaps strain_around_gaps(const LatticeMoves& lattice) {
  const Mesh& mesh = lattice.mesh;
  const Eigen::MatrixXd& moved_by = lattice.moved_by;
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  const double spacing = lattice.spacing;
  const bool has_fits = mesh.params.size() == mesh.detected.rows();
  const auto fit_error = [&](int vertex) {
    return has_fits ? std::hypot(mesh.params.std_x(vertex), mesh.params.std_y(vertex)) : 0.0;
  };
  StrainAroundGaps found;
  for (int depth = 2; depth <= gap_deepest_anywhere; ++depth) {
    found.around.emplace(depth, NearbyMedians((depth + 1) * spacing, gap_fewest_edges));
    found.noise_around.emplace(depth, NearbyMedians((depth + 1) * spacing, gap_fewest_edges));
  }
  std::vector<double> everywhere, noises;
  for (const auto& edge : edges.rowwise()) {
    const double strain = (moved_by.row(edge(0)) - moved_by.row(edge(1))).head<2>().norm();
    if (!std::isfinite(strain)) continue;
    const double noise = gap_noise_over_fit_errors * std::hypot(fit_error(edge(0)), fit_error(edge(1)));
    everywhere.push_back(strain);
    noises.push_back(noise);
    const Eigen::RowVector2d middle = (mesh.detected.row(edge(0)) + mesh.detected.row(edge(1))).head<2>() / 2;
    for (auto& [depth, field] : found.around) field.add(middle, strain);
    for (auto& [depth, field] : found.noise_around) field.add(middle, noise);
  }
  found.noise = noises.empty() ? 0 : median(std::move(noises));
  found.typical = std::max({less_noise(everywhere.empty() ? 0 : median(std::move(everywhere)), found.noise),
                            gap_least_typical_over_noise * found.noise, 1e-9});
  return found;
}

/// How strained the gel is around a gap: the median, over its sites with no measured neighbour that lie within
/// `gap_deepest_anywhere` edges of a measurement, of the strain around each over the lattice's, both less the noise;
/// whether any site is judged so; and the most strained site's place.
struct GapStrain {
  double ratio = 0;
  bool is_judged = false;
  Eigen::RowVector3d at;
};

GapStrain strain_of_gap(const Mesh& mesh, const Gap& gap, const StrainAroundGaps& strains) {
  const std::vector<int> inner = gap.inner();
  // The median over those sites, so that a compact gap is judged by the gel all around it.
  std::vector<double> ratios;
  double most = 0;
  GapStrain found{0, false, mesh.detected.row(inner.front())};
  for (std::size_t k = 0; k < gap.sites.size(); ++k) {
    if (gap.depth[k] < 2 || gap.depth[k] > gap_deepest_anywhere) continue;
    const Eigen::RowVector2d place = mesh.detected.row(gap.sites[k]).head<2>();
    const double strain =
        less_noise(strains.around.at(gap.depth[k]).near(place), strains.noise_around.at(gap.depth[k]).near(place)) /
        strains.typical;
    if (!std::isfinite(strain)) continue;
    ratios.push_back(strain);
    if (strain > most) most = strain, found.at = mesh.detected.row(gap.sites[k]);
  }
  // Where no site is judged, too few markers around the gap are measured to tell whether the cell pulls there.
  found.is_judged = !ratios.empty();
  found.ratio = found.is_judged ? median(std::move(ratios)) : 0;
  return found;
}

/// Refuses the lattice for `gap`, which is too deep, or whose strain is not judged or shows a pull, saying which and
/// what the gap holds.
[[noreturn]] void refuse_gap(const Mesh& mesh, const Gap& gap, const GapStrain& strain, const std::string& seen) {
  const int deepest = gap.deepest();
  const Eigen::RowVector3d centre = mesh.detected(gap.sites, Eigen::all).colwise().mean();
  std::string why;
  if (deepest > gap_deepest_anywhere)
    why = fmt::format(
        "a site in it lies {} edges from the nearest measured marker, so that the forces within it are unknown",
        deepest == std::numeric_limits<int>::max() ? std::string("many") : std::to_string(deepest));
  else if (!strain.is_judged)
    why = fmt::format(
        "fewer than {} edges between measured markers lie around each of its sites that no measured marker "
        "neighbours, so whether the cell pulls there is unknown",
        gap_fewest_edges);
  else
    why = fmt::format(
        "the gel around it near ({:.0f}, {:.0f}) is strained {:.1f} times as much as the lattice as a rule, beyond "
        "what the noise of detection gives both, so the cell pulls there",
        strain.at.x(), strain.at.y(), strain.ratio);
  const std::string what =
      std::ranges::all_of(gap.sites, [&](int vertex) { return mesh.verdicts.at(vertex) == Verdict::made_up; })
          ? fmt::format("{} missing markers", gap.sites.size())
          : fmt::format("{} sites without a measurement ({}{})", gap.sites.size(), causes_of(mesh, gap.sites), seen);
  throw std::runtime_error(fmt::format("The lattice has a gap of {} near ({:.0f}, {:.0f}): {}. {}", what, centre.x(),
                                       centre.y(), why, remedies_for(mesh, gap.sites)));
}

}  // namespace

LatticeMoves::LatticeMoves(const Mesh& mesh, std::vector<int> measurable)
    : mesh(mesh),
      measurable(std::move(measurable)),
      is_free(mesh.detected.rows()),
      spacing(median_edge_length(mesh.detected, mesh.triangles)),
      moved_by(mesh.displacement()),
      beyond(mesh.adjacency.size(), Eigen::RowVector2d::Constant(std::nan(""))) {
  for (const int vertex : this->measurable) is_free[vertex] = true;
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
}

void require_measurable_markers(const Mesh& mesh, const std::vector<int>& measurable, std::string_view markers) {
  if (std::ranges::any_of(measurable, [&](int vertex) { return mesh.is_measured(vertex); })) return;
  if (measurable.empty())
    throw std::runtime_error(fmt::format(
        "Nothing can be measured: {}, but none of them has six neighbours inside the two outer rings of the lattice, "
        "which count as not displaced. Image more of the lattice around the cell",
        markers));
  throw std::runtime_error(fmt::format(
      "Nothing can be measured: {}, but none of the {} inside the two outer rings of the lattice, which count as not "
      "displaced, is a measurement: each was made up to fill a gap or left out, as for a speck of dirt beside it. "
      "Image more of the lattice around the cell",
      markers, measurable.size()));
}

// Relaxation finds rest positions only for markers with six neighbours; any other inside the outer rings would be taken
// as not displaced. Untangling fills the holes of missing markers, so one that is left is a wrong link. The ring inside
// the outer rings is left out too, as the rim has lobes that its loop does not hold.
void require_no_hole(const Mesh& mesh, const Eigen::VectorXi& near_rim) {
  std::vector<bool> is_outer(mesh.detected.rows());
  for (const int vertex : near_rim) is_outer[vertex] = true;
  for (int vertex = 0; vertex < std::ssize(mesh.adjacency); ++vertex) {
    if (is_outer[vertex] || mesh.adjacency[vertex].empty() || mesh.is_regular(vertex)) continue;
    refuse_lattice_near(mesh.detected.row(vertex),
                        fmt::format("the marker there has {} neighbours instead of six, at a hole that could not be "
                                    "filled or where rows meet wrongly, as around a gap of several missing markers",
                                    mesh.adjacency[vertex].size()));
  }
}

// The forces in a gap of unmeasured sites, whatever left them so, follow from the markers around it alone. What counts
// is how far its sites lie from a measurement: in a gap one or two markers wide each has a measured neighbour.
void require_no_wide_gap_where_the_gel_moves(const LatticeMoves& lattice, const LightAroundMarkers& light) {
  const Mesh& mesh = lattice.mesh;
  const std::vector<Gap> gaps = gaps_of(mesh);
  const auto is_wide = [](const Gap& gap) { return std::ssize(gap.inner()) > gap_most_inner_sites; };
  if (std::ranges::none_of(gaps, is_wide)) return;
  const StrainAroundGaps strains = strain_around_gaps(lattice);
  for (const Gap& gap : gaps) {
    if (!is_wide(gap)) continue;
    const GapStrain strain = strain_of_gap(mesh, gap, strains);
    if (gap.deepest() <= gap_deepest_anywhere && strain.is_judged && !(strain.ratio > gap_largest_strain)) continue;
    // What put the places of a stretch off, where the check of the light sees it.
    const bool has_places_off =
        std::ranges::any_of(gap.sites, [&](int vertex) { return mesh.verdicts.at(vertex) == Verdict::place_off; });
    const Eigen::RowVector2d centre = mesh.detected(gap.sites, Eigen::all).colwise().mean().head<2>();
    refuse_gap(mesh, gap, strain, has_places_off ? unexplained_light_near(mesh, light, centre, lattice.spacing) : "");
  }
}

// Under a pull a marker's neighbours move beyond theirs as it moves beyond them, or it steps along their displacement.
// A row of the print shifted along itself, or a speck's drag, steps its markers alone and across the pull. A step must
// stand out of detection's noise, and off a smooth field through the markers around, which follows a sharp pull.
void require_no_printed_step(const LatticeMoves& lattice) {
  const Mesh& mesh = lattice.mesh;
  const double spacing = lattice.spacing;
  // The step of each marker beyond what a pull gives, and its whole step.
  std::vector<double> beyond_pull = steps_beyond_neighbours(lattice, true);
  std::vector<double> step = steps_beyond_neighbours(lattice, false);
  std::vector<double> off_field = steps_off_smooth_field(lattice);
  std::vector<double> judged_steps, judged_off_field;
  for (std::size_t vertex = 0; vertex < step.size(); ++vertex) {
    if (!is_placed_by_neighbours(mesh, static_cast<int>(vertex))) beyond_pull[vertex] = std::nan("");
    beyond_pull[vertex] /= spacing, step[vertex] /= spacing, off_field[vertex] /= spacing;
    if (!std::isfinite(beyond_pull[vertex])) continue;
    judged_steps.push_back(beyond_pull[vertex]);
    if (std::isfinite(off_field[vertex])) judged_off_field.push_back(off_field[vertex]);
  }
  if (judged_steps.empty()) return;
  const double largest_step = std::max(step_least, step_over_noise * median(std::move(judged_steps)));
  const double largest_off_field = judged_off_field.empty()
                                       ? step_least
                                       : std::max(step_least, step_over_noise * median(std::move(judged_off_field)));
  // Where the pull bends sharply, as under an adhesion narrower than the spacing, the neighbours step beyond theirs
  // unlike the marker, but a smooth field through the markers around places it; a print's step or a speck's drag it
  // does not. Where no field could be fitted, the step alone is judged.
  const auto is_stepped = [&](int vertex) {
    return beyond_pull[vertex] > largest_step && !(off_field[vertex] <= largest_off_field);
  };
  int worst = -1;
  for (int vertex = 0; vertex < std::ssize(beyond_pull); ++vertex)
    if (is_stepped(vertex) && (worst < 0 || beyond_pull[vertex] > beyond_pull[worst])) worst = vertex;
  if (worst < 0) return;

  // The markers that step so, joined to the worst, by their whole step: beside it, a stretch shifted along the pull
  // is a print's too.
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
  for (const int vertex : found) lengths.push_back(lattice.beyond[vertex].norm());
  const Eigen::RowVector3d place = mesh.detected.row(found.front());
  const std::string stepped =
      fmt::format("{} there{} moved {:.2g} px beyond {} neighbours, which moved with the rest (spacing {:.3g} px)",
                  found.size() == 1 ? std::string("a marker") : fmt::format("{} markers", found.size()),
                  in_a_row ? " along one row" : "", median(lengths), found.size() == 1 ? "its" : "their", spacing);
  if (const std::vector<int> defects = defects_near(mesh, place.head<2>(), step_cause_reach * spacing);
      !defects.empty())
    throw std::runtime_error(fmt::format(
        "The markers near ({:.0f}, {:.0f}) step beyond their neighbours: {}. Within {:.0f} px of them, detection left "
        "out {}, whose light drags the fits around them. {}",
        place.x(), place.y(), stepped, step_cause_reach * spacing, causes_of(mesh, defects),
        remedies_for(mesh, defects)));
  throw std::runtime_error(fmt::format(
      "The lattice is printed wrongly near ({:.0f}, {:.0f}): {}. No gel strains so, but a row of the print shifted by "
      "part of a spacing does{}. Image a part of the print without this fault",
      place.x(), place.y(), stepped, found.size() < 3 ? ", or a speck not told apart from its marker" : ""));
}

// The outer rings rest where they were found, so that a row of the print shifted along itself all the way to them
// shifts the rest state too, and relaxation spreads its step over the interior as a pull would. There the lattice is
// regular: a marker lies at the midpoint of each pair of its opposite neighbours, and beside a shifted row by half of
// the shift off two of its three pairs.
void require_no_printed_step_in_rings(const Mesh& mesh, const Eigen::VectorXi& outer) {
  const double spacing = median_edge_length(mesh.detected, mesh.triangles);
  if (!(spacing > 0)) return;
  // A neighbour judged a speck, or dragged, still lies within a share of a spacing of its marker: beside a shifted row
  // its markers are judged specks, and an isolated speck moves only one pair's midpoint.
  const auto is_placed = [&](int vertex) {
    const Verdict verdict = mesh.verdicts.at(vertex);
    return mesh.is_measured(vertex) || verdict == Verdict::speck || verdict == Verdict::dragged;
  };
  std::vector<int> judged;
  std::vector<Eigen::RowVector2d> offsets;
  for (const int vertex : outer) {
    const std::vector<int>& around = mesh.adjacency[vertex];
    if (around.size() != 6 || !mesh.is_measured(vertex) || !std::ranges::all_of(around, is_placed)) continue;
    const Eigen::RowVector2d place = mesh.detected.row(vertex).head<2>();
    std::vector<int> by_turn = around;
    const auto turn = [&](int neighbour) {
      const Eigen::RowVector2d to = mesh.detected.row(neighbour).head<2>() - place;
      return std::atan2(to.y(), to.x());
    };
    std::ranges::sort(by_turn, {}, turn);
    std::vector<double> x, y;
    for (int k = 0; k < 3; ++k) {
      const Eigen::RowVector2d middle =
          (mesh.detected.row(by_turn[k]) + mesh.detected.row(by_turn[k + 3])).head<2>() / 2 - place;
      x.push_back(middle.x()), y.push_back(middle.y());
    }
    const Eigen::RowVector2d offset = -Eigen::RowVector2d(median(x), median(y));
    if (!(offset.norm() < spacing / 2)) continue;
    judged.push_back(vertex);
    offsets.push_back(offset);
  }
  if (judged.empty()) return;
  const auto worst =
      std::ranges::max_element(offsets, {}, [](const Eigen::RowVector2d& o) { return o.norm(); }) - offsets.begin();
  const Eigen::RowVector2d most = offsets[worst];
  if (!(most.norm() > ring_step_least * spacing)) return;
  const Eigen::RowVector2d at = mesh.detected.row(judged[worst]).head<2>();
  // A marker that dirt drags lies off alone: its neighbours each have one pair that it moves.
  const std::vector<int>& beside = mesh.adjacency[judged[worst]];
  std::vector<int> off;
  bool has_company = false;
  for (std::size_t k = 0; k < judged.size(); ++k) {
    if (offsets[k].norm() > ring_step_least * spacing) off.push_back(static_cast<int>(k));
    const double distance = (mesh.detected.row(judged[k]).head<2>() - at).norm();
    if (k != static_cast<std::size_t>(worst) && distance <= ring_step_company_reach * spacing)
      has_company = has_company || offsets[k].norm() >= ring_step_least_company * most.norm();
    if (!std::ranges::binary_search(beside, judged[k])) continue;
    const double ratio = offsets[k].dot(most) / most.squaredNorm();
    if (ratio >= ring_seam_least_ratio && ratio <= ring_seam_most_ratio) return;
  }
  if (!has_company) return;
  // The other end of the row, where the rings hold it too; markers off elsewhere as well are no single row's.
  const auto farthest =
      *std::ranges::max_element(off, {}, [&](int k) { return (mesh.detected.row(judged[k]).head<2>() - at).norm(); });
  const Eigen::RowVector2d other = mesh.detected.row(judged[farthest]).head<2>();
  const auto is_near = [&](int k, const Eigen::RowVector2d& end) {
    return (mesh.detected.row(judged[k]).head<2>() - end).norm() <= ring_step_reach * spacing;
  };
  // A row that runs along the rings lies off all along them, within a spacing of the line through its ends.
  const Eigen::RowVector2d way = (other - at).normalized();
  const bool is_along_a_row =
      (other - at).norm() > 0 && std::ranges::any_of(mesh.adjacency[judged[worst]], [&](int neighbour) {
        const Eigen::RowVector2d edge = (mesh.detected.row(neighbour).head<2>() - at).normalized();
        return std::abs(edge.dot(way)) > std::cos(ring_row_turn);
      });
  const auto is_on_the_row = [&](int k) {
    const Eigen::RowVector2d from = mesh.detected.row(judged[k]).head<2>() - at;
    return is_along_a_row && std::abs(from.x() * way.y() - from.y() * way.x()) <= ring_row_width * spacing;
  };
  if (!std::ranges::all_of(off, [&](int k) { return is_near(k, at) || is_near(k, other) || is_on_the_row(k); })) return;
  const std::string also = (other - at).norm() > ring_step_reach * spacing
                               ? fmt::format(", and so do markers near ({:.0f}, {:.0f})", other.x(), other.y())
                               : std::string();
  throw std::runtime_error(fmt::format(
      "The lattice is printed wrongly near ({:.0f}, {:.0f}): in the outer rings, which count as not displaced, a "
      "marker "
      "there lies {:.2g} px off the midpoints of its opposite neighbours (spacing {:.3g} px), {} of them more than "
      "{:g} "
      "of a spacing{}. No gel strains the rings so, but a row of the print shifted along itself by part of a spacing "
      "does. Image a part of the print without this fault",
      at.x(), at.y(), most.norm(), spacing, off.size(), ring_step_least, also));
}

// The rest state is the undeformed lattice. A link that skips a missing marker shows at rest as most of a spacing off,
// and so does a row that holds a site more or fewer than those beside it, as a row of the print shifted along itself.
void require_regular_rest(const LatticeMoves& lattice) {
  const Mesh& mesh = lattice.mesh;
  const std::vector<bool>& is_free = lattice.is_free;
  const double spacing = lattice.spacing;
  const Eigen::MatrixXi edges = geometry::unique_edges(mesh.triangles);
  for (const auto& edge : edges.rowwise()) {
    if (!is_free[edge(0)] && !is_free[edge(1)]) continue;
    const double length = (mesh.points.row(edge(0)) - mesh.points.row(edge(1))).head<2>().norm();
    if (std::abs(length / spacing - 1) <= rest_largest_misfit) continue;
    const Eigen::RowVector3d at = mesh.detected.row(is_free[edge(0)] ? edge(0) : edge(1));
    const double found = (mesh.detected.row(edge(0)) - mesh.detected.row(edge(1))).head<2>().norm();
    if (std::abs(found / spacing - 1) > rest_largest_misfit)
      refuse_lattice_near(at, fmt::format("at rest, a marker there lies {:.3g} px from a neighbour, though the spacing "
                                          "is {:.3g} px, as where a link skips a missing marker",
                                          length, spacing));
    throw std::runtime_error(fmt::format(
        "The lattice is wrong near ({:.0f}, {:.0f}): at rest, a marker there lies {:.3g} px from a neighbour found "
        "{:.3g} px from it (spacing {:.3g} px), as where a row holds a site more or fewer than those beside it. Add "
        "the missing markers in stage 2, or image a part of the print whose rows run straight",
        at.x(), at.y(), length, found, spacing));
  }
}

// A gel does not tear, so neighbouring markers move alike; one on the wrong site of the lattice is a whole spacing off.
void require_no_tear(const LatticeMoves& lattice) {
  const std::vector<Eigen::RowVector2d>& beyond = lattice.beyond;
  const double spacing = lattice.spacing;
  double worst = 0;
  int worst_vertex = -1;
  for (int vertex = 0; vertex < std::ssize(beyond); ++vertex)
    if (const double jump = beyond[vertex].norm(); jump > worst) worst = jump, worst_vertex = vertex;
  if (!(worst > tear_largest_jump * spacing)) return;
  refuse_lattice_near(lattice.mesh.detected.row(worst_vertex),
                      fmt::format("the marker there moved {:.2g} px more than its neighbours, whose spacing is {:.3g} "
                                  "px. A gel does not tear so, but a marker put on the wrong site of the lattice "
                                  "does, as around a gap of several missing markers",
                                  worst, spacing));
}

// Markers printed doubled, or beside dirt, are judged specks, or their fits are dragged across the pull far beyond
// their error. A few cost the forces little; a print doubled over much of it spoils them. Judged as a share of the
// markers.
void require_single_markers(const LatticeMoves& lattice) {
  const Mesh& mesh = lattice.mesh;
  const std::vector<int>& measurable = lattice.measurable;
  if (measurable.empty()) return;
  const bool has_fits = mesh.params.size() == mesh.detected.rows();
  const auto fitted = [&](int vertex) { return has_fits && mesh.params.A(vertex) != 0; };
  const auto fit_error = [&](int vertex) { return std::hypot(mesh.params.std_x(vertex), mesh.params.std_y(vertex)); };
  const double spacing = lattice.spacing;
  const std::vector<double> step = steps_beyond_neighbours(lattice, true);
  std::vector<int> disturbed;
  int specks = 0;
  for (const int vertex : measurable) {
    if (mesh.verdicts.at(vertex) == Verdict::speck) {
      disturbed.push_back(vertex), ++specks;
      continue;
    }
    if (!std::isfinite(step[vertex]) || !fitted(vertex)) continue;
    std::vector<double> errors{fit_error(vertex)};
    for (const int neighbour : mesh.adjacency[vertex])
      if (fitted(neighbour)) errors.push_back(fit_error(neighbour));
    const double typical = std::max(median(std::move(errors)), Mesh::finest_detail);
    if (step[vertex] > std::max(drag_over_fit_error * typical, drag_least * spacing)) disturbed.push_back(vertex);
  }
  if (!(std::ssize(disturbed) > disturbed_largest_share * std::ssize(measurable))) return;
  const Eigen::RowVector3d middle = mesh.detected(disturbed, Eigen::all).colwise().mean();
  throw std::runtime_error(fmt::format(
      "The markers are disturbed over much of the lattice: {} of the {} inside its outer rings ({:.1f} %), around "
      "({:.0f}, {:.0f}), lie off where their neighbours put them ({} specks, {} dragged beyond {:g} fit errors). "
      "Markers printed doubled, or dirty, do so. Image a part of the print whose markers are single and clean",
      disturbed.size(), measurable.size(),
      100.0 * static_cast<double>(disturbed.size()) / static_cast<double>(measurable.size()), middle.x(), middle.y(),
      specks, std::ssize(disturbed) - specks, drag_over_fit_error));
}

}  // namespace florvane
