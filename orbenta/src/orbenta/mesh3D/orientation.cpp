#include "orbenta/mesh3D/orientation.hpp"

#include "geometry/tetrahedralize.hpp"
#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/id_lists.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta::MeshProcessing3D {
namespace {

bool runs_forward(const Face& face, const Edge& edge) {
  return cyclic_at(face.vertices, position_of(face.vertices, edge.vertices[0]) + 1) == edge.vertices[1];
}

/// Carries a sense of "outward" from one face to the next across their edges.
class Winding {
 public:
  explicit Winding(const Mesh3DStorage& storage)
      : storage_(storage), pending_(storage.faces.size(), false), outward_(storage.faces.size(), false) {}

  /// Lets `spread` enter a face once more.
  void open(int face) { pending_[face] = true; }
  bool is_open(int face) const { return pending_[face]; }
  bool is_outward(int face) const { return outward_[face]; }

  /// Decides the open faces that edges join to `seed`, and returns them.
  const std::vector<int>& spread(int seed, bool outward) {
    reached_.clear();
    decide(seed, outward);
    // NOLINTNEXTLINE(modernize-loop-convert): the list grows while it is walked.
    for (std::size_t next = 0; next < reached_.size(); ++next) {
      const int f = reached_[next];
      for (const int e : storage_.faces[f].edges) {
        const Edge& edge = storage_.edges[e];
        for (const int other : edge.neighbor_faces) {
          if (!pending_[other]) continue;
          // Two faces that wind alike run along their edge in opposite directions.
          const bool alike = runs_forward(storage_.faces[f], edge) != runs_forward(storage_.faces[other], edge);
          decide(other, outward_[f] == alike);
        }
      }
    }
    return reached_;
  }

 private:
  void decide(int face, bool outward) {
    pending_[face] = false;
    outward_[face] = outward;
    reached_.push_back(face);
  }

  const Mesh3DStorage& storage_;
  std::vector<bool> pending_, outward_;
  std::vector<int> reached_;
};

void set_flips(Element& element, Winding& winding, int known_face, bool outward) {
  for (const int f : element.faces) winding.open(f);
  winding.spread(known_face, outward);
  element.face_flips.clear();
  for (const int f : element.faces) element.face_flips.push_back(winding.is_outward(f));
}

void invert_flips(Element& element) {
  for (bool& flip : element.face_flips) flip = !flip;
}

/// Negative for an element that is inside out.
double volume_by_flips(const Mesh3DStorage& storage, const Element& element) {
  double volume = 0;
  for (std::size_t local = 0; local < element.faces.size(); ++local) {
    const double pyramid = pyramid_volume(storage, storage.faces[element.faces[local]], element.kernel);
    volume += element.face_flips[local] ? pyramid : -pyramid;
  }
  return volume;
}

/// Gives the elements that faces join to `seed` flips that agree with each other, and returns those elements.
std::vector<int> flip_body_consistently(Mesh3DStorage& storage, int seed, Winding& winding, std::vector<bool>& done) {
  std::vector<int> body{seed};
  done[seed] = true;
  set_flips(storage.elements[seed], winding, storage.elements[seed].faces[0], true);
  for (std::size_t next = 0; next < body.size(); ++next) {
    const Element& element = storage.elements[body[next]];
    for (std::size_t local = 0; local < element.faces.size(); ++local) {
      const int f = element.faces[local];
      const int across = element_across(storage.faces[f], body[next]);
      if (across < 0) continue;
      Element& neighbor = storage.elements[across];
      if (!done[across]) {
        done[across] = true;
        body.push_back(across);
        set_flips(neighbor, winding, f, !element.face_flips[local]);
      } else if (neighbor.face_flips[position_of(neighbor.faces, f)] == element.face_flips[local]) {
        logger().error("bug");  // The mesh is not orientable.
      }
    }
  }
  return body;
}

/// Calls `visit(face, flip)` for the boundary faces of some elements.
template <class Visitor>
void for_boundary_faces(Mesh3DStorage& storage, const std::vector<int>& body, Visitor visit) {
  for (const int h : body) {
    Element& element = storage.elements[h];
    for (std::size_t local = 0; local < element.faces.size(); ++local) {
      Face& face = storage.faces[element.faces[local]];
      if (face.boundary) visit(face, element.face_flips[local]);
    }
  }
}

void turn_body_outward(Mesh3DStorage& storage, const std::vector<int>& body) {
  // An apex in the body keeps the sum accurate far from the origin.
  const Eigen::Vector3d apex = storage.points.col(storage.elements[body.front()].vertices[0]);
  double volume = 0;
  for_boundary_faces(storage, body, [&](const Face& face, bool outward) {
    volume += (outward ? 1 : -1) * pyramid_volume(storage, face, apex);
  });
  if (volume < 0) {
    for (const int h : body) invert_flips(storage.elements[h]);
  }
  for_boundary_faces(storage, body, [](Face& face, bool& outward) {
    if (!outward) std::ranges::reverse(face.vertices);
    outward = true;
  });
}

}  // namespace

double pyramid_volume(const Mesh3DStorage& storage, const Face& face, const Eigen::Vector3d& apex) {
  const Eigen::Vector3d center = storage.barycenter(face.vertices);
  double volume = 0;
  for (int j = 0; j < std::ssize(face.vertices); ++j) {
    volume += geometry::signed_volume(apex, center, storage.points.col(face.vertices[j]),
                                      storage.points.col(cyclic_at(face.vertices, j + 1)));
  }
  return volume;
}

void orient_surface_mesh(Mesh3DStorage& storage) {
  Winding winding(storage);
  for (int f = 0; f < std::ssize(storage.faces); ++f) winding.open(f);
  for (int seed = 0; seed < std::ssize(storage.faces); ++seed) {
    if (!winding.is_open(seed)) continue;
    const std::vector<int>& piece = winding.spread(seed, true);
    const Eigen::Vector3d apex = storage.points.col(storage.faces[seed].vertices[0]);
    double volume = 0;
    for (const int f : piece) {
      volume += (winding.is_outward(f) ? 1 : -1) * pyramid_volume(storage, storage.faces[f], apex);
    }
    for (const int f : piece) {
      if (winding.is_outward(f) == (volume < 0)) std::ranges::reverse(storage.faces[f].vertices);
    }
  }
}

void orient_volume_mesh(Mesh3DStorage& storage) {
  Winding winding(storage);
  std::vector<bool> done(storage.elements.size(), false);
  for (int seed = 0; seed < std::ssize(storage.elements); ++seed) {
    if (!done[seed]) turn_body_outward(storage, flip_body_consistently(storage, seed, winding, done));
  }
}

void repair_face_flips(Mesh3DStorage& storage) {
  Winding winding(storage);
  for (Element& element : storage.elements) {
    const auto given = element.face_flips;
    set_flips(element, winding, element.faces[0], given[0]);
    // The reference corners of a tetrahedron follow its flips, so it alone cannot be left inside out.
    const bool is_usable = element.face_flips == given && element.vertices.size() > 4;
    if (!is_usable && volume_by_flips(storage, element) < 0) invert_flips(element);
  }
}

void connect_and_orient(Mesh3DStorage& storage) {
  build_connectivity(storage);
  orient_volume_mesh(storage);
  build_connectivity(storage);
}

}  // namespace orbenta::MeshProcessing3D
