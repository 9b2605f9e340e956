#include "florvane/detection/dimmed_lines.hpp"

#include <tbb/parallel_for.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "florvane/detection/defect_measures.hpp"
#include "florvane/utils/median.hpp"
#include "florvane/utils/place_grid.hpp"

namespace florvane::picture_defects {
namespace {

using Eigen::Index;

/// How far, in sigmas, from the middle of a line its dimmed markers are gathered; the scratches that let some light
/// through are some 3 to 7 sigma wide.
constexpr double dim_line_reach = 2;
/// A marker is dimmed where it stands above the background less than one of these shares of the median height of the
/// markers around it, each tried in turn; the markers' brightness spreads less. A band narrower than a marker's light
/// takes less than half of it from those it crosses off their middle, and is found at the higher share; one wide
/// enough to dim the markers beside it as well is found at the lower, where those beside it are judged of full height.
constexpr std::array<double, 2> dimmed_shares{0.5, 0.7};
/// Peaks lower than this share of the median height around are noise or the tails of markers, which lie along the
/// gaps of the lattice; a marker dimmed so far is not found either.
constexpr double faintest_share = 0.15;
/// The markers' height around a peak is the median of the peaks around that stand at least `marker_floor` as high as
/// the `brightest_markers` share of them: in dim light the noise between wide markers makes peaks of its own, more of
/// them than the markers and far lower, while the markers' brightness spreads less than two-fold.
constexpr double brightest_markers = 0.95, marker_floor = 0.5;
/// How likely at most, over all the runs tried, a run of dimmed markers along a line is in a picture without a band,
/// were the dimmed ones scattered at random.
constexpr double dim_line_chance = 1e-6;
/// A piece of a line holds this many times the markers over which a scratch's run weighs enough as a rule, so that the
/// half of it that some piece holds whole weighs enough where a scratch dims but half its markers; bounded, so that
/// the search's cost grows with the pixels.
constexpr double piece_runs = 8;
/// The least share of the markers of its flanks, for its width, that a stretch holds: a scratch dims the lattice's
/// markers, while a line along a gap of the lattice holds only the faint peaks between them, a fifth or less.
constexpr double least_density = 0.5;
/// The share of the markers along a scratch that it dims, of those near its middle: some of those at its sides keep
/// more than half their light.
constexpr double band_dimmed = 0.75;
/// How far beside a line, in its reaches, the markers of full height on both sides of a scratch are looked for.
constexpr double flank_reach = 4;

/// A dimmed peak nearer a peak of full height than this share of the distance between nearest markers lies in a gap of
/// the lattice, where noise lines up along the rows: the gaps of a hexagonal lattice lie within 0.58 of it of a marker,
/// while the neighbours of a dimmed marker lie about 1 away.
constexpr double gap_share = 2.0 / 3;

/// The background given is the darkest fiftieth of the pixels between the markers, which lies this many standard
/// deviations of a pixel's noise below their mean: a peak of noise stands above that mean, not above the darkest.
constexpr double darkest_below_mean = 2.054;  // the normal deviate of `dark_share`
static_assert(dark_share == 0.02);

/// A local maximum of the mean of 3 x 3 pixels: where, and how high above the background between the markers.
struct Peak {
  double x, y, height;
  bool dimmed;
  double from_edge;
};

/// The local maxima of the means of 3 x 3 pixels that stand above the mean of the pixels between the markers by more
/// than four standard deviations of such a mean, each as high above `background` as a share of the markers' height
/// within `reach` pixels along both axes; those lower than `faintest_share` of it left out. Sharp markers far apart
/// are fewer than a twentieth of the maxima of the noise between them, which would set that height otherwise.
std::vector<Peak> peaks_of(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& background, double noise,
                           Index reach) {
  const Index rows = picture.rows(), cols = picture.cols();
  Eigen::MatrixXd mean = Eigen::MatrixXd::Zero(rows, cols);
  for (Index j = 1; j + 1 < cols; ++j)
    for (Index i = 1; i + 1 < rows; ++i) mean(i, j) = picture.block(i - 1, j - 1, 3, 3).sum() / 9;
  std::vector<Peak> peaks;
  for (Index j = 2; j + 2 < cols; ++j)
    for (Index i = 2; i + 2 < rows; ++i) {
      const double here = mean(i, j);
      if (here - background(i, j) <= darkest_below_mean * noise + 4 * noise / 3) continue;
      bool highest = true;
      // Of equal neighbours, the first in the order of the pixels is the peak.
      for (Index n = j - 1; n <= j + 1 && highest; ++n)
        for (Index m = i - 1; m <= i + 1 && highest; ++m)
          highest = mean(m, n) < here || (mean(m, n) == here && (n > j || (n == j && m >= i)));
      if (highest) peaks.push_back({static_cast<double>(j), static_cast<double>(i), here - background(i, j), false, 0});
    }
  // The heights around each, within `reach` along both axes: the places within the circle about that square.
  PlaceGrid places(std::numbers::sqrt2 * static_cast<double>(reach));
  for (const Peak& peak : peaks) places.add({peak.x, peak.y});
  std::vector<double> around, typical(peaks.size());
  for (std::size_t q = 0; q < peaks.size(); ++q) {
    around.clear();
    places.within_reach({peaks[q].x, peaks[q].y}, [&](int k) {
      const Peak& other = peaks[static_cast<std::size_t>(k)];
      if (std::abs(other.x - peaks[q].x) <= static_cast<double>(reach) &&
          std::abs(other.y - peaks[q].y) <= static_cast<double>(reach))
        around.push_back(other.height);
    });
    const double floor = marker_floor * quantile(std::span<double>(around), brightest_markers);
    std::erase_if(around, [&](double height) { return height < floor; });
    typical[q] = median(std::span<double>(around));
  }
  for (std::size_t q = 0; q < peaks.size(); ++q) peaks[q].height /= typical[q];
  std::erase_if(peaks, [&](const Peak& p) { return p.height < faintest_share; });
  for (Peak& p : peaks)
    p.from_edge = std::min({p.x, static_cast<double>(cols - 1) - p.x, p.y, static_cast<double>(rows - 1) - p.y});
  return peaks;
}

/// Of markers in their order along a line, the run whose weights sum most, each dimmed one weighing `dimmed_weight`
/// and each other `full_weight`: its first, one past its last, and its weight.
struct Run {
  std::size_t first = 0, end = 0;
  double weight = 0;
};

Run heaviest_run(const std::vector<std::pair<double, std::size_t>>& along, const std::vector<Peak>& peaks,
                 double dimmed_weight, double full_weight) {
  Run best;
  double weight = 0;
  std::size_t first = 0;
  for (std::size_t k = 0; k < along.size(); ++k) {
    if (weight <= 0) weight = 0, first = k;
    weight += peaks[along[k].second].dimmed ? dimmed_weight : full_weight;
    if (weight > best.weight) best = {first, k + 1, weight};
  }
  return best;
}

/// Whether markers of full height lie on both sides of a stretch of `in_stretch` markers, `beside` telling of each
/// marker whether it lies beside the stretch and on which side: as many as a quarter of those along it on each, and
/// most of those there; and whether the stretch holds, for its width, `least_density` of the markers beside it, which
/// lie `flank_widths` times as wide. A scratch dims the markers between others of full height; the markers at the end
/// of a lattice have none beyond them.
template <class Beside>
bool is_flanked(const std::vector<Peak>& peaks, Beside beside, int in_stretch, double flank_widths) {
  std::array<int, 2> near{0, 0}, full{0, 0};
  for (const Peak& p : peaks) {
    const std::optional<bool> side = beside(p);
    if (!side) continue;
    ++near[*side];
    full[*side] += !p.dimmed;
  }
  return 4 * std::min(full[0], full[1]) >= in_stretch && 2 * full[0] > near[0] && 2 * full[1] > near[1] &&
         static_cast<double>(in_stretch) * flank_widths >= least_density * static_cast<double>(near[0] + near[1]);
}

/// The peaks by the squares of the picture that they lie in, so that those near a line are found without the others.
class PeakGrid {
 public:
  PeakGrid(const std::vector<Peak>& peaks, Index rows, Index cols, double side)
      : side_(side),
        columns_(std::max<Index>(1, static_cast<Index>(std::ceil(static_cast<double>(cols) / side)))),
        rows_(std::max<Index>(1, static_cast<Index>(std::ceil(static_cast<double>(rows) / side)))),
        starts_(static_cast<std::size_t>(columns_ * rows_) + 1, 0),
        peaks_(peaks.size()) {
    for (const Peak& p : peaks) ++starts_[cell_of(p) + 1];
    for (std::size_t c = 0; c + 1 < starts_.size(); ++c) starts_[c + 1] += starts_[c];
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t k = 0; k < peaks.size(); ++k) peaks_[next[cell_of(peaks[k])]++] = k;
  }

