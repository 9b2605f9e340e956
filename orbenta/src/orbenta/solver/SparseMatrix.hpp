#pragma once

#include <Eigen/SparseCore>

namespace orbenta {

/// Column-major with 32-bit indices. Eigen cannot move one, so functions hand them back through a reference.
using SparseMatrix = Eigen::SparseMatrix<double>;

/// Whether no stored entry is infinite or NaN.
inline bool is_finite(const SparseMatrix& A) {
  for (Eigen::Index column = 0; column < A.outerSize(); ++column) {
    for (SparseMatrix::InnerIterator entry(A, column); entry; ++entry) {
      if (!std::isfinite(entry.value())) return false;
    }
  }
  return true;
}

}  // namespace orbenta
