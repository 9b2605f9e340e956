/*
 * A table built once maps each formulation name to its assemblers, and the public operations look
 * a name up there and pass the work on. `find_as` asks by dynamic cast whether the main assembler
 * can play the role an operation needs, while `find_mixed` supplies the records that also have
 * coupling and pressure blocks. The assemblers are shared by all callers and carry the material,
 * so `set_parameters` has to come before any operation whose result depends on it.
 */
#include "orbenta/assembler/AssemblerUtils.hpp"

#include <algorithm>

#include "orbenta/assembler/global_assemblers.hpp"
#include "orbenta/formulation/hyperelastic_materials.hpp"
#include "orbenta/formulation/mixed_formulations.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

void warn_of_fallback(const std::string& name) { logger().warn("{} not found, fallback to default", name); }

// Evaluates the element at the given reference points, with `bs` for the field and `gbs` for the
// geometry, in the form that the derived values are computed from.
ElementAssemblyValues evaluate(const ElementBases& bs, const ElementBases& gbs, const Eigen::MatrixXd& local_pts) {
  ElementAssemblyValues vals;
  vals.compute(local_pts, bs, gbs);
  return vals;
}

}  // namespace

AssemblerUtils::AssemblerUtils() {
  using std::make_shared;
  // The assemblers stand in the order main, coupling, pressure. Entries that name only a main one
  // leave the others null, and `is_mixed` goes by that null, so a new mixed formulation needs all
  // three.
  formulations_ = {
      {"Laplacian", Field::scalar, Moduli::other, make_shared<Laplacian>()},
      {"Helmholtz", Field::scalar, Moduli::other, make_shared<Helmholtz>()},
      {"Bilaplacian", Field::scalar, Moduli::other, make_shared<BilaplacianMain>(), make_shared<BilaplacianMixed>(),
       make_shared<BilaplacianAux>()},
      {"LinearElasticity", Field::displacement, Moduli::isotropic, make_shared<LinearElasticity>()},
      {"HookeLinearElasticity", Field::displacement, Moduli::isotropic, make_shared<HookeLinearElasticity>()},
      {"SaintVenant", Field::displacement, Moduli::isotropic, make_shared<SaintVenantElasticity>()},
      {"NeoHookean", Field::displacement, Moduli::isotropic, make_shared<NeoHookeanElasticity>()},
      {"Ogden", Field::displacement, Moduli::other, make_shared<OgdenElasticity>()},
      {"Stokes", Field::velocity, Moduli::other, make_shared<StokesVelocity>(), make_shared<StokesMixed>(),
       make_shared<StokesPressure>()},
      {"IncompressibleLinearElasticity", Field::displacement, Moduli::isotropic,
       make_shared<IncompressibleLinearElasticityDispacement>(), make_shared<IncompressibleLinearElasticityMixed>(),
       make_shared<IncompressibleLinearElasticityPressure>()},
  };
}

// Built on the first call, which the language makes safe between threads. Everyone gets the same
// object, so parameters set through one reference are seen through all.
AssemblerUtils& AssemblerUtils::instance() {
  static AssemblerUtils registry;
  return registry;
}

// The match is exact, including case. The pointer stays good because the table is filled in the
// constructor and does not grow or shrink afterwards.
const AssemblerUtils::Formulation* AssemblerUtils::find(const std::string& name) const {
  const auto found = std::ranges::find(formulations_, name, &Formulation::name);
  return found == formulations_.end() ? nullptr : &*found;
}

// Null has two meanings here: the name is unknown, or its main assembler does not implement
// `Role`. The coupling and pressure assemblers are not considered.
template <class Role>
const Role* AssemblerUtils::find_as(const std::string& name) const {
  const Formulation* formulation = find(name);
  return formulation ? dynamic_cast<const Role*>(formulation->main.get()) : nullptr;
}

// `fallback` must name a formulation whose main assembler implements `Role`, since the second
// lookup is dereferenced without a test.
template <class Role>
const Role& AssemblerUtils::find_as(const std::string& name, const std::string& fallback) const {
  if (const Role* found = find_as<Role>(name)) return *found;
  warn_of_fallback(name);
  return *find_as<Role>(fallback);
}

const AssemblerUtils::Formulation& AssemblerUtils::find_mixed(const std::string& name) const {
  if (is_mixed(name)) return *find(name);
  warn_of_fallback(name);
  return *find("Stokes");
}

// The `const` covers the record but not the assemblers behind its pointers, which do change.
// Coupling assemblers receive nothing here; `assemble_mixed_problem` passes them the size of the
// main one.
void AssemblerUtils::set_parameters(const nlohmann::json& params) {
  for (const Formulation& formulation : formulations_) {
    formulation.main->set_parameters(params);
    if (formulation.pressure) formulation.pressure->set_parameters(params);
  }
}

bool AssemblerUtils::is_scalar(const std::string& name) const {
  const Formulation* formulation = find(name);
  return formulation && formulation->field == Field::scalar;
}

// An unknown name is neither scalar nor tensor, so this is not simply the opposite of `is_scalar`.
bool AssemblerUtils::is_tensor(const std::string& name) const { return find(name) && !is_scalar(name); }

bool AssemblerUtils::is_solution_displacement(const std::string& name) const {
  const Formulation* formulation = find(name);
  return formulation && formulation->field == Field::displacement;
}

std::vector<std::string> AssemblerUtils::isotropic_materials() const {
  std::vector<std::string> names;
  for (const Formulation& formulation : formulations_)
    if (formulation.moduli == Moduli::isotropic) names.push_back(formulation.name);
  return names;
}