  /// Calls `visit` with the number of each peak in a square that the band of points (x, y) with
  /// |-x sine + y cosine - offset| <= `reach` and `from` <= x cosine + y sine <= `to` crosses: those in the band and
  /// some beside it, in no set order.
  template <class Visit>
  void near_line(double cosine, double sine, double offset, double reach, double from, double to, Visit visit) const {
    // Along the squares of the axis that the line is steeper to, the band's bounds on the other axis, within the
    // squares of the band's bounds on the first. A pixel wider on each side, as the band's bounds are rounded.
    const bool by_columns = std::abs(cosine) >= std::abs(sine);
    const Index lines = by_columns ? columns_ : rows_, across = by_columns ? rows_ : columns_;
    const double slope = by_columns ? sine / cosine : cosine / sine, at = by_columns ? cosine : -sine;
    const double low = (offset - reach - 1) / at, high = (offset + reach + 1) / at;
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (const double t : {from - 1, to + 1})
      for (const double off : {offset - reach - 1, offset + reach + 1}) {
        const double on_lines = by_columns ? t * cosine - off * sine : t * sine + off * cosine;
        lowest = std::min(lowest, on_lines), highest = std::max(highest, on_lines);
      }
    const Index first_line = std::max<Index>(0, static_cast<Index>(std::floor(lowest / side_)));
    const Index last_line = std::min<Index>(lines - 1, static_cast<Index>(std::floor(highest / side_)));
    for (Index line = first_line; line <= last_line; ++line) {
      const double start = static_cast<double>(line) * side_, end = start + side_;
      const double from = std::min({low + start * slope, low + end * slope, high + start * slope, high + end * slope});
      const double to = std::max({low + start * slope, low + end * slope, high + start * slope, high + end * slope});
      const Index first = std::max<Index>(0, static_cast<Index>(std::floor(from / side_)));
      const Index last = std::min<Index>(across - 1, static_cast<Index>(std::floor(to / side_)));
      for (Index other = first; other <= last; ++other) {
        const auto cell = static_cast<std::size_t>(by_columns ? line * rows_ + other : other * rows_ + line);
        for (std::size_t i = starts_[cell]; i < starts_[cell + 1]; ++i) visit(peaks_[i]);
      }
    }
  }

