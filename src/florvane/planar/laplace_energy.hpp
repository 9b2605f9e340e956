#pragma once

#include <Eigen/Core>

namespace florvane {

/// For each row of `V`, how far it is from the balance of its neighbours in `F`: the L1 norm of the sum of its edges in
/// x and y, over twice the mean of that norm, and at most 1. Boundary vertices are far off balance. All energies are 0
/// without triangles.
Eigen::VectorXd laplace_energy(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

}  // namespace florvane
