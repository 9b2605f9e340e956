/*
 * Integrates the energy of a hyperelastic material over one element, together with its first and
 * second derivatives by the displacement coefficients. At each quadrature point the law is
 * evaluated for the displacement gradient and weighted with `da`. Gradient and Hessian are ordered
 * by basis and then by component, so basis i starts at entry size() * i. `compute_rhs` stands
 * apart from the integration: it takes the derivatives of a displacement at a single point and
 * returns the divergence of its stress.
 */
#include "orbenta/formulation/HyperelasticMaterial.hpp"

#include <atomic>

#include "orbenta/formulation/material_parameters.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

// Elements with more unknowns than these are worth a line in the log, once per process.
constexpr Eigen::Index large_gradient = 1000;
constexpr Eigen::Index large_hessian = 105;
// `test_and_set` returns the previous state in one atomic step, so a single thread writes the line
// even if several assemble at once.
std::atomic_flag has_logged_gradient;
std::atomic_flag has_logged_hessian;

/// Adds one point's share to the blocks (i, j) with j ≤ i.
template <int Dim>
void add_lower_blocks(const Eigen::Matrix<double, Dim * Dim, Dim * Dim>& tangent,
                      const std::vector<AssemblyValues>& bases, Eigen::Index point,
                      Eigen::Ref<Eigen::MatrixXd> hessian) {
  for (size_t j = 0; j < bases.size(); ++j) {
    // The change of the stress with each component of basis j.
    Eigen::Matrix<double, Dim * Dim, Dim> response = Eigen::Matrix<double, Dim * Dim, Dim>::Zero();
    for (int f = 0; f < Dim; ++f) {
      // Component l of basis j changes G_lf by ∂φ_j/∂x_f. The tangent's columns for direction f
      // form one group, in space columns 3 to 5 for f = 1, so a single factor weights the whole
      // group.
      response += tangent.template middleCols<Dim>(Dim * f) * bases[j].physical_gradients(point, f);
    }
    // Starting at j skips the blocks above the diagonal: 10 bases take 55 blocks instead of 100.
    // `response` does not depend on i and serves the whole column.
    for (size_t i = j; i < bases.size(); ++i) {
      for (int c = 0; c < Dim; ++c) {
        hessian.block<Dim, Dim>(Dim * i, Dim * j) +=
            response.template middleRows<Dim>(Dim * c) * bases[i].physical_gradients(point, c);
      }
    }
  }
}

}  // namespace

void HyperelasticMaterial::set_parameters(const nlohmann::json& params) { set_size(read_size(params)); }

double HyperelasticMaterial::compute_energy(const ElementAssemblyValues& vals, const Coefficients& displacement,
                                            const Eigen::VectorXd& da) const {
  double energy = 0;
  for (Eigen::Index q = 0; q < da.size(); ++q) {
    energy += energy_density(vals.field_gradient(displacement, size(), q)) * da(q);
  }
  return energy;
}

void HyperelasticMaterial::assemble(const ElementAssemblyValues& vals, const Coefficients& displacement,
                                    const Eigen::VectorXd& da, Eigen::Ref<Eigen::VectorXd> gradient) const {
  const std::vector<AssemblyValues>& bases = vals.basis_data;
  if (gradient.size() > large_gradient && !has_logged_gradient.test_and_set()) {
    logger().debug("[Warning] grad {}^{} not using static sizes", bases.size(), size());
  }
  // The caller's vector is overwritten, not added to.
  gradient.setZero();
  for (Eigen::Index q = 0; q < da.size(); ++q) {
    // The weight is folded into the stress once per point, which spares a multiplication per basis
    // below.
    const MatrixNd P = stress(vals.field_gradient(displacement, size(), q)) * da(q);
    for (size_t i = 0; i < bases.size(); ++i) {
      // Basis i receives P ∇φ_i; in space, basis 4 owns entries 12 to 14.
      gradient.segment(i * size(), size()) += P.lazyProduct(bases[i].physical_gradients.row(q).transpose());
    }
  }
}

void HyperelasticMaterial::assemble_grad(const ElementAssemblyValues& vals, const Coefficients& displacement,
                                         const Eigen::VectorXd& da, Eigen::Ref<Eigen::MatrixXd> hessian) const {
  const std::vector<AssemblyValues>& bases = vals.basis_data;
  if (hessian.rows() > large_hessian && !has_logged_hessian.test_and_set()) {
    logger().debug("[Warning] hessian {}*{} not using static sizes", bases.size(), size());
  }
  hessian.setZero();
  for (Eigen::Index q = 0; q < da.size(); ++q) {
    const Tangent A = tangent(vals.field_gradient(displacement, size(), q)) * da(q);
    // The dimension is chosen at run time so that the block loops work on matrices of fixed size.
    // A size other than 3 is handled as 2.
    size() == 3 ? add_lower_blocks<3>(A, bases, q, hessian) : add_lower_blocks<2>(A, bases, q, hessian);
  }
  // Mirrors the lower part that the loop has filled. This relies on a symmetric tangent, which a
  // second derivative of an energy has. It must follow the loop, as the points add to the lower
  // blocks alone.
  hessian.triangularView<Eigen::StrictlyUpper>() = hessian.transpose();
}

PointVector<double> HyperelasticMaterial::compute_rhs(const PointVector<PointScalar2>& u) const {
  MatrixNd grad_u(u.size(), u.size());
  // Row c is the gradient of component c, the layout that `stress` and the tangent expect.
  for (int c = 0; c < u.size(); ++c) grad_u.row(c) = u(c).gradient.transpose();
  return stress_divergence(tangent(grad_u), u);
}

}  // namespace orbenta