 private:
  std::size_t cell_of(const Peak& p) const {
    const Index column = std::clamp<Index>(static_cast<Index>(p.x / side_), 0, columns_ - 1);
    const Index row = std::clamp<Index>(static_cast<Index>(p.y / side_), 0, rows_ - 1);
    return static_cast<std::size_t>(column * rows_ + row);
  }

  double side_;
  Index columns_, rows_;
  std::vector<std::size_t> starts_, peaks_;
};

/// A window of a piece of a line, in its direction, across it from the far corner and along it, and the stretch of
/// its markers that the dimmed ones tell most strongly from the picture's share of them: the log of the ratio of their
/// likelihoods, greatest over stretches; whether markers of full height lie on both sides of it; its ends along the
/// line.
struct Stretch {
  double cosine = 1, sine = 0, middle = 0, start = 0, end = 0, weight = 0, from = 0, to = 0;
  bool flanked = false;
  std::vector<std::size_t> markers;
};

/// The search for lines of dimmed markers over one picture's peaks, in pieces of a bounded length, half overlapping.
class DimLineSearch {
 public:
  DimLineSearch(std::vector<Peak> peaks, Index rows, Index cols, double sigma)
      : peaks_(std::move(peaks)),
        rows_(rows),
        cols_(cols),
        longest_(std::hypot(static_cast<double>(rows), static_cast<double>(cols))),
        reach_(dim_line_reach * sigma),
        grid_(peaks_, rows, cols, 4 * reach_) {
    set_scale();
  }

  /// The windows whose stretches weigh enough, in the order of their directions, then along and across. A window's
  /// weight only falls as markers are counted no more, so that none but these can weigh enough later.
  std::vector<Stretch> windows_weighing_enough() const {
    std::vector<std::size_t> dimmed_peaks;
    for (std::size_t k = 0; k < peaks_.size(); ++k)
      if (peaks_[k].dimmed) dimmed_peaks.push_back(k);
    std::vector<std::vector<Stretch>> by_direction(static_cast<std::size_t>(directions_));
    tbb::parallel_for(Index{0}, directions_, [&](Index d) {
      const double angle = std::numbers::pi * static_cast<double>(d) / static_cast<double>(directions_);
      by_direction[static_cast<std::size_t>(d)] = windows_along(std::cos(angle), std::sin(angle), dimmed_peaks);
    });
    std::vector<Stretch> found;
    for (auto& stretches : by_direction)
      for (Stretch& stretch : stretches) found.push_back(std::move(stretch));
    return found;
  }

