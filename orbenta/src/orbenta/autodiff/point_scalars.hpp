#pragma once

#include <Eigen/Core>

#include "orbenta/autodiff/autodiff.hpp"

namespace orbenta {

/// Scalars whose independent variables are the two or three coordinates of a point.
using PointScalar1 = DScalar1<Eigen::Dynamic, 3>;
using PointScalar2 = DScalar2<Eigen::Dynamic, 3>;

/// A point, or the value of a field at a point: up to three entries, never on the heap.
template <class T>
using PointVector = Eigen::Matrix<T, Eigen::Dynamic, 1, Eigen::ColMajor, 3, 1>;

/// The coordinates of `point` as independent variables. Sets the thread's variable count to their number.
template <DiffScalar T>
PointVector<T> as_variables(const PointVector<double>& point) {
  DiffScalarBase::m_variableCount = point.size();
  PointVector<T> variables(point.size());
  for (Eigen::Index k = 0; k < point.size(); ++k) variables(k) = T(k, point(k));
  return variables;
}

}  // namespace orbenta
