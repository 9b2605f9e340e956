#include "florvane/untangler/mesh_to_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>
#include <utility>

#include "florvane/untangler/progress.hpp"
#include "florvane/utils/median.hpp"

namespace florvane::PointsUntangler {
namespace {

struct NearestSite {
  int slot = none;
  double error = std::numeric_limits<double>::infinity();  ///< The distance from it in spacings; infinite without one.
};

/// A step across `edge` of the placed triangle `face`. The apex on the other side is expected in direction `dir` from
/// `slot`, where the edge starts in that triangle.
struct ExpansionMove {
  int face;
  int edge;
  int slot;
  int dir;
  double score;
  int gen;  ///< Triangles between the seed and this move.

  bool operator<(const ExpansionMove& other) const {
    return std::tie(score, edge, slot, other.dir) < std::tie(other.score, other.edge, other.slot, dir);
  }
};

class FloodFill {
 public:
  FloodFill(Mesh& mesh, Grid& grid, FillMode mode)
      : mesh_(mesh), grid_(grid), mode_(mode), visited_(2 * mesh.E.size()) {}

  /// Returns false, leaving the work half done, when a new grid turns out to be too small.
  bool run() {
    prepare();
    if (const int seed = mesh_.bestFace(); seed != none && !plant(seed)) return false;
    while (!moves_.empty()) {
      const ExpansionMove move = moves_.top();
      moves_.pop();
      // A flip may have taken the edge away from the triangle since the move was queued.
      if (mesh_.F[move.face].sideOf(move.edge) == none) continue;
      const int target = grid_.shiftPos(move.slot, move.dir);
      if (lacks_room(target)) return false;
      if (!grid_.contains(target)) continue;
      if (mode_ == FillMode::fixed_triangles) {
        follow(move, target);
      } else {
        flip_or_place(move, target);
      }
    }
    finish();
    return true;
  }

 private:
  void prepare() {
    spacing_ = typical_edge();
    // What an earlier fill proposed stays.
    proposal_error_.resize(mesh_.V.size());
    for (std::size_t i = 0; i < mesh_.V.size(); ++i)
      proposal_error_[i] = grid_.firstSlot[i] == none ? std::numeric_limits<double>::infinity() : 0;
    mesh_.setDistanceToIrr();
    for (std::size_t i = 0; i < mesh_.V.size(); ++i) {
      grid_.pos[i] = mesh_.V[i].pos;
      mesh_.V[i].reach = -1;
      mesh_.V[i].disputed = 0;
    }
    for (Edge& edge : mesh_.E) edge.fixed = false;
  }

  bool plant(int seed) {
    const int centre = grid_.H / 2 * grid_.W + grid_.W / 2;
    const std::array slots{centre, centre + 1, centre + grid_.W + 1};
    for (int k = 0; k < 3; ++k) {
      if (lacks_room(slots[k])) return false;
      const int vertex = mesh_.F[seed].v[k];
      if (mode_ != FillMode::existing_grid) grid_.assign(slots[k], vertex);
      mesh_.V[vertex].reach = 0;
      queue(seed, mesh_.F[seed].e[k], slots[k], 2 * k, 1);
    }
    return true;
  }

  void finish() {
    for (Vert& vertex : mesh_.V) {
      vertex.reach = vertex.reach < 0 ? 2 : vertex.reach / static_cast<float>(max_gen_);
      vertex.disputed /= regular_valence;
    }
    grid_.updatePosInGrid();
    grid_.spacing = mesh_.meanEdge();
  }

  /// Most edges of any triangulation of a lattice are its links, whatever the long ones at the rim and across holes.
  double typical_edge() const {
    std::vector<double> lengths;
    lengths.reserve(mesh_.E.size());
    for (const Edge& edge : mesh_.E) lengths.push_back(norm(mesh_.V[edge.v[0]].pos - mesh_.V[edge.v[1]].pos));
    return median(std::move(lengths));
  }