  /// Marks the pixels of `stretch` in `lines`: within its reach of its middle, and of its ends along it.
  void paint(const Stretch& stretch, PixelMask& lines) const {
    // The stretch's pixels lie within the bounds of its corners.
    Eigen::AlignedBox2d bounds;
    for (const double t : {stretch.from - reach_, stretch.to + reach_})
      for (const double off : {stretch.middle - reach_ - longest_, stretch.middle + reach_ - longest_})
        bounds.extend(
            Eigen::Vector2d(t * stretch.cosine - off * stretch.sine, t * stretch.sine + off * stretch.cosine));
    const auto first_column = std::max<Index>(0, static_cast<Index>(std::floor(bounds.min().x())) - 1);
    const auto last_column = std::min<Index>(cols_ - 1, static_cast<Index>(std::ceil(bounds.max().x())) + 1);
    const auto first_row = std::max<Index>(0, static_cast<Index>(std::floor(bounds.min().y())) - 1);
    const auto last_row = std::min<Index>(rows_ - 1, static_cast<Index>(std::ceil(bounds.max().y())) + 1);
    for (Index j = first_column; j <= last_column; ++j)
      for (Index i = first_row; i <= last_row; ++i) {
        const double x = static_cast<double>(j), y = static_cast<double>(i);
        const double t = x * stretch.cosine + y * stretch.sine;
        const double off = -x * stretch.sine + y * stretch.cosine + longest_;
        if (t >= stretch.from - reach_ && t <= stretch.to + reach_ && std::abs(off - stretch.middle) <= reach_)
          lines(i, j) = true;
      }
  }

