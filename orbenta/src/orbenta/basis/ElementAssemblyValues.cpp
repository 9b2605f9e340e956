/*
 * Evaluates an element's bases at a set of points and carries them to physical space through its
 * geometric map. The `compute` overloads decide which points apply and whether earlier reference
 * values still hold, then `evaluate` refreshes those values and hands over to `finalize`, or to
 * `finalize_global_element` where there is no map. `rule_`, `functions_` and `geom_functions_`
 * record what the stored reference values belong to, so a change of points must clear the two
 * function markers. The field methods read the results of the last `compute` and need one to have
 * run.
 */
#include "orbenta/basis/ElementAssemblyValues.hpp"

#include <Eigen/LU>
#include <stdexcept>

namespace orbenta {
namespace {

/// Fills `data` with the reference values of `basis`, unless `evaluated` says that it holds them.
void evaluate_reference(const Eigen::MatrixXd& points, const ElementBases& basis,
                        std::shared_ptr<const ShapeFunctions>& evaluated, std::vector<AssemblyValues>& data) {
  // Equal pointers stand for equal functions, but say nothing of the points. Callers therefore set
  // `evaluated` to null when the points change. Null functions also get past this line, and `data`
  // is then emptied.
  if (evaluated && evaluated == basis.shape_functions && data.size() == basis.bases.size()) return;
  basis.evaluate_bases(points, data);
  basis.evaluate_grads(points, data);
  evaluated = basis.shape_functions;
}

// A basis may be tied to several global nodes. Weights 0.5 and 0.5 on nodes (0, 0) and (2, 0) give
// (1, 0).
template <int Dim>
Eigen::Matrix<double, Dim, 1> weighted_node(const Basis& basis) {
  Eigen::Matrix<double, Dim, 1> node = Eigen::Matrix<double, Dim, 1>::Zero();
  for (const Local2Global& global : basis.local_to_global) node += global.weight * global.node.head<Dim>().transpose();
  return node;
}

// Sums the outer products of node and reference gradient. Nodes (0, 0), (2, 0), (0, 3) with
// gradients (-1, -1), (1, 0), (0, 1) give M = diag(2, 3), so the determinant is 6.
template <int Dim>
Eigen::Matrix<double, Dim, Dim> jacobian(const ElementBases& gbasis, const std::vector<AssemblyValues>& geometry,
                                         Eigen::Index point) {
  Eigen::Matrix<double, Dim, Dim> M = Eigen::Matrix<double, Dim, Dim>::Zero();
  for (size_t j = 0; j < geometry.size(); ++j) {
    M.noalias() += weighted_node<Dim>(gbasis.bases[j]) * geometry[j].reference_gradients.block<1, Dim>(point, 0);
  }
  return M;
}

// The components of a node are adjacent in `field`: with size 3, component 1 of node 4 is entry
// 13.
double local_coefficient(const AssemblyValues& basis, const Coefficients& field, int size, int component) {
  double sum = 0;
  for (const Local2Global& global : basis.local_to_global)
    sum += global.weight * field(global.index * size + component);
  return sum;
}

}  // namespace

void ElementAssemblyValues::compute(const ElementBases& basis, const ElementBases& gbasis) {
  compute(basis.quadrature, basis, gbasis);
}

void ElementAssemblyValues::compute(const std::shared_ptr<const Quadrature>& rule, const ElementBases& basis,
                                    const ElementBases& gbasis) {
  if (!rule) throw std::invalid_argument("[ElementAssemblyValues] an element has no bases yet");
  // Comparing pointers is enough because `rule_` shares ownership: the old rule stays alive, so
  // its address cannot be reused by another one.
  if (rule != rule_) {
    rule_ = rule;
    quadrature_rule = *rule;
    functions_ = geom_functions_ = nullptr;
  }
  evaluate(rule->points, basis, gbasis);
  da_ = jacobian_dets.cwiseProduct(rule->weights);
  // With determinant 6 and three weights of 1/6, `da_` is (1, 1, 1) and `measure_` holds the
  // single entry 3.
  measure_.setConstant(1, da_.sum());
  // Both the functions and the map must be affine, or physical gradients would vary. Without
  // points there is no first point to carry the measure, hence the size check.
  has_constant_gradients_ = basis.is_affine() && gbasis.is_affine() && da_.size() > 0;
}

// Points given directly have no identity to compare, so nothing is reused. The null `rule_` makes
// the next call with a rule start afresh. `da_` and `measure_` are not updated here.
void ElementAssemblyValues::compute(const Eigen::MatrixXd& points, const ElementBases& basis,
                                    const ElementBases& gbasis) {
  rule_ = nullptr;
  functions_ = geom_functions_ = nullptr;
  evaluate(points, basis, gbasis);
}

void ElementAssemblyValues::evaluate(const Eigen::MatrixXd& points, const ElementBases& basis,
                                     const ElementBases& gbasis) {
  evaluate_reference(points, basis, functions_, basis_data);
  // Done on each call, outside the reuse above: elements that share their functions still differ
  // in their global nodes.
  for (size_t i = 0; i < basis_data.size(); ++i) basis_data[i].local_to_global = basis.bases[i].local_to_global;

  is_parametric = gbasis.has_geometric_mapping;
  if (!is_parametric) return finalize_global_element(points);

  // When the map uses the same functions as the bases, their values serve as the geometry and a
  // second evaluation is saved.
  const bool shares_functions = gbasis.shape_functions == basis.shape_functions;
  if (!shares_functions) evaluate_reference(points, gbasis, geom_functions_, geom_basis_data_);
  const std::vector<AssemblyValues>& geometry = shares_functions ? basis_data : geom_basis_data_;
  // `finalize` adds to these positions and takes the number of points from them, so they are sized
  // and zeroed first.
  mapped_points.setZero(points.rows(), points.cols());
  points.cols() == 3 ? finalize<3>(gbasis, geometry) : finalize<2>(gbasis, geometry);
}

void ElementAssemblyValues::finalize_global_element(const Eigen::MatrixXd& points) {
  mapped_points = points;
  jacobian_dets.setOnes(points.rows());
  inverse_jacobians.assign(points.rows(), MatrixNd::Identity(points.cols(), points.cols()));
  for (AssemblyValues& basis : basis_data) basis.physical_gradients = basis.reference_gradients;
}

template <int Dim>
void ElementAssemblyValues::finalize(const ElementBases& gbasis, const std::vector<AssemblyValues>& geometry) {
  const Eigen::Index n_points = mapped_points.rows();
  for (size_t j = 0; j < geometry.size(); ++j) {
    const auto node = weighted_node<Dim>(gbasis.bases[j]);
    for (int c = 0; c < Dim; ++c) mapped_points.col(c) += node(c) * geometry[j].values;
  }

  jacobian_dets.resize(n_points);
  inverse_jacobians.resize(n_points);
  for (AssemblyValues& basis : basis_data) basis.physical_gradients.resize(n_points, Dim);

  // On an affine element one Jacobian serves all points.
  const Eigen::Index count = gbasis.is_affine() ? n_points : 1;
  // With four points, an affine element takes one pass that fills rows 0 to 3, and another element
  // takes four passes of one row. Without points the loop does not run, so a `count` of 0 does no
  // harm.
  for (Eigen::Index q = 0; q < n_points; q += count) {
    const auto M = jacobian<Dim>(gbasis, geometry, q);
    const Eigen::Matrix<double, Dim, Dim> inverse = M.inverse();
    jacobian_dets.segment(q, count).setConstant(M.determinant());
    for (MatrixNd& stored : std::span(inverse_jacobians).subspan(q, count)) {
      // The map below writes straight into the storage of `stored`, which must have its size by
      // then.
      stored.resize(Dim, Dim);
      Eigen::Matrix<double, Dim, Dim>::Map(stored.data()) = inverse;
    }
    // The chain rule, row by row: with M = diag(2, 3), the reference gradient (1, 0) becomes (0.5,
    // 0).
    for (AssemblyValues& basis : basis_data) {
      basis.physical_gradients.block<Eigen::Dynamic, Dim>(q, 0, count, Dim) =
          basis.reference_gradients.block<Eigen::Dynamic, Dim>(q, 0, count, Dim).lazyProduct(inverse);
    }
  }
}

Eigen::MatrixXd ElementAssemblyValues::field_values(const Coefficients& field, int size) const {
  Eigen::MatrixXd values = Eigen::MatrixXd::Zero(mapped_points.rows(), size);
  for (const AssemblyValues& basis : basis_data) {
    for (int c = 0; c < size; ++c) values.col(c) += local_coefficient(basis, field, size, c) * basis.values;
  }
  return values;
}

MatrixNd ElementAssemblyValues::field_gradient(const Coefficients& field, int size, Eigen::Index point) const {
  MatrixNd gradient = MatrixNd::Zero(size, mapped_points.cols());
  for (const AssemblyValues& basis : basis_data) {
    for (int c = 0; c < size; ++c) {
      gradient.row(c) += local_coefficient(basis, field, size, c) * basis.physical_gradients.row(point);
    }
  }
  return gradient;
}

bool ElementAssemblyValues::is_geom_mapping_positive(const ElementBases& gbasis) {
  if (!gbasis.has_geometric_mapping || gbasis.bases.empty()) return true;
  // Callers ask for one element after another, and most share their reference values.
  thread_local ElementAssemblyValues vals;
  // Passing `gbasis` twice makes map and bases share their functions, so these are evaluated once.
  vals.compute(gbasis, gbasis);
  return (vals.jacobian_dets.array() > 0).all();
}

bool ElementAssemblyValues::is_geom_mapping_positive(const Eigen::MatrixXd& dx, const Eigen::MatrixXd& dy,
                                                     const Eigen::MatrixXd& dz) {
  for (Eigen::Index q = 0; q < dx.rows(); ++q) {
    // The rows are the tangents, which transposes M but keeps its determinant. In the plane, the
    // third row and column of the identity leave the 2 x 2 determinant as it is: (2, 0) and (0, 3)
    // give 6, and swapped they give -6.
    Eigen::Matrix3d tangents = Eigen::Matrix3d::Identity();
    tangents.topLeftCorner(2, dx.cols()) << dx.row(q), dy.row(q);
    if (dz.size() > 0) tangents.row(2) = dz.row(q);
    // Written as a negation so that a NaN determinant is rejected too.
    if (!(tangents.determinant() > 0)) return false;
  }
  return true;
}

}  // namespace orbenta
