/*
 * Refines a mesh level by level, building a whole new storage from the last one each time.
 * FineMesh collects points, elements and face cycles, and its finish turns them into a connected,
 * oriented storage. split_tetrahedra feeds it eight children per tetrahedron; GeneralSplit feeds
 * it corner hexahedra or nested shells around a core. Vertex, edge and face points are found by
 * arithmetic on coarse ids, so they must be added in exactly that order.
 */
#include "orbenta/mesh3D/refinement.hpp"

#include <cmath>
#include <map>
#include <numeric>

#include "geometry/tetrahedralize.hpp"
#include "orbenta/mesh3D/Navigation3D.hpp"
#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/id_lists.hpp"
#include "orbenta/mesh3D/orientation.hpp"

namespace orbenta::MeshProcessing3D {
namespace {

/// The next level of a mesh while it is being built. It starts with the coarse vertices and the edge midpoints.
class FineMesh {
 public:
  // Coarse vertex v keeps the id v, and the midpoint of edge e follows at the vertex count plus e:
  // with 10 vertices, edge 3 gets id 13.
  explicit FineMesh(const Mesh3DStorage& coarse) : first_edge_point_(static_cast<int>(coarse.points.cols())) {
    for (const auto& point : coarse.points.colwise()) add_point(point);
    for (const Edge& edge : coarse.edges) add_point(mean_of(edge.vertices));
  }

  int n_points() const { return static_cast<int>(points_.size()); }
  int n_elements() const { return static_cast<int>(storage_.elements.size()); }
  int edge_point(int edge) const { return first_edge_point_ + edge; }
  const Eigen::Vector3d& point(int id) const { return points_[id]; }

  template <class Ids>
  Eigen::Vector3d mean_of(const Ids& ids) const {
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (const int id : ids) sum += points_[id];
    return sum / static_cast<double>(ids.size());
  }

  int add_point(const Eigen::Vector3d& point) {
    points_.push_back(point);
    return n_points() - 1;
  }

  void add_element(const Eigen::Vector3d& kernel, bool hex) {
    Element& element = storage_.elements.emplace_back();
    element.kernel = kernel;
    element.hex = hex;
  }

  /// Gives the last element one more face.
  void add_face(const FaceCycle& cycle) {
    // The -1 only reserves a slot. The cycles lie in one flat list, so the slots of all elements,
    // taken in order, must match it one to one.
    storage_.elements.back().faces.push_back(-1);
    cycles_.push_back(cycle);
  }

  template <std::size_t N, class FaceTable>
  void add_cell(const std::array<int, N>& corners, const FaceTable& faces) {
    add_element(mean_of(corners), N == 8);
    for (const auto& positions : faces) add_face(face_cycle(corners, positions));
  }

  Mesh3DStorage finish(MeshType type) && {
    storage_.type = type;
    storage_.points.resize(3, n_points());
    for (int v = 0; v < n_points(); ++v) storage_.points.col(v) = points_[v];
    create_faces(storage_, cycles_, FaceNumbering::BySortedVertices);
    connect_and_orient(storage_);
    return std::move(storage_);
  }

 private:
  int first_edge_point_;
  std::vector<Eigen::Vector3d> points_;
  std::vector<FaceCycle> cycles_;
  Mesh3DStorage storage_;
};

using Tetrahedron = std::array<int, 4>;

std::array<Tetrahedron, 8> red_children(const Mesh3DStorage& coarse, const Element& parent, const FineMesh& fine) {
  const IdList& v = parent.vertices;
  const auto mid = [&](int i, int j) { return fine.edge_point(find_edge(coarse, v[i], v[j])); };
  const int m01 = mid(0, 1), m02 = mid(0, 2), m03 = mid(0, 3), m12 = mid(1, 2), m13 = mid(1, 3), m23 = mid(2, 3);
  std::array<Tetrahedron, 8> children{
      {{v[0], m01, m02, m03}, {v[1], m01, m12, m13}, {v[2], m02, m12, m23}, {v[3], m03, m13, m23}}};
  // Each face holds one end of the diagonal. Its other two midpoints complete an inner child.
  for (int local = 0; local < 4; ++local) {
    Tetrahedron& child = children[4 + local] = {m01, m23};
    int size = 2;
    for (const int edge : coarse.faces[parent.faces[local]].edges) {
      // Each face has exactly one of the edges 01 and 23, so two midpoints remain and fill places
      // 2 and 3. Face 012 drops m01, and its child becomes m01, m23 with m12 and m02.
      if (const int m = fine.edge_point(edge); m != m01 && m != m23) child[size++] = m;
    }
  }
  return children;
}

Mesh3DStorage split_tetrahedra(const Mesh3DStorage& coarse) {
  FineMesh fine(coarse);
  const auto is_positive = [&](const auto& v) {
    return geometry::signed_volume(fine.point(v[0]), fine.point(v[1]), fine.point(v[2]), fine.point(v[3])) > 0;
  };
  // The first parent sets the sign for the whole level, so the list of elements must not be empty.
  const bool positive = is_positive(coarse.elements.front().vertices);
  for (const Element& parent : coarse.elements) {
    for (Tetrahedron child : red_children(coarse, parent, fine)) {
      // Exchanging two vertices flips the sign of the volume. The children then agree in
      // handedness, and tet_faces winds alike on them.
      if (is_positive(child) != positive) std::swap(child[1], child[3]);
      fine.add_cell(child, tet_faces);
    }
  }
  return std::move(fine).finish(MeshType::Tetrahedral);
}

/// The fine vertices that stand for the vertices, edges and faces of one element, on its surface or at some depth.
struct Shell {
  std::map<int, int> vertex, edge, face;

