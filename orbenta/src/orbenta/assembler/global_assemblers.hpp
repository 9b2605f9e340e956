#pragma once

#include <Eigen/Core>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/formulation/HyperelasticMaterial.hpp"
#include "orbenta/formulation/LocalAssembler.hpp"
#include "orbenta/solver/SparseMatrix.hpp"

// Each class sums what one kind of local assembler gives over all elements of a space, on all cores.

namespace orbenta {

struct Assembler {
  static void assemble(const LinearLocalAssembler& form, const FunctionSpace& space, SparseMatrix& stiffness);
};

struct MassMatrixAssembler {
  static void assemble(int size, const FunctionSpace& space, SparseMatrix& mass);
};

struct MixedAssembler {
  /// A row per unknown of `phi`, whose field has `size` components, and a column per node of `psi`.
  /// Both spaces are evaluated at the quadrature points of `phi`.
  static void assemble(const MixedLocalAssembler& form, const FunctionSpace& psi, const FunctionSpace& phi, int size,
                       SparseMatrix& coupling);
};

/// The stored energy, its gradient and its Hessian.
struct NLAssembler {
  static double assemble(const HyperelasticMaterial& material, const FunctionSpace& space,
                         const Coefficients& displacement);
  static Eigen::VectorXd assemble_grad(const HyperelasticMaterial& material, const FunctionSpace& space,
                                       const Coefficients& displacement);
  static void assemble_hessian(const HyperelasticMaterial& material, const FunctionSpace& space,
                               const Coefficients& displacement, SparseMatrix& hessian);
};

}  // namespace orbenta
