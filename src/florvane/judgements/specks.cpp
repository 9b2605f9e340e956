// Which markers are measurements: the judgement of specks of dirt, made once the lattice is known.

#include <algorithm>
#include <cmath>
#include <optional>

#include "florvane/Mesh.hpp"
#include "florvane/detection/spot_maps.hpp"
#include "florvane/planar/measures.hpp"

namespace florvane {
namespace {

/// A speck taken for a missing marker, or dragging a marker's fit, lies off where the rhombi of its neighbours put it;
/// a sound marker lies off by its fit's error and the strain's curvature, which its neighbours share. Set by sound
/// images against specks beside missing markers' sites (docs/validation.md, "Specks").
constexpr double misfit_over_neighbours = 9;
constexpr double misfit_over_fit_error = 5;
/// Noise puts a sound marker off by 1.8 to 2.3 fit errors at the median, by image. A misfit with normal errors passes t
/// times its median with chance 2^-t^2: a marker must lie off by the t at which one sound marker of the image would
/// pass with this chance, and by at least `misfit_over_fit_error`.
constexpr double sound_marker_left_out_chance = 0.01;
/// A speck within the fit of a marker spreads its residuals. So does the image's edge or a compressed lattice, whose
/// markers lie where they belong: a wide spread alone leaves a marker in, unless it also lies off by more than noise
/// puts a sound marker off.
constexpr double spread_over_neighbours = 1.5;
/// A speck right on a marker adds its light and drags its fit by half the distance between them, maybe less than a
/// strong pull's curvature: a marker brighter than each neighbour, and by far than most, must lie off less far. Prints
/// vary in brightness twofold, so brightness alone tells nothing.
constexpr double amplitude_over_neighbours = 1.3;
constexpr double bright_misfit_over_neighbours = 4;
/// Specks that lie side by side are found one a round.
constexpr int judgement_rounds = 8;

class SpeckJudge {
 public:
  explicit SpeckJudge(Mesh& mesh) : mesh_(mesh) {}

  /// Leaves out, round by round, the markers that lie furthest off their lattice, until none does. A speck makes its
  /// neighbours lie off too, as it is a corner of their rhombi, so a round takes only those that lie further off
  /// than any neighbour that lies off; the next round judges the neighbours without them.
  void judge() {
    const std::vector<Eigen::Array2d> fits = relative_fits();
    least_misfit_ = least_misfit_over_fit_error();
    for (int round = 0; round < judgement_rounds; ++round) {
      std::vector<double> off(mesh_.verdicts.size(), 0);
      for (int vertex = 0; vertex < std::ssize(mesh_.verdicts); ++vertex)
        if (judged(vertex) && fitted(vertex)) off[vertex] = lies_off(vertex, fits[vertex]);
      std::vector<int> found;
      for (int vertex = 0; vertex < std::ssize(off); ++vertex) {
        const auto further = [&](int neighbour) { return off[neighbour] > off[vertex]; };
        if (off[vertex] > 0 && std::ranges::none_of(mesh_.adjacency[vertex], further)) found.push_back(vertex);
      }
      if (found.empty()) return;
      for (const int vertex : found) mesh_.verdicts[vertex] = Verdict::speck;
    }
  }

 private:
  /// A point that the user added has no fit, and is where the user saw a marker.
  bool fitted(int vertex) const { return mesh_.params.A(vertex) != 0; }

  /// The markers judged: the measured ones, and those that light beside their own drags, which may be specks that stand
  /// off the lattice; a speck's rest is where the lattice puts it, a dragged marker's where it lies.
  bool judged(int vertex) const { return mesh_.is_measured(vertex) || mesh_.verdicts[vertex] == Verdict::dragged; }

  /// Whether the fit of `vertex` holds light that stands above the noise by detection's test, as a marker's does. In a
  /// dim image detection fits the noise at a missing marker's site too, and such a fit lies anywhere in its window.
  /// Without a p-value, as for an exact fit or in a scene of an earlier version, it counts as lit.
  bool lit(int vertex) const {
    return vertex >= mesh_.params.pval_Ar.size() || !(mesh_.params.pval_Ar(vertex) >= spot_significance);
  }

  /// The spread of each fitted marker's residuals over the median of its fitted neighbours', and its amplitude over
  /// the larger of their brightest and `amplitude_over_neighbours` times their median; NaN with fewer than 3.
  std::vector<Eigen::Array2d> relative_fits() const {
    std::vector<Eigen::Array2d> ratios(mesh_.verdicts.size(), Eigen::Array2d::Constant(std::nan("")));
    for (int vertex = 0; vertex < std::ssize(ratios); ++vertex) {
      if (!fitted(vertex)) continue;
      std::vector<double> spreads, amplitudes;
      for (const int neighbour : mesh_.adjacency[vertex]) {
        if (!fitted(neighbour)) continue;
        spreads.push_back(mesh_.params.std(neighbour));
        amplitudes.push_back(mesh_.params.A(neighbour));
      }
      if (spreads.size() < 3) continue;
      const double brightest = *std::ranges::max_element(amplitudes);
      ratios[vertex] << mesh_.params.std(vertex) / median(std::move(spreads)),
          mesh_.params.A(vertex) / std::max(brightest, amplitude_over_neighbours * median(std::move(amplitudes)));
    }
    return ratios;
  }