  /// The slot whose site lies nearest to `apex`, as the placed triangle of `move` lays out the lattice around it.
  NearestSite site_of(const ExpansionMove& move, int apex) const {
    const Face& face = mesh_.F[move.face];
    const int side = face.sideOf(move.edge);
    const vec2 start = mesh_.V[face.v[side]].pos;
    const vec2 along = mesh_.V[face.v[(side + 1) % 3]].pos - start;  // The step in direction dir + 1.
    const vec2 across = mesh_.V[face.v[(side + 1) % 3]].pos - mesh_.V[face.v[(side + 2) % 3]].pos;  // In dir.
    const double det = along.x * across.y - along.y * across.x;
    if (std::abs(det) < 1e-9 * squaredNorm(along)) return {};
    const vec2 to = mesh_.V[apex].pos - start;
    const double steps_along = (to.x * across.y - to.y * across.x) / det;
    const double steps_across = (along.x * to.y - along.y * to.x) / det;
    // A point beyond the reach of the grid, as a wild position in a scene can be, is near no slot.
    const double reach = grid_.W + grid_.H;
    if (!(std::abs(steps_along) < reach && std::abs(steps_across) < reach)) return {};

    NearestSite nearest;
    for (const double i : {std::floor(steps_along), std::floor(steps_along) + 1}) {
      for (const double j : {std::floor(steps_across), std::floor(steps_across) + 1}) {
        const double error = norm((steps_along - i) * along + (steps_across - j) * across) / spacing_;
        if (error < nearest.error)
          nearest = {grid_.shiftPos(move.slot, move.dir, static_cast<int>(j), static_cast<int>(i)), error};
      }
    }
    return nearest;
  }

  /// The repairs need three free slots on every side of the lattice.
  bool lacks_room(int slot) const {
    constexpr int margin = 3;
    const int x = slot % grid_.W;
    const int y = slot / grid_.W;
    return mode_ != FillMode::existing_grid && std::min({x, y, grid_.W - 1 - x, grid_.H - 1 - y}) < margin;
  }

  void queue(int face, int edge, int slot, int dir, int gen) {
    if (!mesh_.E[edge].isInterior()) return;
    if (mode_ != FillMode::fixed_triangles) {
      moves_.push({face, edge, slot, dir, -mesh_.parallelogramError(edge), gen});
    } else if (mesh_.F[face].fixed) {
      moves_.push({face, edge, slot, dir, 0, gen});
    }
  }

  int face_ahead(const ExpansionMove& move) const { return mesh_.E[move.edge].otherFace(move.face); }
  int apex_ahead(const ExpansionMove& move) const { return mesh_.viOnOtherSide(move.face, move.edge); }

  /// The other two sides of the triangle ahead: the one that reaches its apex and the one that leaves it.
  std::array<int, 2> sides_ahead(const ExpansionMove& move) const {
    const Face& face = mesh_.F[face_ahead(move)];
    const int side = face.sideOf(move.edge);
    return {face.e[(side + 1) % 3], face.e[(side + 2) % 3]};
  }

  void advance(const ExpansionMove& move, int target) {
    const auto [to_apex, from_apex] = sides_ahead(move);
    queue(face_ahead(move), to_apex, move.slot, (move.dir + 5) % 6, move.gen + 1);
    queue(face_ahead(move), from_apex, target, (move.dir + 1) % 6, move.gen + 1);
  }

  bool taken_by_another(int slot, int vertex) const { return !grid_.isEmpty(slot) && grid_.vertAt[slot] != vertex; }
  bool sits_elsewhere(int vertex, int slot) const {
    return grid_.slotOf[vertex] != none && grid_.slotOf[vertex] != slot;
  }

  /// The side of the triangle ahead whose flip would bring a better apex for `target`, or `none`.
  int helpful_flip(const ExpansionMove& move, int target) const {
    const auto [a, b] = mesh_.E[move.edge].v;
    const int behind = mesh_.F[move.face].oppositeVertOfEdge(move.edge);
    const auto cost = [&, a = a, b = b](int apex, double weight) {
      constexpr double conflict_cost = 1000;
      const int conflicts = taken_by_another(target, apex) + sits_elsewhere(apex, target);
      return weight * mesh_.parallelogramError(behind, a, b, apex) + conflict_cost * conflicts;
    };

    const int apex = apex_ahead(move);
    double least = cost(apex, mesh_.V[apex].valence == regular_valence ? 0.5 : 1);
    int best = none;
    for (const int side : sides_ahead(move)) {
      if (!mesh_.canFlip(side)) continue;
      if (const double after = cost(mesh_.viOnOtherSide(face_ahead(move), side), 1); after < least) {
        least = after;
        best = side;
      }
    }
    return best;
  }

