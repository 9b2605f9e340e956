// The steps of the pipeline that edit the points, recover their lattice and find its rest state.

#include "florvane/State.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "florvane/detection/unexplained_light.hpp"
#include "florvane/judgements/lattice.hpp"
#include "florvane/judgements/light.hpp"
#include "florvane/judgements/optics.hpp"
#include "florvane/judgements/places.hpp"
#include "florvane/judgements/rim.hpp"
#include "florvane/planar/measures.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/timed.hpp"

namespace florvane {

namespace {

/// Throws if the marker whose light lies within half a spacing of `click` is one that a point of `others` already
/// holds, within half a spacing of it, as detection's or an earlier click's.
void refuse_held_marker(const MarkerPicture& picture, float otsu_multiplier, const Eigen::Vector2d& click,
                        double spacing, const Eigen::MatrixXd& others) {
  // The empty matrix passes no held points, so the search also finds a marker that a point already
  // holds. The caller's own search has just come back empty with those points given.
  const std::optional<MarkerNear> held =
      marker_near(picture, otsu_multiplier, click, spacing / 2, Eigen::MatrixXd(0, 2));
  // Returning without a throw leaves the refusal to the caller, which then says that no marker
  // shows. It also keeps minCoeff below from running on an empty matrix.
  if (!held || others.rows() == 0) return;
  Eigen::Index nearest = 0;
  const double distance =
      (others.leftCols<2>().rowwise() - held->position.transpose()).rowwise().norm().minCoeff(&nearest);
  // With a spacing of 12, a point 5 px from the marker holds it and the click is refused here; one
  // 7 px away does not, and the caller's message follows.
  if (distance > spacing / 2) return;
  throw std::runtime_error(fmt::format(
      "The marker at ({:.1f}, {:.1f}) already has its point, at ({:.1f}, {:.1f}): a second point there would measure "
      "it twice, and none was added. Click on a marker without a point, or move that one if it lies off its marker",
      held->position.x(), held->position.y(), others(nearest, 0), others(nearest, 1)));
}

/// The rows `rows` of `light`, NaN where a row is -1.
LightAroundMarkers rows_of(const LightAroundMarkers& light, const std::vector<Eigen::Index>& rows) {
  const auto count = static_cast<Eigen::Index>(rows.size());
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  // Everything starts as NaN, so a row skipped below reads as not measured rather than as zero
  // light or no move.
  LightAroundMarkers found{Eigen::VectorXd::Constant(count, none), Eigen::VectorXd::Constant(count, none),
                           Eigen::MatrixXd::Constant(count, 2, none), Eigen::VectorXd::Constant(count, none)};
  for (Eigen::Index k = 0; k < count; ++k) {
    const Eigen::Index row = rows[k];
    if (row < 0 || row >= light.ratios.size()) continue;
    found.ratios[k] = light.ratios[row];
    found.widths[k] = light.widths[row];
    found.moves.row(k) = light.moves.row(row);
    found.move_errors[k] = light.move_errors[row];
  }
  return found;
}

}  // namespace

// Hashes the bytes of the pixels together with sigma and the row count. The rows tell apart two
// images with the same pixels in another shape, such as 2 x 6 and 3 x 4. Each call reads the whole
// image.
std::size_t State::picture_key() const {
  return std::hash<std::string_view>{}({reinterpret_cast<const char*>(image.data()), image.size() * sizeof(double)}) ^
         (std::hash<double>{}(sigma)*31 + static_cast<std::size_t>(image.rows()));
}

// Finds each fitted marker in the kept light by its exact position, A and C. Kept rows 0 to 4
// still serve a mesh that now holds only the markers of rows 0, 1, 3 and 4, and give {0, 1, 3, 4}.
// One fitted marker that was moved or refitted gives nullopt, and so a new measurement of all.
std::optional<std::vector<Eigen::Index>> State::rows_in_kept_light() const {
  const Eigen::Index count = mesh.detected.rows();
  if (!kept_light_ || kept_light_->picture_key != picture_key() || mesh.params.size() != count) return std::nullopt;
  const KeptLight& light = *kept_light_;
  // Keys must be finite, as a NaN is neither less nor greater than another number and would upset
  // the order of the map. Of two identical rows the first is kept.
  std::map<std::array<double, 4>, Eigen::Index> measured;
  for (Eigen::Index k = 0; k < light.positions.rows(); ++k)
    if (const std::array row{light.positions(k, 0), light.positions(k, 1), light.A[k], light.C[k]};
        std::ranges::all_of(row, [](double value) { return std::isfinite(value); }))
      measured.emplace(row, k);
  std::vector<Eigen::Index> rows(static_cast<std::size_t>(count), -1);
  for (Eigen::Index k = 0; k < count; ++k) {
    // A marker without a usable fit keeps -1, which `rows_of` turns into NaN; it does not make the
    // kept light useless for the others. The negated test catches a NaN in A too.
    if (!(mesh.params.A[k] > 0 && std::isfinite(mesh.params.C[k]))) continue;
    if (!std::isfinite(mesh.detected(k, 0)) || !std::isfinite(mesh.detected(k, 1))) return std::nullopt;
    const auto found = measured.find({mesh.detected(k, 0), mesh.detected(k, 1), mesh.params.A[k], mesh.params.C[k]});
    if (found == measured.end()) return std::nullopt;
    rows[k] = found->second;
  }
  return rows;
}

// Answers from the kept light where that covers every fitted marker, and otherwise measures all
// the markers again and keeps the result for the next call. The rows follow those of
// `mesh.detected` either way.
LightAroundMarkers State::light_around_markers() const {
  if (const std::optional<std::vector<Eigen::Index>> rows = rows_in_kept_light())
    return rows_of(kept_light_->light, *rows);
  const Eigen::Index count = mesh.detected.rows();
  const Eigen::MatrixXd positions = mesh.detected.leftCols(std::min<Eigen::Index>(mesh.detected.cols(), 2));
  // Fits that do not match the markers row for row cannot be assigned to them, so all count as
  // unfitted, with zeros for A and C.
  const Eigen::VectorXd A = mesh.params.size() == count ? mesh.params.A : Eigen::VectorXd::Zero(count);
  const Eigen::VectorXd C = mesh.params.size() == count ? mesh.params.C : Eigen::VectorXd::Zero(count);
  keep_light(positions, A, C, unexplained_light(image, positions, A, C, sigma));
  return kept_light_->light;
}

// The rows of all four arguments must correspond, as `rows_in_kept_light` finds a row by position
// and fit and then reads the light at that index. The old object is replaced, not altered, so
// another holder of its pointer keeps its values.
void State::keep_light(const Eigen::MatrixXd& positions, const Eigen::VectorXd& A, const Eigen::VectorXd& C,
                       LightAroundMarkers light) const {
  kept_light_ = std::make_shared<const KeptLight>(KeptLight{picture_key(), positions, A, C, std::move(light)});
}

// Gives the marker that a click means, or throws with the reason; the mesh stays as it is until
// `add_marker` is called with the result.
MarkerNear State::marker_near(const Eigen::Vector3d& click) const {
  if (image.size() == 0)
    throw std::runtime_error(fmt::format(
        "No image is open to fit the point at ({:.1f}, {:.1f}) to the light of its marker: open the image first",
        click.x(), click.y()));
  // Made-up points hold no marker, so they neither block a click on a marker beside them nor count
  // towards the fallback spacing.
  std::vector<int> found;
  for (int vertex = 0; vertex < mesh.moved.rows(); ++vertex)
    if (mesh.verdicts.at(vertex) != Verdict::made_up) found.push_back(vertex);
  const Eigen::MatrixXd others = mesh.moved(found, Eigen::all);
  double spacing = median_edge_length(mesh.moved, mesh.triangles);
  // Without usable edges the spacing is the median distance from each point to its nearest other.
  // Points at 0, 10 and 22 on a line give 10, 10 and 12, hence 10. Points at the very same place
  // are skipped, or they would give a distance of zero.
  if (!(spacing > 0) && others.rows() >= 2) {
    std::vector<double> nearest;
    for (const auto& point : others.rowwise()) {
      double distance = std::numeric_limits<double>::infinity();
      for (const auto& other : others.rowwise())
        if (other != point) distance = std::min(distance, (other - point).norm());
      nearest.push_back(distance);
    }
    spacing = median(nearest);
  }
  // Infinity arises where all the points found coincide, as none then has another to measure to.
  // The negated comparison refuses NaN as well as zero.
  if (!(spacing > 0) || !std::isfinite(spacing))
    throw std::runtime_error(fmt::format(
        "A point added by hand at ({:.1f}, {:.1f}) is fitted to the marker within a spacing of it, and without two "
        "markers found there is no spacing: detect the markers first",
        click.x(), click.y()));
  prepare_marker_picture();
  // The namespace is spelled out because the member of the same name hides the free function here.
  const std::optional<MarkerNear> marker =
      florvane::marker_near(*marker_picture_, otsu_multiplier, click.head<2>(), spacing, others);
  // This comes before the general refusal, so that a click on a marker already held gets the more
  // exact message.
  if (!marker) refuse_held_marker(*marker_picture_, otsu_multiplier, click.head<2>(), spacing, others);
  if (!marker)
    throw std::runtime_error(fmt::format(
        "No marker shows within {:.1f} px of ({:.1f}, {:.1f}) besides those that points already hold: the image has no "
        "spot there that stands above its noise as detection demands, so a point there would be no measurement, and "
        "none was added",
        spacing, click.x(), click.y()));
  return *marker;
}

void State::prepare_marker_picture() const {
  // Hashing the picture costs far less than preparing it again.
  const std::size_t key = picture_key();
  if (marker_picture_ && key == marker_picture_key_) return;
  // The key is set only once the picture is built: if building throws, the old picture and its key
  // still match.
  marker_picture_ = std::make_shared<const MarkerPicture>(image, sigma);
  marker_picture_key_ = key;
}

void State::add_marker(const MarkerNear& marker) {
  // Read before the vertex is added, since adding it changes the row count that is compared here.
  // Fits whose A are all zero count as none.
  const bool fitted = mesh.params.size() == mesh.detected.rows() && (mesh.params.A.array() != 0).any();
  mesh.add_vertex({marker.position.x(), marker.position.y(), 0}, true);
  const int added = static_cast<int>(mesh.detected.rows()) - 1;
  mesh.verdicts.at(added) = marker.flaw;
  if (!fitted) return;
  mesh.params.set_from(marker.params, added);
  mesh.params.pval_Ar(added) = marker.p_value;
}

void State::delete_vertex(int index) {
  // A negative index means that the vertex is interior to no region.
  if (const int region = find_region_by_interior_vertex(index); region >= 0) {
    regions[region].delete_vertex(mesh, index);
    detect_bad_regions();
    for (Region& found : regions) found.find_triangles(mesh);
  } else {
    // No region can carry out this deletion, so they are all dropped rather than kept for a mesh
    // that has changed.
    regions.clear();
    mesh.delete_vertex(index, true);
  }
}

void State::untangle() {
  static constexpr Step untangling{
      "a library failed while recovering the lattice",
      R"(a slightly different "sigma", or to delete the markers where the lattice is torn)"};
  // A named object, so that it lasts until the function returns; a temporary would end before the
  // untangling starts.
  const StepUnderWay step(untangling);
  timed("Untangling", [&] { mesh.untangle(); });
  // What was derived from the old triangles goes only after the untangling has succeeded; if it
  // throws, the regions, the analysis and the phase stay as they were.
  regions.clear();
  analysis.clear();
  phase_enumeration = 2;
}

// The order matters: untangling clears the regions, detection finds them in the new lattice, and
// only then is there something to resolve.
void State::recover_lattice() {
  untangle();
  detect_bad_regions();
  resolve_regions();
}

// The one definition of the fixed vertices: `final_relax` holds them, `is_relaxed` checks them,
// and `measurable_markers` leaves them out.
Eigen::VectorXi State::outer_rings() const { return increase_boundary(mesh.rim()); }

void State::final_relax() {
  const Eigen::VectorXi fixed = outer_rings();
  // These count as not displaced, and so rest where they were detected, even if they were moved by hand, or where the
  // lattice puts them if that was not measured.
  mesh.points(fixed, Eigen::all) = mesh.fixed_rest_positions(fixed);
  timed("Relaxation", [&] { mesh.final_relax(fixed); });
  leave_out_places_off();
  phase_enumeration = 3;
}

void State::leave_out_places_off() {
  // Earlier verdicts are withdrawn first, so that each relaxation judges its markers afresh. This
  // happens even where the next line finds nothing to judge with.
  std::ranges::replace(mesh.verdicts, Verdict::place_off, Verdict::measured);
  if (image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  std::vector<int> judged = measurable_markers();
  std::erase_if(judged, [&](int vertex) { return !mesh.is_measured(vertex); });
  for (const int vertex : markers_with_places_off(mesh, light_around_markers(), judged))
    mesh.verdicts.at(vertex) = Verdict::place_off;
}

std::vector<int> State::measurable_markers() const { return mesh.free_vertices(outer_rings()); }

void State::require_measurable_markers(std::string_view markers) const {
  florvane::require_measurable_markers(mesh, measurable_markers(), markers);
}

void State::require_sound_lattice() const {
  Refusals refusals;
  judge_sound_lattice(refusals);
}

void State::judge_sound_lattice(Refusals& refusals) const {
  if (mesh.triangles.size() == 0 || mesh.measured_vertices().empty()) return;
  // A row shifted out to the rings, seams, a scan that vibrates and lens distortion first, as they set off the checks
  // of the print and of the gel. A shifted row's relaxed displacement varies with the row alone too, and so does a
  // seam's along a row.
  const std::vector<int> measurable = measurable_markers();
  // Each check is handed over as a lambda, so that its exception arises inside `judge`, which
  // decides what becomes of it.
  refusals.judge([&] { require_no_printed_step_in_rings(mesh, outer_rings()); });
  refusals.judge([&] { require_no_seam(mesh, measurable); });
  refusals.judge([&] { require_steady_scan(mesh, measurable); });
  refusals.judge([&] { require_no_lens_distortion(mesh, image.rows(), image.cols()); });
  refusals.judge([&] { require_flat_sample(mesh, image.rows(), image.cols()); });
  // The rings are widened once more here than for the other checks.
  refusals.judge([&] { require_no_hole(mesh, increase_boundary(outer_rings())); });
  const LatticeMoves lattice(mesh, measurable);
  // The light around the markers names what put a stretch's places off; it is measured already where there is one.
  const bool has_places_off = std::ranges::find(mesh.verdicts, Verdict::place_off) != mesh.verdicts.end();
  // Stays empty where no place is off or no image is open, which spares a measurement.
  const LightAroundMarkers light = has_places_off && image.size() > 0 ? light_around_markers() : LightAroundMarkers{};
  refusals.judge([&] { require_no_wide_gap_where_the_gel_moves(lattice, light); });
  refusals.judge([&] { require_no_printed_step(lattice); });
  refusals.judge([&] { require_regular_rest(lattice); });
  refusals.judge([&] { require_no_tear(lattice); });
  refusals.judge([&] { require_single_markers(lattice); });
}

void State::require_undisplaced_rim() const { florvane::require_undisplaced_rim(mesh, outer_rings(), image, sigma); }

void State::require_places_within_errors() const {
  Refusals refusals;
  judge_places(refusals);
}

void State::judge_places(Refusals& refusals) const {
  if (image.size() == 0 || mesh.params.size() != mesh.detected.rows() || mesh.triangles.size() == 0) return;
  // The light around each marker, as detection measured it where it can, for both.
  const LightAroundMarkers light = light_around_markers();
  std::vector<int> judged = measurable_markers();
  std::erase_if(judged, [&](int vertex) { return !mesh.is_measured(vertex); });
  refusals.judge([&] { florvane::require_places_within_errors(mesh, light, judged); });
  refusals.judge([&] { require_markers_in_focus(mesh, light.widths); });
}

void State::keep_warnings(std::string_view step, const std::vector<std::string>& set_aside) {
  // A step judged again replaces its own warnings and those of the steps after it, which followed from what it did.
  const auto order = [](std::string_view name) {
    return std::ranges::find(judging_steps, name) - std::ranges::begin(judging_steps);
  };
  // A step counts by its place in `judging_steps`: judging the second of three again drops the
  // warnings of the second and third and keeps those of the first. This must precede the
  // additions, or they would be erased too.
  std::erase_if(warnings, [&](const Warning& warning) { return order(warning.step) >= order(step); });
  for (const std::string& message : set_aside)
    if (std::ranges::none_of(warnings, [&](const Warning& warning) { return warning.message == message; }))
      warnings.push_back({std::string(step), message});
}

// Tests the result rather than a flag: each fixed vertex must lie at its rest position and each
// measurable one at the mean of its neighbours, in x and y. The negated comparisons make a NaN
// count as not relaxed.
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
    // Neighbours averaging (1, 1) and a vertex at (1, 1.0002) differ by 0.0002, which is above the
    // tolerance. A vertex without neighbours gives 0/0, a NaN, and so fails too.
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
