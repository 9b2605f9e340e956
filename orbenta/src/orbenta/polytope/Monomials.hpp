#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/basis/AssemblyValues.hpp"
#include "orbenta/utils/types.hpp"

namespace orbenta {

/// The coordinates (x - origin) / scale. Polynomials in them are well conditioned wherever the element lies.
struct LocalFrame {
  RowVectorNd origin;
  double scale = 1;

  /// The physical coordinates themselves.
  static LocalFrame global(int dimension) { return {RowVectorNd::Zero(dimension), 1}; }

  /// Takes the rows of `points` into the unit ball.
  static LocalFrame around(const Eigen::MatrixXd& points);

  Eigen::MatrixXd to_local(const Eigen::MatrixXd& points) const { return (points.rowwise() - origin) / scale; }
  Eigen::MatrixXd to_physical(const Eigen::MatrixXd& points) const { return (points * scale).rowwise() + origin; }
};

/// The monomials of degree 1, or 1 and 2, in the coordinates of a frame:
/// x, y, xy, x², y² in the plane and x, y, z, xy, yz, zx, x², y², z² in space.
class Monomials {
 public:
  Monomials(const LocalFrame& frame, int degree);

  int size() const { return static_cast<int>(factors_.size()); }
  const LocalFrame& frame() const { return frame_; }

  /// The `values` and `physical_gradients` of each monomial at physical points.
  std::vector<AssemblyValues> evaluate(const Eigen::MatrixXd& points) const;

  /// Monomial k of local coordinates of any scalar type.
  template <class Vector>
  auto value(int k, const Vector& local) const {
    const auto [a, b] = factors_[k];
    return b < 0 ? local(a) : local(a) * local(b);
  }

 private:
  LocalFrame frame_;
  std::vector<std::pair<int, int>> factors_;  ///< two axes, or one and -1
};

}  // namespace orbenta
