#include "florvane/detection/defective_line_pieces.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "florvane/detection/defect_measures.hpp"

namespace florvane::picture_defects {
namespace {

using Eigen::Index;

/// Marks the pieces, at least `shortest_streak` long, of bands of up to `widest_band` columns whose every pixel stands
/// above the columns on either side (`sign` 1), or below (-1) and below the background (`dark`), by more than `step`: a
/// column that a camera spoils along part of its length. Along a marker's centre, a column stands out from its sides
/// by a fifth of the marker's height; between two rows of markers that follow the columns, it lies below its sides,
/// but above the background.
template <class Picture, class Mark>
void mark_streaks(const Picture& picture, double sign, double step, double dark, Mark mark) {
  const Index rows = picture.rows(), cols = picture.cols();
  struct Streak {
    Index start, end, column;
  };
  std::vector<std::vector<Streak>> found(static_cast<std::size_t>(std::max<Index>(cols, 0)));
  tbb::parallel_for(Index{1}, cols - 1, [&](Index first) {
    // A band that starts at this column stands out from the column before it first; most columns never do so along a
    // streak's length.
    Index run = 0, longest = 0;
    for (Index r = 0; r < rows; ++r) {
      run = sign * picture(r, first) > sign * picture(r, first - 1) + step ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest < shortest_streak) return;
    for (Index width = 1; width <= widest_band && first + width < cols; ++width) {
      const auto faintest_at = [&](Index r) {
        double faintest = std::numeric_limits<double>::infinity();
        for (Index c = first; c < first + width; ++c) faintest = std::min(faintest, sign * picture(r, c));
        return faintest;
      };
      Index start = 0;
      for (Index r = 0; r <= rows; ++r) {
        if (r < rows && (sign > 0 || faintest_at(r) > -dark) &&
            faintest_at(r) > std::max(sign * picture(r, first - 1), sign * picture(r, first + width)) + step)
          continue;
        if (r - start >= shortest_streak) {
          // Where the piece crosses a marker, its sides are bright too: it goes on as far as it keeps its greys.
          double faintest = std::numeric_limits<double>::infinity();
          for (Index k = start; k < r; ++k) faintest = std::min(faintest, faintest_at(k));
          Index end = r;
          while (start > 0 && faintest_at(start - 1) >= faintest) --start;
          while (end < rows && faintest_at(end) >= faintest) ++end;
          for (Index c = first; c < first + width; ++c) found[first].push_back({start, end, c});
        }
        start = r + 1;
      }
    }
  });
  for (const auto& streaks : found)
    for (const auto& [start, end, column] : streaks) mark(start, end, column);
}

}  // namespace

void mark_defective_line_pieces(const Eigen::MatrixXd& picture, double hot_step, double dead_step, double dark,
                                PixelMask& defects) {
  const auto mark_column = [&](Index start, Index end, Index c) {
    defects.col(c).segment(start, end - start).setConstant(true);
  };
  const auto mark_row = [&](Index start, Index end, Index r) {
    defects.row(r).segment(start, end - start).setConstant(true);
  };
  mark_streaks(picture, 1, hot_step, dark, mark_column);
  mark_streaks(picture, -1, dead_step, dark, mark_column);
  mark_streaks(picture.transpose(), 1, hot_step, dark, mark_row);
  mark_streaks(picture.transpose(), -1, dead_step, dark, mark_row);
}

}  // namespace florvane::picture_defects
