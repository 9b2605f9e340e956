/*
 * Evaluates the stress of a vector field at reference points of one element, as a tensor or as one
 * scalar per point. The material law itself is reached through AssemblerUtils by the name of the
 * formulation. `cauchy_stress` starts from `reported_stress` and converts its rows in place when
 * the formulation is nonlinear.
 */
#include "orbenta/driver/stress.hpp"

#include <fmt/core.h>

#include <Eigen/LU>
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"

namespace orbenta {
namespace {

using Eigen::MatrixXd;

void require_vector_field(const std::string& formulation, const FunctionSpace& space, const MatrixXd& points,
                          const Coefficients& field) {
  // The points have one column per dimension, which is also the number of field components: 50
  // bases in space require exactly 150 coefficients. A scalar field or one with pressures appended
  // fails this test.
  if (AssemblerUtils::instance().is_scalar(formulation) || field.size() != space.n_basis * points.cols()) {
    throw std::invalid_argument(fmt::format("[State] this field has no stress under \"{}\"", formulation));
  }
}

}  // namespace

MatrixXd reported_stress(const std::string& formulation, const FunctionSpace& space, int element,
                         const MatrixXd& points, const Coefficients& field) {
  require_vector_field(formulation, space, points, field);
  MatrixXd stress;
  AssemblerUtils::instance().compute_tensor_value(formulation, space.bases[element], space.gbases[element], points,
                                                  field, stress);
  // Pads a narrower result with zero columns to a full tensor. A velocity (vx, vy) in the plane
  // becomes (vx, vy, 0, 0), whose first tensor column is the velocity.
  stress.conservativeResizeLike(MatrixXd::Zero(points.rows(), points.cols() * points.cols()));
  return stress;
}

MatrixXd cauchy_stress(const std::string& formulation, const FunctionSpace& space, int element, const MatrixXd& points,
                       const Coefficients& field) {
  MatrixXd stress = reported_stress(formulation, space, element, points, field);
  if (AssemblerUtils::instance().is_linear(formulation)) return stress;

  const int dimension = static_cast<int>(points.cols());
  ElementAssemblyValues vals;
  vals.compute(points, space.bases[element], space.gbases[element]);
  for (Eigen::Index q = 0; q < points.rows(); ++q) {
    // F = I + grad u. In the plane the third diagonal entry stays 1, so the 3 x 3 determinant
    // equals that of the upper 2 x 2 block.
    Eigen::Matrix3d F = Eigen::Matrix3d::Identity();
    F.topLeftCorner(dimension, dimension) += vals.field_gradient(field, dimension, q);
    const MatrixNd P = stress.row(q).reshaped(dimension, dimension);
    // Computes P Fᵀ / det F. For F = diag(2, 1) and P = diag(4, 6) the determinant is 2 and the
    // result is diag(4, 3).
    const MatrixNd sigma = P.lazyProduct(F.topLeftCorner(dimension, dimension).transpose()) / F.determinant();
    stress.row(q) = sigma.reshaped();
  }
  return stress;
}

MatrixXd scalar_stress(const std::string& formulation, const FunctionSpace& space, int element, const MatrixXd& points,
                       const Coefficients& field) {
  require_vector_field(formulation, space, points, field);
  MatrixXd values;
  AssemblerUtils::instance().compute_scalar_value(formulation, space.bases[element], space.gbases[element], points,
                                                  field, values);
  return values;
}

}  // namespace orbenta