bool AssemblerUtils::is_mixed(const std::string& name) const {
  const Formulation* formulation = find(name);
  return formulation && formulation->coupling;
}

// An unknown name counts as linear, because the lookup gives null for it too. That is how it gets
// past the test in `assemble_problem` and reaches the fallback there.
bool AssemblerUtils::is_linear(const std::string& name) const { return !find_as<HyperelasticMaterial>(name); }

void AssemblerUtils::assemble_problem(const std::string& name, const FunctionSpace& space,
                                      SparseMatrix& stiffness) const {
  if (is_linear(name)) Assembler::assemble(find_as<LinearLocalAssembler>(name, "Laplacian"), space, stiffness);
}

void AssemblerUtils::assemble_mass_matrix(const std::string& name, bool is_volume, const FunctionSpace& space,
                                          SparseMatrix& mass) const {
  // "Stokes" on a planar mesh gets 2 components per node and "Laplacian" gets 1 in either
  // dimension. An unknown name is not scalar, so it gets 2 or 3, without a warning.
  const int dimension = is_volume ? 3 : 2;
  MassMatrixAssembler::assemble(is_scalar(name) ? 1 : dimension, space, mass);
}

void AssemblerUtils::assemble_mixed_problem(const std::string& name, const FunctionSpace& psi, const FunctionSpace& phi,
                                            SparseMatrix& coupling) const {
  // The coupling and the size are read from one record, so after a fallback both are those of
  // "Stokes" and still fit together.
  const Formulation& formulation = find_mixed(name);
  MixedAssembler::assemble(*formulation.coupling, psi, phi, formulation.main->size(), coupling);
}

void AssemblerUtils::assemble_pressure_problem(const std::string& name, const FunctionSpace& psi,
                                               SparseMatrix& block) const {
  Assembler::assemble(*find_mixed(name).pressure, psi, block);
}

double AssemblerUtils::assemble_energy(const std::string& name, const FunctionSpace& space,
                                       const Coefficients& displacement) const {
  const auto* material = find_as<HyperelasticMaterial>(name);
  // The plain `find_as` returns null instead of falling back, so a name without a stored energy
  // gives 0 and logs nothing. The gradient and the Hessian use the same test.
  return material ? NLAssembler::assemble(*material, space, displacement) : 0;
}

void AssemblerUtils::assemble_energy_gradient(const std::string& name, const FunctionSpace& space,
                                              const Coefficients& displacement, Eigen::VectorXd& gradient) const {
  if (const auto* material = find_as<HyperelasticMaterial>(name)) {
    gradient = NLAssembler::assemble_grad(*material, space, displacement);
  }
}

void AssemblerUtils::assemble_energy_hessian(const std::string& name, const FunctionSpace& space,
                                             const Coefficients& displacement, SparseMatrix& hessian) const {
  if (const auto* material = find_as<HyperelasticMaterial>(name)) {
    NLAssembler::assemble_hessian(*material, space, displacement, hessian);
  }
}

void AssemblerUtils::compute_scalar_value(const std::string& name, const ElementBases& bs, const ElementBases& gbs,
                                          const Eigen::MatrixXd& local_pts, const Coefficients& fun,
                                          Eigen::MatrixXd& result) const {
  // Tested before the lookup, so a scalar name returns quietly instead of being treated as
  // "LinearElasticity". An unknown name is not scalar and does take that fallback.
  if (is_scalar(name)) return;
  result = find_as<DerivedValues>(name, "LinearElasticity").compute_scalar_value(evaluate(bs, gbs, local_pts), fun);
}

void AssemblerUtils::compute_tensor_value(const std::string& name, const ElementBases& bs, const ElementBases& gbs,
                                          const Eigen::MatrixXd& local_pts, const Coefficients& fun,
                                          Eigen::MatrixXd& result) const {
  if (is_scalar(name)) return;
  result = find_as<DerivedValues>(name, "LinearElasticity").compute_tensor_value(evaluate(bs, gbs, local_pts), fun);
}

PointVector<double> AssemblerUtils::compute_rhs(const std::string& name, const PointVector<PointScalar2>& u) const {
  // The size checked below belongs to the assembler found, which after a fallback is the
  // Laplacian's. An operator of size 3 given a `u` of 2 components returns an empty vector; one of
  // size 1 accepts any length.
  const LocalAssembler& formulation = find_as<LocalAssembler>(name, "Laplacian");
  // A vector operator cannot act on a field that lacks some of its components.
  if (formulation.size() > 1 && formulation.size() != u.size()) return {};
  return formulation.compute_rhs(u);
}

LocalBlock AssemblerUtils::local_assemble(const std::string& name, const ElementAssemblyValues& vals, int i, int j,
                                          const Eigen::VectorXd& da) const {
  return find_as<LinearLocalAssembler>(name, "Laplacian").assemble(vals, i, j, da);
}

PointVector<PointScalar1> AssemblerUtils::kernel(const std::string& name, int dim, const PointScalar1& r) const {
  return PointVector<PointScalar1>::Constant(1, fundamental_solution(name).kernel(dim, r));
}

// The reference leads to the registry's own object: callers must not delete it, and a later
// `set_parameters` acts on that same object.
const FundamentalSolution& AssemblerUtils::fundamental_solution(const std::string& name) const {
  return find_as<FundamentalSolution>(name, "Laplacian");
}

}  // namespace orbenta