  /// The quad at one corner of a face.
  FaceCycle quad(const Mesh3DStorage& coarse, int f, int corner) const {
    // Edge k of a face runs from vertex k to the next one, so a corner lies between edges corner -
    // 1 and corner. Corner 0 of a triangle takes edges 2 and 0.
    const Face& record = coarse.faces[f];
    return {edge.at(cyclic_at(record.edges, corner - 1)), vertex.at(record.vertices[corner]),
            edge.at(record.edges[corner]), face.at(f)};
  }
};

/// One level of the split into hexahedra and polyhedral cores.
class GeneralSplit {
 public:
  // Members are initialised in the order of their declaration: first_face_point_ needs fine_ to
  // hold the vertices and midpoints but no face points yet. Elements other than hexahedra keep -1.
  explicit GeneralSplit(const Mesh3DStorage& coarse)
      : coarse_(coarse), fine_(coarse), first_face_point_(fine_.n_points()), cell_points_(coarse.elements.size(), -1) {
    for (const Face& face : coarse.faces) fine_.add_point(coarse.barycenter(face.vertices));
    for (std::size_t h = 0; h < coarse.elements.size(); ++h) {
      if (coarse.elements[h].hex) cell_points_[h] = fine_.add_point(coarse.elements[h].kernel);
    }
  }

  Mesh3DStorage run(bool outward_layer, std::vector<int>& parents) && {
    const std::vector<int> layers = ele_subdivison_levels(coarse_);
    for (int h = 0; h < std::ssize(coarse_.elements); ++h) {
      const int first_child = fine_.n_elements();
      if (coarse_.elements[h].hex) {
        for (const int v : coarse_.elements[h].vertices) add_corner_hexahedron(h, v);
      } else {
        split_polar(coarse_.elements[h], outward_layer ? 1 : layers[h], outward_layer);
      }
      // Children are counted by difference because their number varies: a hexahedron gets eight,
      // while a tetrahedron with its 12 face corners gets a core and 12 hexahedra per layer.
      parents.insert(parents.end(), fine_.n_elements() - first_child, h);
    }
    return std::move(fine_).finish(MeshType::General);
  }

 private:
  int face_point(int face) const { return first_face_point_ + face; }

  void add_corner_hexahedron(int h, int v) {
    using namespace Navigation3D;
    const IdList& faces = coarse_.elements[h].faces;
    // Any face of the element at v will do as the start. `next` and `previous` are the edges at v
    // in that face, and `upward` is the third edge of the hexahedron at v.
    const int f = set_intersection_own(coarse_.vertices[v].neighbor_faces, faces, 1)[0];
    const int corner = position_of(coarse_.faces[f].vertices, v);
    const Index next{v, coarse_.faces[f].edges[corner], f, corner, h, position_of(faces, f)};
    const Index previous = switch_edge(coarse_, next);
    const Index upward = switch_edge(coarse_, switch_face(coarse_, previous));
    // The first four corners form the quad on face f, and the last four lie across from them. Over
    // the midpoint of `previous` lies the point of the face that holds both `previous` and
    // `upward`; over the point of f lies the cell's own point.
    fine_.add_cell(std::array{v, fine_.edge_point(previous.edge), face_point(f), fine_.edge_point(next.edge),
                              fine_.edge_point(upward.edge), face_point(upward.face), cell_points_[h],
                              face_point(switch_face(coarse_, next).face)},
                   hex_face_table);
  }

