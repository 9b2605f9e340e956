/*
 * Implements the queries and bookkeeping that planar and volume meshes share, on top of the
 * virtual topology and geometry functions of the concrete mesh. Barycenters and the bounding box
 * are tabulated from those functions, and the box in turn drives the default boundary ids. Tags,
 * boundary ids and curved nodes are the state kept here. Gmsh files pass through `MshReader`,
 * which calls back into the mesh to build it.
 */
#include "orbenta/mesh/Mesh.hpp"

#include <fmt/format.h>

#include <cmath>

#include "orbenta/mesh/MshReader.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {
namespace {

// Calls through the member pointer still dispatch virtually, so `&Mesh::point` reaches the
// override of the concrete mesh.
Eigen::MatrixXd tabulate(const Mesh& mesh, int count, RowVectorNd (Mesh::*position)(int) const) {
  Eigen::MatrixXd rows(count, mesh.dimension());
  for (int i = 0; i < count; ++i) rows.row(i) = (mesh.*position)(i);
  return rows;
}

// All the low sides are tried before any high one, which settles corners: in the unit square, (1,
// 0) lies on the largest x and the smallest y and gets 2, not 3.
int side_of_box(const Mesh::BoundingBox& box, const RowVectorNd& point, double eps) {
  constexpr int low_ids[] = {1, 2, 5}, high_ids[] = {3, 4, 6}, elsewhere = 7;
  for (int axis = 0; axis < point.size(); ++axis) {
    if (std::abs(point[axis] - box.min[axis]) < eps) return low_ids[axis];
  }
  for (int axis = 0; axis < point.size(); ++axis) {
    if (std::abs(point[axis] - box.max[axis]) < eps) return high_ids[axis];
  }
  return elsewhere;
}

void log_box(std::string_view when, const Mesh::BoundingBox& box) {
  const auto text = [](const RowVectorNd& p) {
    return fmt::format("{}", fmt::join(p.data(), p.data() + p.size(), " "));
  };
  logger().debug("-- bbox {} normalization:", when);
  logger().debug("   min   : {}", text(box.min));
  logger().debug("   max   : {}", text(box.max));
  logger().debug("   extent: {}", text(box.max - box.min));
}

}  // namespace

bool Mesh::is_cube(int element) const {
  // Relies on the order of the enumerators: every tag from 1 to 7 is a cube, so a new tag placed
  // between them would count as one.
  const ElementType tag = elements_tag_[element];
  return tag >= ElementType::RegularInteriorCube && tag <= ElementType::InterfaceCube;
}

bool Mesh::is_spline_compatible(int element) const {
  const ElementType tag = elements_tag_[element];
  return tag == ElementType::RegularInteriorCube || tag == ElementType::RegularBoundaryCube;
}

bool Mesh::is_polytope(int element) const {
  const ElementType tag = elements_tag_[element];
  return tag == ElementType::InteriorPolytope || tag == ElementType::BoundaryPolytope;
}

RowVectorNd Mesh::edge_barycenter(int edge) const {
  const auto [a, b] = edge_vertices(edge);
  // The middle of the straight chord; the inner nodes of a curved edge play no part.
  return (point(a) + point(b)) * 0.5;
}

Eigen::MatrixXd Mesh::edge_barycenters() const { return tabulate(*this, n_edges(), &Mesh::edge_barycenter); }
Eigen::MatrixXd Mesh::face_barycenters() const { return tabulate(*this, n_faces(), &Mesh::face_barycenter); }
Eigen::MatrixXd Mesh::cell_barycenters() const { return tabulate(*this, n_cells(), &Mesh::cell_barycenter); }

Mesh::BoundingBox Mesh::bounding_box() const {
  // Without vertices there are no rows to take a minimum or maximum of.
  if (n_vertices() == 0) return {};
  const Eigen::MatrixXd points = tabulate(*this, n_vertices(), &Mesh::point);
  return {points.colwise().minCoeff(), points.colwise().maxCoeff()};
}

Mesh::Segments Mesh::get_edges() const {
  std::vector<std::array<int, 2>> ends(n_edges());
  for (int edge = 0; edge < n_edges(); ++edge) ends[edge] = edge_vertices(edge);
  return segments_between(ends);
}

Mesh::Segments Mesh::segments_between(const std::vector<std::array<int, 2>>& ends) const {
  Segments segments{Eigen::MatrixXd(ends.size(), dimension()), Eigen::MatrixXd(ends.size(), dimension())};
  for (int i = 0; i < std::ssize(ends); ++i) {
    segments.p0.row(i) = point(ends[i][0]);
    segments.p1.row(i) = point(ends[i][1]);
  }
  return segments;
}

void Mesh::compute_boundary_ids(const BoundaryMarker& marker) {
  // Starts afresh, so that inner primitives hold -1 whatever they held before.
  boundary_ids_.assign(n_boundary_primitives(), -1);
  for (int i = 0; i < std::ssize(boundary_ids_); ++i) {
    if (is_volume() ? is_boundary_face(i) : is_boundary_edge(i)) {
      boundary_ids_[i] = marker(is_volume() ? face_barycenter(i) : edge_barycenter(i));
    }
  }
}

void Mesh::compute_boundary_ids(double eps) {
  // The box is captured by value and computed once, not for each primitive.
  compute_boundary_ids([box = bounding_box(), eps](const RowVectorNd& point) { return side_of_box(box, point, eps); });
}

bool Mesh::load_gmsh(const std::string& path) {
  const auto file = MshReader::load(path);
  return file && MshReader::build_mesh(*this, path, *file, false);
}

bool Mesh::load_boundary_ids(const std::string& path) {
  // Growing fills only the new entries with 0; ids already present survive for primitives the file
  // does not reach.
  boundary_ids_.resize(n_boundary_primitives(), 0);
  return parse_text_file(path, [&](TextScanner& text) {
    while (!text.at_end() && text.line_number() <= std::ssize(boundary_ids_)) {
      // The line number is taken before `line()` moves on, and shifted from counting from 1 to
      // counting from 0. Lines past the last primitive are not read.
      int& id = boundary_ids_[text.line_number() - 1];
      // Whatever follows the digits is ignored, and a line that starts with none changes nothing.
      const std::string word(text.line().word());
      char* end = nullptr;
      const long value = std::strtol(word.c_str(), &end, 10);
      if (end != word.c_str()) id = static_cast<int>(value);
    }
  });
}

void Mesh::finish_normalization(const BoundingBox& before, double size) {
  // Gives the inner nodes the map the vertices have already had, or curved sides would stay
  // behind. With `before.min` (2, 4) and size 4, the node (4, 5) goes to (0.5, 0.25). Straight
  // primitives have an empty matrix, whose columns need not match the box.
  const auto move = [&](Eigen::MatrixXd& nodes) {
    if (nodes.size() > 0) nodes = (nodes.rowwise() - before.min) / size;
  };
  for (EdgeNodes& edge : edge_nodes_) move(edge.nodes);
  for (FaceNodes& face : face_nodes_) move(face.nodes);

  // The rest only feeds the log, so the box and all edge lengths are not computed unless debug
  // messages are shown.
  if (!logger().should_log(spdlog::level::debug)) return;
  log_box("before", before);
  log_box("after", bounding_box());
  const Segments edges = get_edges();
  const Eigen::VectorXd lengths = (edges.p0 - edges.p1).rowwise().norm();
  logger().debug("-- edge length after normalization:");
  logger().debug("   min: {}", lengths.minCoeff());
  logger().debug("   max: {}", lengths.maxCoeff());
  logger().debug("   avg: {}", lengths.mean());
}

}  // namespace orbenta
