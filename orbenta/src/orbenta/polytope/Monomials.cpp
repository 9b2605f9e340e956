/*
 * Builds the scaled frame of an element and evaluates monomials in it. The constructor stores each
 * monomial as a pair of axes, and evaluation reads those pairs, so their order fixes the order of
 * every result.
 */
#include "orbenta/polytope/Monomials.hpp"

namespace orbenta {

LocalFrame LocalFrame::around(const Eigen::MatrixXd& points) {
  const RowVectorNd center = points.colwise().mean();
  // The points (0, 0) and (4, 0) give the centre (2, 0) and the scale 2, and so the local x values
  // -1 and 1.
  return {center, (points.rowwise() - center).rowwise().norm().maxCoeff()};
}

Monomials::Monomials(const LocalFrame& frame, int degree) : frame_(frame) {
  const int dim = static_cast<int>(frame.origin.size());
  for (int a = 0; a < dim; ++a) factors_.emplace_back(a, -1);
  if (degree < 2) return;
  // Gives the pair (0, 1) in the plane, and (0, 1), (1, 2), (2, 0) in space.
  for (int a = 0; a < dim * (dim - 1) / 2; ++a) factors_.emplace_back(a, (a + 1) % dim);
  for (int a = 0; a < dim; ++a) factors_.emplace_back(a, a);
}

std::vector<AssemblyValues> Monomials::evaluate(const Eigen::MatrixXd& points) const {
  const Eigen::MatrixXd local = frame_.to_local(points);
  std::vector<AssemblyValues> monomials;
  for (const auto& [a, b] : factors_) {
    AssemblyValues& q = monomials.emplace_back();
    q.values = local.col(a);
    q.physical_gradients.setZero(points.rows(), points.cols());
    if (b < 0) {
      q.physical_gradients.col(a).setOnes();
    } else {
      q.values.array() *= local.col(b).array();
      // Both lines add, so a square, where a equals b, gets the derivative 2x.
      q.physical_gradients.col(a) += local.col(b);
      q.physical_gradients.col(b) += local.col(a);
    }
    q.physical_gradients /= frame_.scale;
  }
  return monomials;
}

}  // namespace orbenta
