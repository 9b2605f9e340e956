// Edge flips that bring the valences of the mesh towards 6 and its edges into line with the lattice.

#include <algorithm>
#include <optional>
#include <queue>
#include <ranges>
#include <utility>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/Mesh.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

constexpr double min_align_gain = 0.0002;
constexpr int suspiciously_many_flips = 1000;
constexpr int max_improving_flips = 1101;

struct Flip {
  FlipScore score;
  int edge;

  bool improves() const { return score > FlipScore{0, min_align_gain}; }
  /// Of equal scores the lowest edge is the best.
  bool operator<(const Flip& other) const { return score != other.score ? score < other.score : edge > other.edge; }
};

/// Calls `visit` with every triangle at `vertex`, one of which is `start`.
template <class Visitor>
void for_each_face_around(const Mesh& mesh, int vertex, int start, const Visitor& visit) {
  visit(mesh.F[start]);
  // Turning across the side that leaves the vertex comes back to the start, unless it meets the boundary first.
  for (const int side_offset : {0, 2}) {
    int face = start;
    while (true) {
      const Face& current = mesh.F[face];
      const auto corner = std::ranges::find(current.v, vertex) - current.v.begin();
      face = mesh.E[current.e[(corner + side_offset) % 3]].otherFace(face);
      if (face == start) return;
      if (face == none) break;
      visit(mesh.F[face]);
    }
  }
}

/// The allowed flips of a mesh in order of merit, kept current at little cost per flip.
class FlipRanking {
 public:
  FlipRanking(const Mesh& mesh, const Grid& grid)
      : mesh_(mesh), grid_(grid), scores_(mesh.E.size()), forbidden_(mesh.E.size()), on_rim_(mesh.V.size()) {
    for (const Edge& edge : mesh.E)
      if (!edge.isInterior()) on_rim_[edge.v[0]] = on_rim_[edge.v[1]] = true;
    for (const int edge : mesh.forbiden) forbidden_[edge] = true;
    for (int edge = 0; edge < std::ssize(mesh.E); ++edge) rescore(edge);
  }

  std::optional<Flip> best() {
    while (!heap_.empty() && scores_[heap_.top().edge] != heap_.top().score) heap_.pop();
    return heap_.empty() ? std::nullopt : std::optional(heap_.top());
  }

  void set_forbidden(int edge, bool forbidden) {
    forbidden_[edge] = forbidden;
    rescore(edge);
  }

  /// A flip changes four valences, and with them the score of every side of a triangle at those vertices.
  void rescore_around(int flipped_edge) {
    for (const int face : mesh_.E[flipped_edge].f)
      for (const int vertex : mesh_.F[face].v)
        for_each_face_around(mesh_, vertex, face, [&](const Face& nearby) {
          for (const int edge : nearby.e) rescore(edge);
        });
  }

 private:
  void rescore(int edge) {
    std::optional<FlipScore> score;
    if (!forbidden_[edge] && mesh_.canFlip(edge) && !touches_rim(edge)) score = mesh_.evaluateFlip(edge, grid_);
    if (score && score != scores_[edge]) heap_.push({*score, edge});
    scores_[edge] = score;
  }

  /// A vertex on the rim of a lattice has two to four neighbours, depending on the corner, not six. The valences
  /// cannot tell whether a flip there helps, so the flips leave the rim as it is.
  bool touches_rim(int edge) const {
    const auto [p, q] = mesh_.apexes(edge);
    return on_rim_[p] || on_rim_[q] || on_rim_[mesh_.E[edge].v[0]] || on_rim_[mesh_.E[edge].v[1]];
  }

  const Mesh& mesh_;
  const Grid& grid_;
  std::vector<std::optional<FlipScore>> scores_;
  std::vector<bool> forbidden_;
  std::vector<bool> on_rim_;
  std::priority_queue<Flip> heap_;  ///< Also holds outdated scores, which are skipped when they come up.
};

/// The records that flips have overwritten, from which the mesh can be put back exactly.
class FlipJournal {
 public:
  void record(const Mesh& mesh, int edge_to_flip) {
    for (const int face : mesh.E[edge_to_flip].f) {
      faces_.emplace_back(face, mesh.F[face]);
      for (const int edge : mesh.F[face].e) edges_.emplace_back(edge, mesh.E[edge]);
    }
  }

  void roll_back(Mesh& mesh) const {
    for (const auto& [index, face] : faces_ | std::views::reverse) mesh.F[index] = face;
    for (const auto& [index, edge] : edges_ | std::views::reverse) mesh.E[index] = edge;
    mesh.updateValencies();
  }

 private:
  std::vector<std::pair<int, Face>> faces_;
  std::vector<std::pair<int, Edge>> edges_;
};

class GreedyFlipper {
 public:
  GreedyFlipper(Mesh& mesh, const Grid& grid) : mesh_(mesh), ranking_(mesh, grid) {}

