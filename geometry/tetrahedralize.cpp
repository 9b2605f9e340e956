#include "geometry/tetrahedralize.hpp"

// The header's inline error exit makes way for ours, below.
#define terminatetetgen header_terminatetetgen
#include <tetgen.h>
#undef terminatetetgen
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <Eigen/Geometry>
#include <mutex>
#include <stdexcept>

#include "geometry/KeyGroups.hpp"

/// Takes the place of the library's error exit when the program is linked. TetGen 1.5.0 frees its mesh before it throws
/// and again while the stack unwinds, so that every failure would crash the process.
void terminatetetgen(tetgenmesh* /*mesh*/, int code) { throw code; }

namespace geometry {
namespace {

template <class Scalar>
using Rows = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

/// The faces of a positive tetrahedron, wound outward.
constexpr int outward_faces[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};

/// A row-major copy for a `tetgenio`, which deletes it.
template <class Matrix>
auto* owned_array(const Matrix& matrix) {
  using Scalar = typename Matrix::Scalar;
  auto* array = new Scalar[matrix.size()];
  Eigen::Map<Rows<Scalar>>(array, matrix.rows(), matrix.cols()) = matrix;
  return array;
}

/// Whether the points all but lie in one plane, found by spanning the largest simplex greedily.
bool is_flat(const Eigen::MatrixXd& vertices) {
  Eigen::MatrixX3d offsets = vertices.rowwise() - vertices.row(0);
  const double extent = offsets.rowwise().norm().maxCoeff();
  for (int dimension = 0; dimension < 3; ++dimension) {
    Eigen::Index farthest = 0;
    if (offsets.rowwise().norm().maxCoeff(&farthest) <= 1e-7 * extent) return true;
    const Eigen::Vector3d axis = offsets.row(farthest).normalized();
    offsets -= (offsets * axis).eval() * axis.transpose();
  }
  return false;
}

// TetGen aborts the process on input that spans no volume, so that must be caught here.
void set_points(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& elements, tetgenio& input) {
  if (vertices.rows() < 4 || vertices.cols() != 3 || elements.rows() == 0) {
    throw std::invalid_argument("There is nothing to fill with tetrahedra");
  }
  if (elements.minCoeff() < 0 || elements.maxCoeff() >= vertices.rows()) {
    throw std::invalid_argument("An element to be meshed names a vertex that does not exist");
  }
  if (!vertices.allFinite()) throw std::invalid_argument("Cannot mesh a volume with a vertex that is not finite");
  if (is_flat(vertices)) throw std::invalid_argument("Cannot fill a flat shape with tetrahedra");
  input.numberofpoints = static_cast<int>(vertices.rows());
  input.pointlist = owned_array(vertices);
}

void set_facets(const Eigen::MatrixXi& triangles, tetgenio& input) {
  input.numberoffacets = static_cast<int>(triangles.rows());
  input.facetlist = new tetgenio::facet[triangles.rows()]();
  for (int f = 0; f < triangles.rows(); ++f) {
    input.facetlist[f].numberofpolygons = 1;
    input.facetlist[f].polygonlist = new tetgenio::polygon[1]{{owned_array(triangles.row(f)), 3}};
  }
}

double signed_volume(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& tetrahedra, Eigen::Index t) {
  const auto corner = [&](int i) -> Eigen::Vector3d { return vertices.row(tetrahedra(t, i)); };
  return geometry::signed_volume(corner(0), corner(1), corner(2), corner(3));
}

/// The reason for which TetGen gives up, by the code that it throws.
std::string failure(int code) {
  const auto reason = [&] {
    switch (code) {
      case 1:
        return "it ran out of memory";
      case 3:
        return "the surface intersects itself";
      case 4:
        return "the surface has a feature too small for it";
      case 5:
        return "two faces of the surface all but meet";
      case 10:
        return "it refused its input";
      default:
        return "it met an internal error";
    }
  };
  return std::string("TetGen gave up: ") + reason() + " (code " + std::to_string(code) + ")";
}

TetMesh run_tetgen(std::string switches, tetgenio& input) {
  tetgenio output;
  try {
    // TetGen keeps its lookup tables and error bounds in globals.
    static std::mutex turn;
    const std::scoped_lock lock(turn);
#ifdef __SANITIZE_ADDRESS__
    const __lsan::ScopedDisabler not_our_leaks;  // TetGen abandons what it had allocated when it throws
#endif
    ::tetrahedralize(switches.data(), &input, &output);
  } catch (const int code) {
    throw MeshingFailed(failure(code));
  }
  if (output.numberoftetrahedra == 0) throw MeshingFailed("TetGen made no tetrahedra: is the surface closed?");

  TetMesh mesh;
  mesh.vertices = Eigen::Map<Rows<double>>(output.pointlist, output.numberofpoints, 3);
  mesh.tetrahedra = Eigen::Map<Rows<int>>(output.tetrahedronlist, output.numberoftetrahedra, 4);
  // TetGen's own boundary triangles wind inward, and the sign of every traction depends on them.
  mesh.boundary = boundary_triangles(mesh.vertices, mesh.tetrahedra);
  return mesh;
}

}  // namespace

TetMesh tetrahedralize(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& triangles, const std::string& switches) {
  tetgenio input;
  set_points(vertices, triangles, input);
  set_facets(triangles, input);
  return run_tetgen("p" + switches, input);
}

TetMesh refine_tetrahedra(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& tetrahedra,
                          const Eigen::VectorXd& sizes, const std::string& switches) {
  if (sizes.size() != vertices.rows() || !sizes.allFinite() || (sizes.array() <= 0).any()) {
    throw std::invalid_argument("Refinement needs one positive size per vertex");
  }
  tetgenio input;
  set_points(vertices, tetrahedra, input);
  input.numberoftetrahedra = static_cast<int>(tetrahedra.rows());
  input.tetrahedronlist = owned_array(tetrahedra);
  input.numberofpointmtrs = 1;
  input.pointmtrlist = owned_array(sizes);
  return run_tetgen(switches, input);
}

Eigen::MatrixXi boundary_triangles(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& tetrahedra) {
  const auto corners = [&](int face) {
    const auto [a, b, c] = outward_faces[face % 4];
    return std::array{tetrahedra(face / 4, a), tetrahedra(face / 4, b), tetrahedra(face / 4, c)};
  };
  std::vector<std::array<int, 3>> keys(4 * tetrahedra.rows());
  for (int face = 0; face < std::ssize(keys); ++face) keys[face] = vertex_key<3>(corners(face));

  std::vector<int> lone_faces = KeyGroups(keys).lone_positions();
  std::sort(lone_faces.begin(), lone_faces.end());

  Eigen::MatrixXi triangles(lone_faces.size(), 3);
  for (int i = 0; i < triangles.rows(); ++i) {
    auto [a, b, c] = corners(lone_faces[i]);
    if (signed_volume(vertices, tetrahedra, lone_faces[i] / 4) < 0) std::swap(b, c);
    triangles.row(i) << a, b, c;
  }
  return triangles;
}

double signed_volume(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                     const Eigen::Vector3d& d) {
  return (b - a).cross(c - a).dot(d - a) / 6;
}

}  // namespace geometry
