/*
 * Implements two small-strain materials, one with Lamé parameters and one with a full stiffness
 * matrix. Both build an element block from the same matrix of integrated gradient products, always
 * in 3D form, and cut or index it down to `size()`. The stiffness matrix acts on ∇u flattened
 * column by column, an order that `as_tangent`, `assemble` and `stress` must share.
 */
#include "orbenta/formulation/linear_elasticity.hpp"

#include "orbenta/formulation/integrals.hpp"

namespace orbenta {
namespace {

Tangent as_tangent(const ElasticityTensor& tensor) {
  const int size = tensor.size();
  // Entry r + size · c stands for component r derived by x_c: for size 3, entry 5 is (2, 1).
  const auto voigt = [&](Eigen::Index entry) { return tensor.voigt_index(entry % size, entry / size); };
  return Tangent::NullaryExpr(size * size, size * size,
                              [&](Eigen::Index row, Eigen::Index column) { return tensor(voigt(row), voigt(column)); });
}

}  // namespace

void LinearElasticity::set_parameters(const nlohmann::json& params) {
  set_size(read_size(params));
  lame_ = read_lame_parameters(params);
}

Eigen::Matrix3d LinearElasticity::shear_block(const Eigen::Matrix3d& G) const {
  // If G has a lone 1 at (0, 0), this is μ · diag(2, 1, 1). In the plane the third diagonal entry
  // is meaningless, and callers cut it off.
  return lame_.mu * (G.transpose() + G.trace() * Eigen::Matrix3d::Identity());
}

LocalBlock LinearElasticity::assemble(const ElementAssemblyValues& vals, int i, int j,
                                      const Eigen::VectorXd& da) const {
  const Eigen::Matrix3d G = gradient_products(vals.basis_data[i], vals.basis_data[j], da);
  const Eigen::Matrix3d block = lame_.lambda * G + shear_block(G);
  return block.topLeftCorner(size(), size());
}

PointVector<double> LinearElasticity::compute_rhs(const PointVector<PointScalar2>& u) const {
  PointVector<double> divergence(u.size());
  for (int i = 0; i < u.size(); ++i) {
    double grad_div = 0;
    // Reads the mixed derivative from the upper triangle of the Hessian: both i = 1, k = 0 and i =
    // 0, k = 1 use entry (0, 1).
    for (int k = 0; k < u.size(); ++k) grad_div += u(k).hessian(std::min(i, k), std::max(i, k));
    divergence(i) = lame_.mu * u(i).hessian.trace() + (lame_.lambda + lame_.mu) * grad_div;
  }
  return divergence;
}

MatrixNd LinearElasticity::stress(const MatrixNd& grad_u) const {
  // The sum is already 2ε, so μ takes no factor 2.
  MatrixNd sigma = lame_.mu * (grad_u + grad_u.transpose());
  sigma.diagonal().array() += lame_.lambda * grad_u.trace();
  return sigma;
}

void HookeLinearElasticity::set_size(int size) {
  LocalAssembler::set_size(size);
  tangent_.setZero(size * size, size * size);
}

void HookeLinearElasticity::set_parameters(const nlohmann::json& params) {
  // Must come first, as it zeroes the stiffness. If the next line throws, the material is left
  // with the new size and no stiffness.
  set_size(read_size(params));
  tangent_ = as_tangent(read_elasticity_tensor(params));
}

LocalBlock HookeLinearElasticity::assemble(const ElementAssemblyValues& vals, int i, int j,
                                           const Eigen::VectorXd& da) const {
  const Eigen::Matrix3d G = gradient_products(vals.basis_data[i], vals.basis_data[j], da);
  LocalBlock block = LocalBlock::Zero(size(), size());
  for (int c = 0; c < size(); ++c) {
    // c and f are the directions of the derivatives. The sub-block at (size · c, size · f) holds
    // the stiffness between all components derived by x_c and all derived by x_f.
    for (int f = 0; f < size(); ++f) block += G(c, f) * tangent_.block(size() * c, size() * f, size(), size());
  }
  return block;
}

PointVector<double> HookeLinearElasticity::compute_rhs(const PointVector<PointScalar2>& u) const {
  return stress_divergence(tangent_, u);
}

MatrixNd HookeLinearElasticity::stress(const MatrixNd& grad_u) const {
  MatrixNd sigma(size(), size());
  sigma.reshaped() = tangent_.lazyProduct(grad_u.reshaped());
  return sigma;
}

}  // namespace orbenta