  /// Returns the number of improving flips.
  int run(int patience) {
    int improving = 0;
    while (improving < max_improving_flips) {
      const std::optional<Flip> flip = ranking_.best();
      if (!flip) break;
      if (flip->improves()) {
        apply(*flip);
        progress(mesh_.verbose && improving > suspiciously_many_flips, "ERROR infinte loop in greedy swaps! ",
                 flip->edge, " score move: ", flip->score.valenceGain, ",", flip->score.alignGain, "\n");
        ++improving;
        continue;
      }
      if (gain_ > best_gain_) {
        remember_as_best();
      } else if (flips_in_vain_ >= patience) {
        since_best_.roll_back(mesh_);
        break;
      }
      try_in_hope(*flip);
    }
    return improving;
  }

 private:
  void apply(const Flip& flip) {
    since_best_.record(mesh_, flip.edge);
    mesh_.applyFlip(flip.edge);
    ranking_.rescore_around(flip.edge);
    gain_ = {gain_.valenceGain + flip.score.valenceGain, gain_.alignGain + flip.score.alignGain};
  }

  /// The edge is forbidden afterwards, or the next step would simply flip it back.
  void try_in_hope(const Flip& flip) {
    apply(flip);
    mesh_.forbiden.push_back(flip.edge);
    ranking_.set_forbidden(flip.edge, true);
    ++flips_in_vain_;
  }

  void remember_as_best() {
    best_gain_ = gain_;
    since_best_ = {};
    flips_in_vain_ = 0;
    for (const int edge : std::exchange(mesh_.forbiden, {})) ranking_.set_forbidden(edge, false);
  }

  Mesh& mesh_;
  FlipRanking ranking_;
  FlipJournal since_best_;
  FlipScore gain_;
  FlipScore best_gain_;
  int flips_in_vain_ = 0;
};

}  // namespace

bool Mesh::canFlip(int edge) const {
  if (!E[edge].isInterior() || V[E[edge].v[0]].valence <= 3 || V[E[edge].v[1]].valence <= 3) return false;
  const auto [p, q] = apexes(edge);
  return p != q;
}

FlipScore Mesh::evaluateFlip(int edge, const Grid& grid) const {
  const auto [a, b] = E[edge].v;
  const auto [p, q] = apexes(edge);
  FlipScore score;
  for (const int loser : {a, b}) score.valenceGain += V[loser].valence > regular_valence ? 1 : -1;
  for (const int winner : {p, q}) score.valenceGain += V[winner].valence < regular_valence ? 1 : -1;
  if (!grid.pos.empty()) score.alignGain = grid.misalignmentOptimist(a, b) - grid.misalignmentOptimist(p, q);
  return score;
}

void Mesh::applyFlip(int edge) {
  const auto [p, q] = apexes(edge);
  for (const int end : E[edge].v) updateValence(end, -1);
  for (const int apex : {p, q}) updateValence(apex, +1);
  E[edge].v = {q, p};

  // Each triangle takes the apex of the other, and hands over the side that leaves its own apex.
  const auto [first, second] = E[edge].f;
  const auto side_from_apex = [&](int face) { return F[face].e[(F[face].sideOf(edge) + 2) % 3]; };
  const auto turn = [&](int face, int other_face, int new_vertex, int new_side) {
    const int side = F[face].sideOf(edge);
    F[face].v[side] = new_vertex;
    F[face].e[side] = new_side;
    F[face].e[(side + 2) % 3] = edge;
    E[new_side].substitute(other_face, face);
  };
  const int from_first = side_from_apex(first);
  const int from_second = side_from_apex(second);
  turn(first, second, q, from_second);
  turn(second, first, p, from_first);
}

int Mesh::bestFlip(FlipScore& score, const Grid& grid) const {
  const Flip best = FlipRanking(*this, grid).best().value_or(Flip{{-999, 0}, none});
  score = best.score;
  return best.edge;
}

void Mesh::greedyFlips(int patience, const Grid& grid) {
  progress(verbose, "Greedy mesh regularization by FLIPS...\n");
  updateValencies();
  const int flips = GreedyFlipper(*this, grid).run(patience);
  progress(verbose, flips, " flips done!\n");
}

void Mesh::flipAs(const Grid& grid) {
  progress(verbose, "Flipping to match grid...\n");
  int flips = 0;
  for (int before = -1; before != flips;) {
    before = flips;
    for (int edge = 0; edge < std::ssize(E); ++edge) {
      if (!canFlip(edge) || grid.areAdjacient(E[edge].v[0], E[edge].v[1])) continue;
      if (const auto [p, q] = apexes(edge); !grid.areAdjacient(p, q)) continue;
      applyFlip(edge);
      ++flips;
    }
  }
  progress(verbose, flips, " flips done!\n");
}

}  // namespace florvane::PointsUntangler