  /// The surface of an element, then `layers` copies of it, each `step` of the way further towards the kernel point.
  std::vector<Shell> add_shells(const Element& element, int layers, double step) {
    // Shell 0 reuses the points shared with the neighbours, so the elements stay joined there; the
    // points of the other shells belong to this element alone.
    std::vector<Shell> shells(layers + 1);
    const auto add_column = [&](std::map<int, int> Shell::*points, int primitive, int on_surface) {
      // A copy, because add_point may reallocate the points and would leave a reference dangling.
      const Eigen::Vector3d start = fine_.point(on_surface);
      (shells[0].*points)[primitive] = on_surface;
      for (int j = 1; j <= layers; ++j) {
        (shells[j].*points)[primitive] = fine_.add_point(start + (element.kernel - start) * (j * step));
      }
    };
    for (const int v : element.vertices) add_column(&Shell::vertex, v, v);
    for (const int e : element.edges) add_column(&Shell::edge, e, fine_.edge_point(e));
    for (const int f : element.faces) add_column(&Shell::face, f, face_point(f));
    return shells;
  }

  void split_polar(const Element& element, int layers, bool outward) {
    // Two inward layers give a step of 1/3, with shells 1/3 and 2/3 of the way to the kernel
    // point. Outward, the step is -1/2, so the one copy lies at 1.5 times the distance from it.
    const std::vector<Shell> shells = add_shells(element, layers, (outward ? -1.0 : 1.0) / (layers + 1));
    std::vector<std::pair<int, int>> face_corners;
    for (const int f : element.faces) {
      for (int corner = 0; corner < std::ssize(coarse_.faces[f].vertices); ++corner)
        face_corners.emplace_back(f, corner);
    }

    const Shell& core = outward ? shells.front() : shells.back();
    fine_.add_element(element.kernel, false);
    for (const auto& [f, corner] : face_corners) fine_.add_face(core.quad(coarse_, f, corner));

    for (int j = 0; j < layers; ++j) {
      for (const auto& [f, corner] : face_corners) {
        std::array<int, 8> corners;
        // Shell j + 1 gives corners 0 to 3 and shell j corners 4 to 7, so consecutive layers share
        // the quads between them.
        std::ranges::copy(shells[j + 1].quad(coarse_, f, corner), corners.begin());
        std::ranges::copy(shells[j].quad(coarse_, f, corner), corners.begin() + 4);
        fine_.add_cell(corners, hex_face_table);
      }
    }
  }

  const Mesh3DStorage& coarse_;
  FineMesh fine_;
  int first_face_point_;
  std::vector<int> cell_points_;
};

double volume_of(const Mesh3DStorage& storage, const Element& element) {
  double volume = 0;
  // Absolute values, so that the sum does not depend on how the faces wind.
  for (const int f : element.faces) volume += std::abs(pyramid_volume(storage, storage.faces[f], element.kernel));
  return volume;
}

}  // namespace

void refine_red_refinement_tet(Mesh3DStorage& storage, int n) {
  if (storage.elements.empty()) return;
  for (int level = 0; level < n; ++level) storage = split_tetrahedra(storage);
}

void refine_catmul_clark_polar(Mesh3DStorage& storage, int n, bool outward_layer, std::vector<int>& parents) {
  // The parent ids count within the level before: a single hexahedron refined twice appends eight
  // zeros, then 0 to 7 eight times each.
  for (int level = 0; level < n; ++level) storage = GeneralSplit(storage).run(outward_layer, parents);
}

std::vector<int> ele_subdivison_levels(const Mesh3DStorage& storage) {
  std::vector<double> volumes;
  volumes.reserve(storage.elements.size());
  for (const Element& element : storage.elements) volumes.push_back(volume_of(storage, element));
  const double mean = std::accumulate(volumes.begin(), volumes.end(), 0.0) / static_cast<double>(volumes.size());

  std::vector<int> levels(volumes.size(), 1);
  for (std::size_t h = 0; h < volumes.size(); ++h) {
    const double ratio = volumes[h] / mean;
    // A ratio of 2.7 gives two layers. If all volumes are zero the ratio is 0/0, which isfinite
    // filters out, so the level stays 1.
    if (!storage.elements[h].hex && std::isfinite(ratio) && ratio > 1) levels[h] = static_cast<int>(ratio);
  }
  return levels;
}

}  // namespace orbenta::MeshProcessing3D
