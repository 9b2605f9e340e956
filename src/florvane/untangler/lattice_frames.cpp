// The local axes of the lattice, by which flips are judged once the grid has been filled.

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

class FrameMean {
 public:
  void add(const mat2& frame) {
    sum_.col0 += frame.col0;
    sum_.col1 += frame.col1;
    ++count_;
  }
  /// Zero when nothing was added.
  mat2 value() const { return count_ == 0 ? mat2{} : mat2{sum_.col0 / count_, sum_.col1 / count_}; }

 private:
  mat2 sum_;
  int count_ = 0;
};

bool is_known(const mat2& frame) { return squaredNorm(frame.col0) + squaredNorm(frame.col1) >= 0.001; }

/// The steps to the six neighbours, in the order of `dirOffset`, as the mean of two frames predicts them.
std::array<vec2, 6> expected_steps(const mat2& a, const mat2& b) {
  const vec2 along = (a.col0 + b.col0) / 2;
  const vec2 across = sin60 * ((a.col1 + b.col1) / 2);
  const vec2 half = 0.5 * along;
  return {across - half, across + half, along, half - across, -1 * (across + half), -1 * along};
}

}  // namespace

void Grid::computeMatrices() {
  std::vector<FrameMean> means(pos.size());
  for (const auto& [p, q, r] : triangles()) {
    // The two triangles of a cell are each other's image under a half turn.
    const double sense = slotOf[p] < slotOf[q] ? 1 : -1;
    const vec2 to_next_column = sense * (pos[q] - pos[r]);
    const vec2 to_next_row = sense * (pos[r] - pos[p]);
    for (const int corner : {p, q, r})
      means[corner].add({sin60 * to_next_column, -1 * (to_next_row + 0.5 * to_next_column)});
  }
  mat.resize(pos.size());
  std::ranges::transform(means, mat.begin(), &FrameMean::value);
  progress(verbose, "Done computing metrices\n");
}

void Grid::smoothMatrices(int passes) {
  std::vector<mat2> smoothed(mat.size());
  for (int pass = 0; pass < passes; ++pass) {
    for (int vertex = 0; vertex < std::ssize(mat); ++vertex) {
      FrameMean mean;
      const auto add = [&](int other) {
        if (other != none && is_known(mat[other])) mean.add(mat[other]);
      };
      if (slotOf[vertex] != none) {
        add(vertex);
        for (const int neighbour : neighbours(slotOf[vertex])) add(vertexAt(neighbour));
      }
      smoothed[vertex] = mean.value();
    }
    mat.swap(smoothed);
  }
}

double Grid::misalignment(int v, int w) const {
  const auto offset = std::ranges::find(dirOffset, slotOf[w] - slotOf[v]);
  if (slotOf[v] == none || slotOf[w] == none || offset == dirOffset.end()) return -1;
  return norm(pos[w] - pos[v] - expected_steps(mat[v], mat[w])[offset - dirOffset.begin()]);
}

double Grid::misalignmentOptimist(int v, int w) const {
  if (slotOf[v] == none && slotOf[w] == none) return 0.5;
  constexpr double hopeless = 1000;
  double least = hopeless * hopeless;
  for (const vec2 step : expected_steps(mat[v], mat[w])) least = std::min(least, squaredNorm(pos[w] - pos[v] - step));
  return std::sqrt(least);
}

}  // namespace florvane::PointsUntangler