  /// How far `vertex` lies from where the rhombi of its measured neighbours put it, those through `ignored` left out;
  /// none without such a rhombus. A marker of the rim has one or two; one inside, six, whose median a speck among its
  /// corners does not move.
  std::optional<double> misfit(int vertex, int ignored) const {
    const auto measured = [&](int corner) { return corner != ignored && mesh_.is_measured(corner); };
    std::vector<double> x, y;
    for (const auto& [a, b, c] : mesh_.rhombi(vertex)) {
      if (!measured(a) || !measured(b) || !measured(c)) continue;
      const Eigen::RowVector3d site = mesh_.detected.row(a) + mesh_.detected.row(b) - mesh_.detected.row(c);
      x.push_back(site.x());
      y.push_back(site.y());
    }
    if (x.empty()) return std::nullopt;
    return (mesh_.detected.row(vertex).head<2>() - Eigen::RowVector2d(median(x), median(y))).norm();
  }

  /// The error that detection gives the fits of the marker's neighbours. Its own grows with the spread of its
  /// residuals, and so with what disturbs it.
  double typical_fit_error(int vertex) const {
    std::vector<double> errors;
    for (const int neighbour : mesh_.adjacency[vertex])
      if (fitted(neighbour)) errors.push_back(std::hypot(mesh_.params.std_x(neighbour), mesh_.params.std_y(neighbour)));
    return std::max(errors.empty() ? 0.0 : median(std::move(errors)), Mesh::finest_detail / misfit_over_fit_error);
  }

  /// The multiple of a marker's fit error that it must lie off by to be judged: the image's median misfit, in fit
  /// errors, times the level that noise passes with `sound_marker_left_out_chance` over all its markers judged.
  double least_misfit_over_fit_error() const {
    std::vector<double> misfits;
    for (int vertex = 0; vertex < std::ssize(mesh_.verdicts); ++vertex)
      if (mesh_.is_measured(vertex) && fitted(vertex))
        if (const std::optional<double> off = misfit(vertex, -1)) misfits.push_back(*off / typical_fit_error(vertex));
    if (misfits.empty()) return misfit_over_fit_error;
    const double level = std::sqrt(std::log2(std::ssize(misfits) / sound_marker_left_out_chance));
    return std::max(misfit_over_fit_error, level * median(std::move(misfits)));
  }

  /// How far the marker lies off its lattice, in pixels, if that is too far; 0 if not. `fit` holds its spread and
  /// amplitude over its neighbours'.
  double lies_off(int vertex, const Eigen::Array2d& fit) const {
    const std::optional<double> off = misfit(vertex, -1);
    if (!off) return 0;
    const double fit_error = typical_fit_error(vertex);
    if (!(*off > least_misfit_ * fit_error)) return 0;
    if (!lit(vertex)) return *off;
    if (fit(0) > spread_over_neighbours) return *off;
    std::vector<double> around;
    for (const int neighbour : mesh_.adjacency[vertex]) {
      if (!mesh_.is_measured(neighbour)) continue;
      if (const std::optional<double> theirs = misfit(neighbour, vertex)) around.push_back(*theirs);
    }
    if (around.size() < 2) return 0;
    const bool bright = fit(1) > 1;
    const double bound = bright ? bright_misfit_over_neighbours : misfit_over_neighbours;
    return *off > bound * median(std::move(around)) ? *off : 0;
  }

  Mesh& mesh_;
  double least_misfit_ = misfit_over_fit_error;
};

}  // namespace

std::vector<std::array<int, 3>> Mesh::rhombi(int vertex) const {
  std::vector<std::array<int, 3>> found;
  if (vertex >= std::ssize(vertex_to_tri)) return found;
  for (const int t : vertex_to_tri[vertex]) {
    int a = -1, b = -1;
    for (int c = 0; c < 3; ++c)
      if (triangles(t, c) == vertex) a = triangles(t, (c + 1) % 3), b = triangles(t, (c + 2) % 3);
    for (const int across : vertex_to_tri[a]) {
      if (across == t || !std::ranges::binary_search(vertex_to_tri[b], across)) continue;
      found.push_back({a, b, triangles(across, 0) + triangles(across, 1) + triangles(across, 2) - a - b});
    }
  }
  return found;
}

void Mesh::judge_markers() {
  verdicts.resize(detected.rows(), Verdict::measured);
  std::ranges::replace(verdicts, Verdict::speck, Verdict::measured);
  // Stretches whose places are off are judged again after relaxation.
  std::ranges::replace(verdicts, Verdict::place_off, Verdict::measured);
  // Without fit statistics there is nothing to judge by.
  if (params.size() != detected.rows() || std::ssize(adjacency) != detected.rows()) return;
  SpeckJudge(*this).judge();
}

}  // namespace florvane
