/*
 * Turns local forms and materials into global matrices, vectors and energies. Each function wraps
 * its integrand in a callback that fills one element's dense block, and the shared element loop
 * weights the blocks and adds them up. The callbacks run on several threads at once, so they write
 * only to their own block or to per-thread records. The loop reuses its buffer without clearing
 * it, so a callback must set every entry.
 */
#include "orbenta/assembler/global_assemblers.hpp"

#include <tbb/enumerable_thread_specific.h>

#include "orbenta/assembler/element_loop.hpp"
#include "orbenta/formulation/scalar_formulations.hpp"

namespace orbenta {

void Assembler::assemble(const LinearLocalAssembler& form, const FunctionSpace& space, SparseMatrix& stiffness) {
  const int size = form.size();
  const auto integrate = [&](int, const ElementAssemblyValues& vals, Eigen::Ref<Eigen::MatrixXd> local) {
    const Eigen::VectorXd& da = form.reads_values() ? vals.da() : vals.gradient_da();
    for (int i = 0; i < std::ssize(vals.basis_data); ++i) {
      // With size 2, i = 2 and j = 1 fill rows 4 to 5 and columns 2 to 3.
      for (int j = 0; j <= i; ++j) local.block(i * size, j * size, size, size) = form.assemble(vals, i, j, da);
    }
    // Only blocks with j <= i were integrated, so this holds only for symmetric forms.
    local.triangularView<Eigen::StrictlyUpper>() = local.transpose();
  };
  // Passing the same space object twice lets both sides share one connectivity.
  assemble_matrix({space, size}, {space, size}, integrate, stiffness);
}

void MassMatrixAssembler::assemble(int size, const FunctionSpace& space, SparseMatrix& mass) {
  Assembler::assemble(Mass(size), space, mass);
}

void MixedAssembler::assemble(const MixedLocalAssembler& form, const FunctionSpace& psi, const FunctionSpace& phi,
                              int size, SparseMatrix& coupling) {
  // The loop evaluates only the row space, so each thread keeps its own record for `psi`.
  tbb::enumerable_thread_specific<ElementAssemblyValues> psi_records;
  const auto integrate = [&](int e, const ElementAssemblyValues& phi_vals, Eigen::Ref<Eigen::MatrixXd> local) {
    ElementAssemblyValues& psi_vals = psi_records.local();
    // Element e must be the same cell in both spaces, since `psi` takes its quadrature and
    // geometry from `phi`.
    psi_vals.compute(phi.bases[e].quadrature, psi.bases[e], phi.gbases[e]);
    for (int i = 0; i < std::ssize(psi_vals.basis_data); ++i) {
      for (int j = 0; j < std::ssize(phi_vals.basis_data); ++j) {
        local.col(i).segment(j * size, size) = form.assemble(psi_vals, phi_vals, i, j, phi_vals.da());
      }
    }
  };
  assemble_matrix({phi, size}, {psi, 1}, integrate, coupling);
}

double NLAssembler::assemble(const HyperelasticMaterial& material, const FunctionSpace& space,
                             const Coefficients& displacement) {
  // Element energies are stored separately and summed afterwards, so threads share no running
  // total.
  return assemble_sum(space, [&](const ElementAssemblyValues& vals) {
    return material.compute_energy(vals, displacement, vals.gradient_da());
  });
}

Eigen::VectorXd NLAssembler::assemble_grad(const HyperelasticMaterial& material, const FunctionSpace& space,
                                           const Coefficients& displacement) {
  const auto integrate = [&](int, const ElementAssemblyValues& vals, Eigen::Ref<Eigen::MatrixXd> local) {
    material.assemble(vals, displacement, vals.gradient_da(), local.col(0));
  };
  return assemble_vector({space, material.size()}, integrate);
}

void NLAssembler::assemble_hessian(const HyperelasticMaterial& material, const FunctionSpace& space,
                                   const Coefficients& displacement, SparseMatrix& hessian) {
  // Eigen's writable views are passed by value.
  const auto integrate = [&](int, const ElementAssemblyValues& vals,
                             Eigen::Ref<Eigen::MatrixXd> local) {  // NOLINT(performance-unnecessary-value-param)
    // Nothing is mirrored here: the material must fill both triangles.
    material.assemble_grad(vals, displacement, vals.gradient_da(), local);
  };
  assemble_matrix({space, material.size()}, {space, material.size()}, integrate, hessian);
}

}  // namespace orbenta
