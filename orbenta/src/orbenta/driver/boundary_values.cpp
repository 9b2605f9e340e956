/*
 * Carries a finite-element field over to a triangle surface given by the caller. `match_faces`
 * ties boundary faces of the mesh to triangles. For values per triangle, `integrate_over_faces`
 * then calls back for the field or its stress at quadrature points; for values per vertex, cell
 * corners are compared with the vertices by position. The methods call `space` before they use
 * `*mesh`, since that call throws when no mesh is loaded.
 */
#include <tbb/parallel_for.h>

#include <Eigen/Geometry>
#include <functional>
#include <limits>
#include <stdexcept>

#include "geometry/TriangleTree.hpp"
#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/driver/stress.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/quadrature/BoundarySampler.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;

constexpr int face_quadrature_order = 4;
// An absolute distance in the units of the mesh: a surface vertex rounded to 6 decimals can miss
// its corner and keep 0.
constexpr double same_position = 1e-10;

struct BoundaryFace {
  int element;
  int face;
  int triangle = -1;  ///< of the caller's surface
};

/// The boundary faces of the tetrahedra and hexahedra, each with its nearest triangle.
std::vector<BoundaryFace> match_faces(const Mesh& mesh, const MatrixXd& V, const MatrixXi& F) {
  // `is_volume` has to hold before the cast to `Mesh3D` below.
  if (!mesh.is_volume() || V.cols() != 3 || F.cols() != 3) {
    throw std::invalid_argument("[State] boundary values need a volume mesh and a triangle surface in space");
  }
  const geometry::TriangleTree surface(V, F);
  // Without triangles there is no nearest one; leaving here keeps the initial -1 from being used
  // as a row of F.
  if (surface.empty()) return {};

  std::vector<BoundaryFace> faces;
  const Mesh3DStorage& storage = static_cast<const Mesh3D&>(mesh).storage();
  for (int e = 0; e < mesh.n_elements(); ++e) {
    for (const int face : storage.elements[e].faces) {
      if (storage.faces[face].boundary && !mesh.is_polytope(e)) faces.push_back({e, face});
    }
  }
  // Each task fills in its own entry, and the list keeps its order by element. Which of two faces
  // wins a triangle therefore does not depend on the threads.
  tbb::parallel_for(std::size_t{0}, faces.size(), [&](std::size_t i) {
    faces[i].triangle = surface.nearest(mesh.face_barycenter(faces[i].face)).triangle;
  });
  return faces;
}

/// Gives `columns` values at each of some reference points of an element.
using Integrand = std::function<MatrixXd(int element, const MatrixXd& points)>;

/// For each triangle, the integral or the mean over the last face that matches it.
MatrixXd integrate_over_faces(const Mesh& mesh, const MatrixXd& V, const MatrixXi& F, int columns, bool mean,
                              const Integrand& integrand) {
  const std::vector<BoundaryFace> faces = match_faces(mesh, V, F);
  std::vector<const BoundaryFace*> face_of_triangle(F.rows(), nullptr);
  for (const BoundaryFace& face : faces) face_of_triangle[face.triangle] = &face;

  // Triangles without a face keep NaN: 6 quads against 12 triangles leave at least 6 such rows.
  MatrixXd result = MatrixXd::Constant(F.rows(), columns, std::numeric_limits<double>::quiet_NaN());
  tbb::parallel_for(Eigen::Index{0}, F.rows(), [&](Eigen::Index t) {
    if (!face_of_triangle[t]) return;
    const auto [element, face, triangle] = *face_of_triangle[t];
    const BoundaryKind kind = mesh.is_simplex(element) ? BoundaryKind::tri_face : BoundaryKind::quad_face;
    MatrixXd corner_weights, points;
    Eigen::VectorXd weights;
    BoundarySampler::quadrature(kind, ElementTopology(mesh, element).local_side(face), face_quadrature_order, face,
                                mesh, corner_weights, points, weights);
    // Weights 0.5 and 1.5 with values 2 and 4 give the integral 7; scaled to sum to 1, they give
    // the mean 3.5.
    if (mean) weights /= weights.sum();
    result.row(t) = weights.transpose().lazyProduct(integrand(element, points));
  });
  return result;
}

}  // namespace

