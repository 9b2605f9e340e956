/*
 * Scores vertices by how unevenly their edges pull in the plane, visiting each undirected edge
 * once and crediting it to both ends with opposite signs.
 */
#include "florvane/planar/laplace_energy.hpp"

#include "geometry/edges.hpp"

namespace florvane {

Eigen::VectorXd laplace_energy(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  if (F.rows() == 0) return Eigen::VectorXd::Zero(V.rows());

  const Eigen::MatrixXi edges = geometry::unique_edges(F);
  Eigen::MatrixX2d pull = Eigen::MatrixX2d::Zero(V.rows(), 2);
  for (const auto& ends : edges.rowwise()) {
    const Eigen::RowVector2d along = (V.row(ends(1)) - V.row(ends(0))).head<2>();
    pull.row(ends(0)) += along;
    pull.row(ends(1)) -= along;
  }
  const Eigen::ArrayXd imbalance = pull.cwiseAbs().rowwise().sum();
  const double cap = 2 * imbalance.mean();
  // Imbalances of 1, 1 and 4 have the mean 2 and the cap 4, which gives 0.25, 0.25 and 1.
  return (imbalance < cap).select(imbalance / cap, 1.0);
}

}  // namespace florvane
