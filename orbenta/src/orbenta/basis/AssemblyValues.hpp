#pragma once

#include <Eigen/Core>
#include <span>

#include "orbenta/basis/Basis.hpp"

namespace orbenta {

/// One local basis evaluated at n points.
struct AssemblyValues {
  Eigen::VectorXd values;               ///< n
  Eigen::MatrixXd reference_gradients;  ///< n x d

  // Filled by the assembly, which knows the element and its geometry.
  Eigen::MatrixXd physical_gradients;             ///< n x d
  std::span<const Local2Global> local_to_global;  ///< a view of the basis' list
};

}  // namespace orbenta