  /// Counts the markers of `taken` for no other line, weighs again the windows of `found` that they change (a marker
  /// changes the weight of the windows that hold it, and whether those beside it are flanked), and drops those that no
  /// longer weigh enough.
  void count_no_more(std::vector<std::size_t> taken, std::vector<Stretch>& found) {
    for (const std::size_t k : taken) peaks_[k].dimmed = false;
    tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t s) {
      Stretch& other = found[s];
      if (std::ranges::any_of(taken, [&](std::size_t k) {
            const double across = -peaks_[k].x * other.sine + peaks_[k].y * other.cosine + longest_;
            const double t = peaks_[k].x * other.cosine + peaks_[k].y * other.sine;
            return std::abs(across - other.middle) <= flank_reach * reach_ + 1 && t >= other.start && t < other.end;
          }))
        weigh(other);
    });
    std::erase_if(found, [&](const Stretch& other) { return other.weight < enough_; });
  }

 private:
  /// Each marker along a line weighs for a band that dims `band_dimmed` of its markers against none, by the log of the
  /// ratio of its likelihoods; a stretch weighs enough where chance leaves so much below `dim_line_chance` over all the
  /// runs tried: one from each marker of each of the two pieces that hold it, in directions that a band's reach keeps
  /// within it at a piece's far end (the windows a pixel apart across hold the same runs). A piece holds `piece_runs`
  /// times the markers over which a scratch's run weighs enough, at the weight that it gains for each as a rule; the
  /// piece's length and the count of tries set each other in turn, and a few rounds settle both.
  void set_scale() {
    const auto dimmed =
        static_cast<double>(std::count_if(peaks_.begin(), peaks_.end(), [](const Peak& p) { return p.dimmed; }));
    const double share = dimmed / static_cast<double>(peaks_.size());
    dimmed_weight_ = std::log(band_dimmed / share), full_weight_ = std::log((1 - band_dimmed) / (1 - share));
    const double gained = band_dimmed * dimmed_weight_ + (1 - band_dimmed) * full_weight_;
    const double per_pixel = static_cast<double>(peaks_.size()) / static_cast<double>(rows_ * cols_) * 2 * reach_;
    length_ = longest_;
    for (int round = 0; round < 4; ++round) {
      directions_ = static_cast<Index>(std::ceil(std::numbers::pi * length_ / reach_));
      const double tries = static_cast<double>(directions_) * 2 * static_cast<double>(peaks_.size());
      enough_ = std::log(tries / dim_line_chance);
      shortest_ = std::ceil(enough_ / dimmed_weight_);
      length_ = std::clamp(piece_runs * enough_ / gained / per_pixel, 4 * reach_, longest_);
    }
    // The pieces along a direction start every half length over the span of the picture along it, from -`longest`.
    half_ = length_ / 2;
    pieces_ = static_cast<Index>(std::ceil(std::max(2 * longest_ - length_, 0.0) / half_)) + 1;
    bins_ = static_cast<Index>(2 * longest_) + 2;
    width_ = static_cast<Index>(std::ceil(2 * reach_));
  }

  /// The windows of one direction that weigh enough: those of each piece that hold at least `shortest_` dimmed
  /// markers across their width, weighed.
  std::vector<Stretch> windows_along(double cosine, double sine, const std::vector<std::size_t>& dimmed_peaks) const {
    // The dimmed markers across each piece; each lies in the piece that starts in the half length before it, and in
    // the one before that.
    std::vector<int> count(static_cast<std::size_t>(pieces_ * bins_), 0);
    for (const std::size_t k : dimmed_peaks) {
      const Peak& p = peaks_[k];
      const auto bin = static_cast<Index>(-p.x * sine + p.y * cosine + longest_);
      const auto at = std::min(static_cast<Index>((p.x * cosine + p.y * sine + longest_) / half_), pieces_);
      for (Index piece = std::max<Index>(at - 1, 0); piece <= std::min(at, pieces_ - 1); ++piece)
        ++count[static_cast<std::size_t>(piece * bins_ + bin)];
    }
    std::vector<Stretch> found;
    for (Index piece = 0; piece < pieces_; ++piece) {
      const int* across = &count[static_cast<std::size_t>(piece * bins_)];
      int in_window = 0;
      for (Index b = 0; b < bins_; ++b) {
        in_window += across[b];
        if (b >= width_) in_window -= across[b - width_];
        if (in_window < shortest_) continue;
        Stretch stretch;
        stretch.cosine = cosine, stretch.sine = sine;
        stretch.middle = static_cast<double>(b) + 1 - static_cast<double>(width_) / 2;
        stretch.start = static_cast<double>(piece) * half_ - longest_, stretch.end = stretch.start + length_;
        // The last piece reaches to the far end.
        if (piece + 1 == pieces_) stretch.end = std::max(stretch.end, longest_ + 1);
        weigh(stretch);
        if (stretch.weight >= enough_) found.push_back(std::move(stretch));
      }
    }
    return found;
  }

  /// Sets the heaviest run of `stretch`'s window, and where it weighs enough its ends, its markers and whether it is
  /// flanked.
  void weigh(Stretch& stretch) const {
    const double cosine = stretch.cosine, sine = stretch.sine, middle = stretch.middle;
    const auto across_of = [&](const Peak& p) { return -p.x * sine + p.y * cosine + longest_; };
    // The markers within the window, in their order along it.
    std::vector<std::pair<double, std::size_t>> along;
    grid_.near_line(cosine, sine, middle - longest_, reach_, stretch.start, stretch.end, [&](std::size_t k) {
      const double t = peaks_[k].x * cosine + peaks_[k].y * sine;
      if (std::abs(across_of(peaks_[k]) - middle) <= reach_ && t >= stretch.start && t < stretch.end)
        along.emplace_back(t, k);
    });
    std::sort(along.begin(), along.end());
    const Run run = heaviest_run(along, peaks_, dimmed_weight_, full_weight_);
    stretch.weight = run.weight, stretch.flanked = false, stretch.markers.clear();
    if (run.weight < enough_) return;
    const double from = along[run.first].first, to = along[run.end - 1].first;
    const auto beside = [&](const Peak& p) -> std::optional<bool> {
      const double off = across_of(p) - middle, t = p.x * cosine + p.y * sine;
      if (t < from || t > to || std::abs(off) <= reach_ || std::abs(off) > flank_reach * reach_) return std::nullopt;
      return off > 0;
    };
    std::vector<Peak> near;
    grid_.near_line(cosine, sine, middle - longest_, flank_reach * reach_, from, to,
                    [&](std::size_t k) { near.push_back(peaks_[k]); });
    stretch.flanked = is_flanked(near, beside, static_cast<int>(run.end - run.first), flank_reach - 1);
    stretch.from = from, stretch.to = to;
    for (std::size_t r = run.first; r < run.end; ++r) stretch.markers.push_back(along[r].second);
  }

  std::vector<Peak> peaks_;
  Index rows_, cols_;
  double longest_, reach_;
  PeakGrid grid_;
  double dimmed_weight_ = 0, full_weight_ = 0, length_ = 0, enough_ = 0, shortest_ = 0, half_ = 0;
  Index directions_ = 0, pieces_ = 0, bins_ = 0, width_ = 0;
};