  void flip_or_place(const ExpansionMove& move, int target) {
    const int side = helpful_flip(move, target);
    if (side != none && !mesh_.E[side].fixed) {
      mesh_.applyFlip(side);
      mesh_.E[side].fixed = true;
      queue(move.face, move.edge, move.slot, move.dir, move.gen);
    }
    const int apex = apex_ahead(move);
    mesh_.V[apex].reach = std::max(mesh_.V[apex].reach, static_cast<float>(move.gen));
    if (side != none) return;
    // An apex nearer to another site than to the predicted one is that site's marker, and the predicted site's own is
    // missing. Its slot stays empty for the hole.
    if (const NearestSite site = site_of(move, apex);
        (site.slot != target || site.error > Grid::site_radius) && grid_.slotOf[apex] != target) {
      if (site.slot != none && site.error <= Grid::site_radius) propose(apex, site);
      return;
    }
    propose(apex, {target, 0});
    if (!is_first_visit(2 * move.edge) || sits_elsewhere(apex, target) || taken_by_another(target, apex)) return;
    place(apex, target, move.gen);
    advance(move, target);
  }

  void follow(const ExpansionMove& move, int target) {
    const int apex = apex_ahead(move);
    if (taken_by_another(target, apex)) ++mesh_.V[grid_.vertAt[target]].disputed;
    if (taken_by_another(target, apex) || sits_elsewhere(apex, target)) ++mesh_.V[apex].disputed;

    propose(apex, {target, 0});
    if (!is_first_visit(2 * move.edge + (mesh_.E[move.edge].f[0] == move.face))) return;
    if (grid_.isEmpty(target) && grid_.slotOf[apex] == none) {
      place(apex, target, move.gen);
      mesh_.V[apex].reach = static_cast<float>(move.gen);
    }
    advance(move, target);
  }

  /// The site that the vertex lies nearest to wins, and of equal ones the first.
  void propose(int vertex, const NearestSite& site) {
    if (site.error >= proposal_error_[vertex]) return;
    grid_.firstSlot[vertex] = site.slot;
    proposal_error_[vertex] = site.error;
  }

  void place(int vertex, int slot, int gen) {
    grid_.assign(slot, vertex);
    max_gen_ = std::max(max_gen_, gen);
  }

  bool is_first_visit(int half_edge) {
    const bool first = !visited_[half_edge];
    visited_[half_edge] = true;
    return first;
  }

  Mesh& mesh_;
  Grid& grid_;
  FillMode mode_;
  std::priority_queue<ExpansionMove> moves_;
  std::vector<bool> visited_;
  std::vector<double> proposal_error_;  ///< Per vertex: how far from the site that it was proposed it lies.
  double spacing_ = 1;                  ///< The median length of an edge, the spacing as of the start of the fill.
  int max_gen_ = 1;
};

}  // namespace

void floodFill(Mesh& mesh, Grid& grid, FillMode mode) {
  if (mode == FillMode::existing_grid) {
    FloodFill(mesh, grid, mode).run();
    return;
  }
  // The first side suits a roughly square lattice seeded anywhere; a long one needs more.
  const Mesh original = mesh;
  const int vertices = static_cast<int>(mesh.V.size());
  for (int side = static_cast<int>(3 * std::sqrt(vertices));; side *= 2) {
    grid.create(side, side);
    grid.createVertices(vertices);
    if (FloodFill(mesh, grid, mode).run()) return;
    mesh = original;
  }
}

void meshToGrid(Mesh& mesh, Grid& grid, bool verbose) {
  progress(verbose, "MESH TO GRID ... \n");
  floodFill(mesh, grid, FillMode::new_grid);
}

void gridToMesh(Grid& grid, Mesh& mesh, bool verbose) {
  progress(verbose, "GRID TO MESH... \n");
  for (int pass = 0; pass < 2; ++pass) floodFill(mesh, grid, FillMode::existing_grid);
}

}  // namespace florvane::PointsUntangler
