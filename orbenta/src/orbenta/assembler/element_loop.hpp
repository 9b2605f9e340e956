#pragma once

#include <Eigen/Core>
#include <functional>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/solver/SparseMatrix.hpp"

// The parallel loop over the elements on which every global matrix, vector and energy rests.
// Each entry adds up its contributions in element order, so the number of threads does not change a single bit.

namespace orbenta {

/// The unknowns of a field with `size` components: `node * size + component`.
struct Unknowns {
  const FunctionSpace& space;
  int size;

  int count() const { return space.n_basis * size; }
};

/// Writes every entry of an element's matrix or column, whose index `i * size + c` is component c of local basis i.
/// `vals` holds the space of the rows at its quadrature points. Runs on several threads at once.
using ElementIntegrator =
    std::function<void(int element, const ElementAssemblyValues& vals, Eigen::Ref<Eigen::MatrixXd> local)>;

/// Local entries below 1e-30 in magnitude are dropped, and a position that gets no others is not stored.
void assemble_matrix(const Unknowns& rows, const Unknowns& columns, const ElementIntegrator& integrate,
                     SparseMatrix& matrix);

Eigen::VectorXd assemble_vector(const Unknowns& rows, const ElementIntegrator& integrate);

double assemble_sum(const FunctionSpace& space, const std::function<double(const ElementAssemblyValues&)>& integrate);

}  // namespace orbenta