/// The strongest of the flanked stretches, the first of them where several are as strong; none if none is flanked.
const Stretch* strongest_flanked(const std::vector<Stretch>& found) {
  const Stretch* strongest = nullptr;
  for (const Stretch& stretch : found)
    if (stretch.flanked && (!strongest || stretch.weight > strongest->weight)) strongest = &stretch;
  return strongest;
}

/// The lines along which the markers are dimmed, more of them than chance gives and with markers of full height on
/// both sides: a scratch that lets part of the light through, which in dim light leaves the pixels
/// between the markers too few counts below the background to tell. Each line is searched in pieces of a bounded
/// length, half overlapping, and a long one found as its chain of pieces: the pixels of each within `dim_line_reach`
/// sigmas of its middle, from its first dimmed marker to its last. `peaks` tell which markers are dimmed.
PixelMask lines_of_dimmed(std::vector<Peak> peaks, Index rows, Index cols, double sigma) {
  PixelMask lines = PixelMask::Constant(rows, cols, false);
  const auto dimmed = std::count_if(peaks.begin(), peaks.end(), [](const Peak& p) { return p.dimmed; });
  // Where most markers around are dimmed, there is no height to judge them against.
  if (dimmed < 2 || 2 * dimmed >= std::ssize(peaks)) return lines;
  DimLineSearch search(std::move(peaks), rows, cols, sigma);
  std::vector<Stretch> found = search.windows_weighing_enough();
  // The strongest first, and its markers no more counted for another.
  while (const Stretch* strongest = strongest_flanked(found)) {
    search.paint(*strongest, lines);
    search.count_no_more(strongest->markers, found);
  }
  return lines;
}

/// Of `peaks`, those that may be markers: a dimmed one nearer a peak of full height than `gap_share` of the distance
/// at which those of full height lie from their nearest, as a rule, lies in a gap of the lattice, and is noise. Those
/// within `edge_margin` of the picture's edge lose light to it, and those within the spacing of it have lost their
/// neighbours beyond it, so that noise beside them is told for no gap: these tell the others' gaps, but none is kept.
std::vector<Peak> markers_of(const std::vector<Peak>& peaks, double reach, double edge_margin) {
  PlaceGrid full(reach);
  std::vector<std::size_t> numbers;
  for (std::size_t k = 0; k < peaks.size(); ++k)
    if (!peaks[k].dimmed) full.add({peaks[k].x, peaks[k].y}), numbers.push_back(k);
  const auto nearest = [&](const Peak& p, std::size_t self) {
    double distance = std::numeric_limits<double>::infinity();
    full.within_reach({p.x, p.y}, [&](int f) {
      const Peak& other = peaks[numbers[static_cast<std::size_t>(f)]];
      if (numbers[static_cast<std::size_t>(f)] != self)
        distance = std::min(distance, std::hypot(other.x - p.x, other.y - p.y));
    });
    return distance;
  };
  std::vector<double> apart;
  for (const std::size_t k : numbers)
    if (const double distance = nearest(peaks[k], k); std::isfinite(distance)) apart.push_back(distance);
  // With no two of full height, none is told for a gap.
  const double spacing = apart.empty() ? 0 : median(std::span<double>(apart));
  std::vector<Peak> markers;
  for (std::size_t k = 0; k < peaks.size(); ++k)
    if (peaks[k].from_edge >= std::max(edge_margin, spacing) &&
        (!peaks[k].dimmed || nearest(peaks[k], k) >= gap_share * spacing))
      markers.push_back(peaks[k]);
  return markers;
}

}  // namespace

PixelMask dim_lines(const Eigen::MatrixXd& picture, const Eigen::MatrixXd& background, double noise, double sigma,
                    double tile) {
  std::vector<Peak> peaks = peaks_of(picture, background, noise, static_cast<Index>(std::ceil(tile)));
  PixelMask lines = PixelMask::Constant(picture.rows(), picture.cols(), false);
  for (const double share : dimmed_shares) {
    for (Peak& peak : peaks) peak.dimmed = peak.height < share;
    lines = lines || lines_of_dimmed(markers_of(peaks, tile, 5 * sigma), picture.rows(), picture.cols(), sigma);
  }
  return lines;
}

}  // namespace florvane::picture_defects
