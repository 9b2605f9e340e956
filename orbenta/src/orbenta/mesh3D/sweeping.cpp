/*
 * Builds a volume mesh by stacking copies of a surface mesh. Points, faces and prisms are numbered
 * by plain arithmetic on the level or layer and the surface id, so swept_faces and add_prisms must
 * agree on one order. Points and faces must exist before add_prisms, which averages them into
 * kernel points; connect_and_orient comes last.
 */
#include "orbenta/mesh3D/sweeping.hpp"

#include "orbenta/mesh3D/orientation.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta::MeshProcessing3D {
namespace {

/// The caps of all levels, then the sides of all layers.
std::vector<Face> swept_faces(const Mesh3DStorage& surface, int layers) {
  const int stride = static_cast<int>(surface.points.cols());
  std::vector<Face> faces;
  for (int level = 0; level <= layers; ++level) {
    for (const Face& face : surface.faces) {
      IdList& cap = faces.emplace_back().vertices;
      for (const int v : face.vertices) cap.push_back(level * stride + v);
    }
  }
  for (int layer = 0; layer < layers; ++layer) {
    for (const Edge& edge : surface.edges) {
      const int a = layer * stride + edge.vertices[0];
      const int b = layer * stride + edge.vertices[1];
      faces.emplace_back().vertices = {a, b, b + stride, a + stride};
    }
  }
  return faces;
}

void add_prisms(const Mesh3DStorage& surface, int layers, Mesh3DStorage& volume) {
  const int n_faces = static_cast<int>(surface.faces.size());
  const int n_edges = static_cast<int>(surface.edges.size());
  for (int layer = 0; layer < layers; ++layer) {
    for (int f = 0; f < n_faces; ++f) {
      const int bottom = layer * n_faces + f;
      const int top = bottom + n_faces;
      Element& prism = volume.elements.emplace_back();
      prism.hex = surface.faces[f].vertices.size() == 4;
      prism.faces = {bottom, top};
      // The caps fill the first (layers + 1) * n_faces ids. With 2 layers, 6 faces and 12 edges,
      // edge 5 of layer 1 has the side 18 + 12 + 5 = 35.
      for (const int e : surface.faces[f].edges) prism.faces.push_back((layers + 1) * n_faces + layer * n_edges + e);
      prism.face_flips.resize(prism.faces.size(), false);
      prism.kernel =
          (volume.barycenter(volume.faces[bottom].vertices) + volume.barycenter(volume.faces[top].vertices)) / 2;
    }
  }
}

}  // namespace

void straight_sweeping(const Mesh3DStorage& surface, int axis, double height, int layers, Mesh3DStorage& volume) {
  if (axis < 0 || axis > 2) return logger().error("invalid sweeping direction!");
  if (surface.type != MeshType::Surface) return logger().error("invalid planar surface!");
  // The height test is written as a negation so that NaN is refused too.
  if (!(height > 0) || layers <= 0) return logger().error("invalid height or number of layers!");

  // The surface is still read after this reset, so `volume` must be another object.
  volume = {};
  volume.type = MeshType::General;
  volume.points = surface.points.replicate(1, layers + 1);
  const Eigen::Index stride = surface.points.cols();
  for (int level = 1; level <= layers; ++level) {
    // Each level is offset from the base, not from the level below: height 3 in 6 layers shifts
    // level 2 by 1.
    volume.points.row(axis).segment(level * stride, stride).array() += height / layers * level;
  }
  volume.faces = swept_faces(surface, layers);
  add_prisms(surface, layers, volume);
  connect_and_orient(volume);
}

}  // namespace orbenta::MeshProcessing3D
