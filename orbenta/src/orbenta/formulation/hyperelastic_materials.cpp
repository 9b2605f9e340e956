/*
 * Defines three energy densities and gets stress and tangent from them by automatic
 * differentiation. `evaluate` fills F with plain numbers or with scalars that carry derivatives,
 * and calls the density of the concrete class. The three public queries differ in the scalar they
 * pick and the part of the result they return, so a density may only use operations that all of
 * these scalars support.
 */
#include "orbenta/formulation/hyperelastic_materials.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "orbenta/autogen/principal_values.hpp"
#include "orbenta/formulation/PowerTrace.hpp"

namespace orbenta {

using std::log1p, std::pow;

namespace {

/// det(I + G) − 1
template <class T, int Dim>
T dilation(const Eigen::Matrix<T, Dim, Dim>& G) {
  // The 1 of the determinant is never added, so a small G keeps its digits: diagonal entries 0.1
  // and 0.2 give 0.1 + 0.2 + 0.02 = 0.32.
  T planar = G(0, 0) + G(1, 1) + G(0, 0) * G(1, 1) - G(0, 1) * G(1, 0);
  if constexpr (Dim == 2) {
    return planar;
  } else {
    return planar + G(2, 2) * (planar + 1) + G(2, 0) * (G(0, 1) * G(1, 2) - G(0, 2) * (G(1, 1) + 1)) +
           G(2, 1) * (G(0, 2) * G(1, 0) - G(1, 2) * (G(0, 0) + 1));
  }
}

}  // namespace

void NeoHookeanElasticity::set_parameters(const nlohmann::json& params) {
  HyperelasticMaterial::set_parameters(params);
  lame_ = read_lame_parameters(params);
}

template <class T, int Dim>
T NeoHookeanElasticity::density(const Eigen::Matrix<T, Dim, Dim>& F) const {
  // Written in F, terms of size 1 cancel, and over a large body their rounding drowns what a line search compares.
  const Eigen::Matrix<T, Dim, Dim> G = F - Eigen::Matrix<double, Dim, Dim>::Identity();
  const T log_j = log1p(dilation(G));
  // Since FᵀF = I + G + Gᵀ + GᵀG, half of tr FᵀF − d is tr G + ½ |G|².
  return lame_.mu * (G.trace() + 0.5 * G.squaredNorm() - log_j) + lame_.lambda / 2 * log_j * log_j;
}

void SaintVenantElasticity::set_size(int size) {
  LocalAssembler::set_size(size);
  elasticity_tensor_.resize(size);
}

void SaintVenantElasticity::set_parameters(const nlohmann::json& params) {
  HyperelasticMaterial::set_parameters(params);
  elasticity_tensor_ = read_elasticity_tensor(params);
}

template <class T, int Dim>
T SaintVenantElasticity::density(const Eigen::Matrix<T, Dim, Dim>& F) const {
  std::array<T, Dim*(Dim + 1) / 2> strain;
  for (int a = 0; a < Dim; ++a) {
    strain[a] = 0.5 * (F.col(a).squaredNorm() - 1);
    // A shear slot holds twice the entry of E, so one product below counts both of its equal
    // off-diagonal entries.
    for (int b = 0; b < a; ++b) strain[elasticity_tensor_.voigt_index(a, b)] = F.col(a).dot(F.col(b));
  }
  T work = 0.0;
  for (int k = 0; k < std::ssize(strain); ++k) work += strain[k] * elasticity_tensor_.compute_stress(strain, k);
  return 0.5 * work;
}

void OgdenElasticity::set_parameters(const nlohmann::json& params) {
  HyperelasticMaterial::set_parameters(params);
  auto alphas = params.value("alphas", alphas_);
  auto mus = params.value("mus", mus_);
  // Checked before any of the three lists changes, so a throw here leaves them as they were. Spare
  // entries of "mus" are ignored.
  if (mus.size() < alphas.size()) throw std::invalid_argument("[params] \"mus\" has fewer entries than \"alphas\"");
  Ds_ = params.value("Ds", Ds_);
  alphas_ = std::move(alphas);
  mus_ = std::move(mus);
}

template <class T, int Dim>
T OgdenElasticity::density(const Eigen::Matrix<T, Dim, Dim>& F) const {
  const T J = determinant(F);
  const T isochoric_scale = pow(J, -1.0 / Dim);
  const PowerTrace<T, Dim> stretches_squared(F.transpose().lazyProduct(F));

  T energy = 0.0;
  for (size_t n = 0; n < alphas_.size(); ++n) {
    const double alpha = alphas_[n];
    // The eigenvalues of FᵀF are squared stretches, hence the half power. With α = 2 and F =
    // diag(2, 0.5), J is 1, the sum is 4.25 and the term is μ/2 · 2.25.
    energy += 2 * mus_[n] / (alpha * alpha) * (pow(isochoric_scale, alpha) * stretches_squared(alpha / 2) - Dim);
  }
  for (size_t n = 0; n < Ds_.size(); ++n) energy += 1 / Ds_[n] * pow(J - 1, 2.0 * n + 2);
  return energy;
}

template <class Material>
template <class T, int Dim>
T DifferentiatedMaterial<Material>::evaluate(const MatrixNd& grad_u) const {
  Eigen::Matrix<T, Dim, Dim> F;
  for (int k = 0; k < Dim * Dim; ++k) {
    if constexpr (DiffScalar<T>) {
      F(k) = T(k, grad_u(k));
    } else {
      F(k) = grad_u(k);
    }
  }
  // Adding a constant leaves the derivatives alone, so those by ∇u are also those by F.
  for (int d = 0; d < Dim; ++d) F(d, d) += 1;
  return static_cast<const Material&>(*this).density(F);
}

template <class Material>
double DifferentiatedMaterial<Material>::energy_density(const MatrixNd& grad_u) const {
  return size() == 3 ? evaluate<double, 3>(grad_u) : evaluate<double, 2>(grad_u);
}

template <class Material>
MatrixNd DifferentiatedMaterial<Material>::stress(const MatrixNd& grad_u) const {
  // Entry k of the gradient belongs to F(k), so mapping it in the same storage order restores the
  // matrix. The map points into a temporary, which the conversion to the return type copies in
  // time.
  if (size() == 3) return Eigen::Matrix3d::Map(evaluate<DScalar1<9>, 3>(grad_u).gradient.data());
  return Eigen::Matrix2d::Map(evaluate<DScalar1<4>, 2>(grad_u).gradient.data());
}

template <class Material>
Tangent DifferentiatedMaterial<Material>::tangent(const MatrixNd& grad_u) const {
  if (size() == 3) return evaluate<DScalar2<9>, 3>(grad_u).hessian;
  return evaluate<DScalar2<4>, 2>(grad_u).hessian;
}

// The member templates are defined only here, so a new material needs its own line.
template class DifferentiatedMaterial<NeoHookeanElasticity>;
template class DifferentiatedMaterial<SaintVenantElasticity>;
template class DifferentiatedMaterial<OgdenElasticity>;

}  // namespace orbenta