MatrixXd State::interpolate_boundary_function_at_vertices(const MatrixXd& V, const MatrixXi& F,
                                                          const Coefficients& field) const {
  const FunctionSpace elements = space();
  const int size = solution_size();
  check_field(field, n_bases, size);

  MatrixXd result = MatrixXd::Zero(V.rows(), size);
  ElementAssemblyValues vals;
  for (const auto& [element, face, triangle] : match_faces(*mesh, V, F)) {
    const Shape shape = mesh->is_simplex(element) ? Shape::Tetrahedron : Shape::Hexahedron;
    vals.compute(reference_cell(shape).corners, elements.bases[element], elements.gbases[element]);
    const MatrixXd at_corners = vals.field_values(field, size);
    for (const int vertex : F.row(triangle)) {
      Eigen::Index corner = 0;
      // Row k of `mapped_points` and of `at_corners` belong to the same corner, so the index of
      // the nearest corner picks the value. A vertex shared by several matched triangles is
      // written again for each, and the last value stays.
      const double distance = (vals.mapped_points.rowwise() - V.row(vertex)).rowwise().norm().minCoeff(&corner);
      if (distance < same_position) result.row(vertex) = at_corners.row(corner);
    }
  }
  return result;
}

MatrixXd State::interpolate_boundary_function(const MatrixXd& V, const MatrixXi& F, const Coefficients& field,
                                              bool compute_avg) const {
  const FunctionSpace elements = space();
  const int size = solution_size();
  check_field(field, n_bases, size);
  return integrate_over_faces(*mesh, V, F, size, compute_avg, [&](int element, const MatrixXd& points) {
    // Local to the call, because `integrate_over_faces` runs it on several threads at once.
    ElementAssemblyValues vals;
    vals.compute(points, elements.bases[element], elements.gbases[element]);
    return vals.field_values(field, size);
  });
}

MatrixXd State::interpolate_boundary_tensor_function(const MatrixXd& V, const MatrixXi& F, const Coefficients& field,
                                                     const MatrixXd& displacement, bool compute_avg) const {
  if (displacement.rows() != V.rows() || displacement.cols() != V.cols()) {
    throw std::invalid_argument("[State] the displacement must have the shape of the vertices");
  }
  const FunctionSpace elements = space();
  const std::string name = formulation();
  const MatrixXd stresses = integrate_over_faces(*mesh, V, F, 9, compute_avg, [&](int element, const MatrixXd& points) {
    return cauchy_stress(name, elements, element, points, field);
  });

  MatrixXd tractions(F.rows(), 3);
  for (Eigen::Index t = 0; t < F.rows(); ++t) {
    const auto corner = [&](int i) -> Eigen::RowVector3d { return V.row(F(t, i)) + displacement.row(F(t, i)); };
    // The displacement enters only here, in the normal. Corners (0,0,0), (1,0,0) and (0,1,0) give
    // (0,0,1); swapping two of them flips the sign.
    const Eigen::RowVector3d normal = (corner(1) - corner(0)).cross(corner(2) - corner(0)).normalized();
    // The nine entries are read back column by column. The normal may stand on the left because
    // the Cauchy stress is symmetric. A triangle without a face has NaN stresses and so a NaN
    // traction.
    tractions.row(t) = normal * Eigen::Matrix3d(stresses.row(t).reshaped(3, 3));
  }
  return tractions;
}

MatrixXd State::interpolate_boundary_tensor_function(const MatrixXd& V, const MatrixXi& F, const Coefficients& field,
                                                     bool compute_avg) const {
  return interpolate_boundary_tensor_function(V, F, field, MatrixXd::Zero(V.rows(), V.cols()), compute_avg);
}

}  // namespace orbenta
