#pragma once

#include <Eigen/Core>
#include <algorithm>
#include <vector>

namespace orbenta {

/// The stiffness of a linear elastic material as a symmetric matrix in Voigt's notation.
///
/// The indices stand for (xx, yy, xy) in the plane and (xx, yy, zz, yz, xz, xy) in space. Strain vectors carry their
/// shear components doubled, stress vectors plainly.
class ElasticityTensor {
 public:
  /// The zero tensor of a dimension, 2 or 3.
  explicit ElasticityTensor(int size = 2) { resize(size); }

  /// Changes the dimension and sets every entry to zero.
  void resize(int size);

  int size() const { return size_; }

  double operator()(int i, int j) const { return stiffness_(std::min(i, j), std::max(i, j)); }
  double& operator()(int i, int j) { return stiffness_(std::min(i, j), std::max(i, j)); }

  /// The Voigt index of the matrix position (a, b).
  int voigt_index(int a, int b) const { return a == b ? a : (size_ == 2 ? 2 : 6 - a - b); }

  /// The upper triangle row by row. Throws `std::invalid_argument` for fewer than 6 (plane) or 21 entries.
  void set_from_entries(const std::vector<double>& entries);

  void set_from_lambda_mu(double lambda, double mu);

  /// In the plane this is plane stress.
  void set_from_young_poisson(double young, double nu);

  /// Beware: both forms store the orthotropic compliance matrix, and do not invert it into a stiffness.
  /// Nothing in the library calls them, and their numbers are kept as they are for callers that may rely on them.
  /// They throw `std::invalid_argument` on a tensor of the other dimension.
  void set_orthotropic(double Ex, double Ey, double Ez, double nu_yx, double nu_zx, double nu_zy, double mu_yz,
                       double mu_xz, double mu_xy);
  void set_orthotropic(double Ex, double Ey, double nu_yx, double mu_xy);

  /// Component i of the stress for a Voigt strain of 3 or 6 scalars of any kind.
  template <class Strain>
  auto compute_stress(const Strain& strain, int i) const {
    auto stress = (*this)(i, 0) * strain[0];
    for (int j = 1; j < stiffness_.cols(); ++j) stress += (*this)(i, j) * strain[j];
    return stress;
  }

 private:
  void require_size(int size) const;

  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, 6, 6> stiffness_;  // upper triangle
  int size_;
};

}  // namespace orbenta
