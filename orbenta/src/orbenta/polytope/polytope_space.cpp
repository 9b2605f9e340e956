/*
 * Turns the boundaries of polytopes into element records whose bases continue the neighbours'
 * functions inward. `fit_polytopes` first tabulates where else each polytope node has its
 * function. It then handles the polytopes in parallel: sample, choose a local frame, find the
 * integrals that the bases must reach, and build the shape functions. Those integrals come from
 * the surrounding elements or, where these do not settle them, from the flux through the
 * polytope's boundary.
 */
#include "orbenta/polytope/polytope_space.hpp"

#include <tbb/parallel_for.h>

#include <set>
#include <stdexcept>
#include <unordered_map>

#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/mesh/Mesh.hpp"

namespace orbenta {
namespace {

constexpr int harmonic_order = -2;

/// Adds the integrals over one element to the row that `row_of` gives each global node, unless that is -1.
void add_integrals(const FunctionSpace& space, int element, const IntegralConstraints& constraints,
                   const std::function<int(int)>& row_of, Eigen::MatrixXd& sums) {
  ElementAssemblyValues vals;
  vals.compute(space.bases[element], space.gbases[element]);
  const Eigen::MatrixXd integrals = constraints.integrate(vals.basis_data, vals.mapped_points, vals.da());
  for (int b = 0; b < integrals.rows(); ++b) {
    for (const Local2Global& global : vals.basis_data[b].local_to_global) {
      // The integral of a local basis is shared out by weight: with 0.5 on each of two global
      // nodes, half of it goes to either row.
      if (const int row = row_of(global.index); row >= 0) sums.row(row) += global.weight * integrals.row(b);
    }
  }
}

/// Where else the nodes of the polytopes have their functions.
class NodeSupports {
 public:
  NodeSupports(const Mesh& mesh, const FunctionSpace& space, const std::vector<PolytopeBoundary>& boundaries)
      : space_(space) {
    // The polytopes' nodes must be entered first, since the loop over the elements only updates
    // entries that exist. A boundary lists each node once, so this counts distinct polytopes.
    for (const PolytopeBoundary& boundary : boundaries) {
      for (const Local2Global& node : boundary.nodes()) ++supports_[node.index].n_polytopes;
    }
    for (int e = 0; e < mesh.n_elements(); ++e) {
      if (mesh.is_polytope(e)) continue;
      for (const Basis& basis : space.bases[e].bases) {
        for_each_support(basis, [&](Support& support) { support.elements.insert(e); });
      }
      if (mesh.is_boundary_element(e)) mark_mesh_boundary(mesh, {mesh, e});
    }
  }

  /// What the bases of a polytope must integrate to: one row per node.
  ///
  /// Over its whole support, the integrals of an inner node's function must vanish, so the polytope has to make up for
  /// the other elements, with the errors of their quadrature. That leaves its share open if the support reaches the
  /// boundary of the mesh or a second polytope. It then takes the flux through its own boundary.
  Eigen::MatrixXd integrals_within(const PolytopeBoundary& boundary, const IntegralConstraints& constraints) const {
    // A set, because nodes share elements and each element must be integrated only once.
    std::set<int> elements;
    std::vector<int> open_rows;
    for (const Local2Global& node : boundary.nodes()) {
      const Support& support = supports_.at(node.index);
      if (support.n_polytopes > 1 || support.reaches_mesh_boundary) {
        open_rows.push_back(boundary.local_index(node.index));
      } else {
        elements.insert(support.elements.begin(), support.elements.end());
      }
    }
    Eigen::MatrixXd outside = Eigen::MatrixXd::Zero(std::ssize(boundary.nodes()), constraints.size());
    const auto row_of = [&](int node) { return boundary.local_index(node); };
    for (const int e : elements) add_integrals(space_, e, constraints, row_of, outside);

    Eigen::MatrixXd integrals = -outside;
    // Open rows may hold a partial sum from elements gathered for other nodes, so the flux
    // replaces them instead of being added.
    if (!open_rows.empty()) integrals(open_rows, Eigen::all) = boundary.flux(constraints)(open_rows, Eigen::all);
    return integrals;
  }

 private:
  struct Support {
    std::set<int> elements;  ///< those that are not polytopes
    int n_polytopes = 0;
    bool reaches_mesh_boundary = false;
  };

  void for_each_support(const Basis& basis, const std::function<void(Support&)>& visit) {
    for (const Local2Global& global : basis.local_to_global) {
      if (const auto found = supports_.find(global.index); found != supports_.end()) visit(found->second);
    }
  }

  void mark_mesh_boundary(const Mesh& mesh, const ElementTopology& element) {
    const ElementBases& record = space_.bases[element.element()];
    for (int s = 0; s < element.n_sides(); ++s) {
      const Side side = element.side(s);
      // A side without a neighbour lies on the mesh boundary. Only the nodes that belong to such a
      // side are marked, not the others of the element.
      if (side.neighbor >= 0) continue;
      for (const int b : record.primitive_local_nodes(side.id, mesh)) {
        for_each_support(record.bases[b], [](Support& support) { support.reaches_mesh_boundary = true; });
      }
    }
  }

  FunctionSpace space_;
  std::unordered_map<int, Support> supports_;  ///< by global node
};

ElementBases polytope_record(const PolytopeBoundary& boundary, HarmonicFit fit, const std::string& formulation,
                             int constraint_order) {
  ElementBases record;
  record.has_geometric_mapping = false;
  // Only degree 2 passes the formulation on. Degrees 0 and 1 share a class, and the flag tells it
  // whether there are integrals to meet: `fit_polytopes` leaves them unset at degree 0.
  if (constraint_order == 2) {
    record.shape_functions = std::make_shared<RBFWithQuadraticLagrange>(formulation, fit, true);
  } else {
    record.shape_functions = std::make_shared<RBFWithLinear>(fit, constraint_order == 1);
  }
  // The quadrature is moved out only now, after the shape functions were given the complete fit.
  record.quadrature = std::make_shared<Quadrature>(std::move(fit.quadrature));
  for (const Local2Global& node : boundary.nodes()) {
    record.bases.push_back({{node}, boundary.local_index(node.index), harmonic_order});
  }
  return record;
}

}  // namespace

std::vector<PolytopeBoundary> polytope_boundaries(const Mesh& mesh, const FunctionSpace& space,
                                                  const InterfaceMap& interfaces) {
  std::vector<PolytopeBoundary> boundaries;
  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (mesh.is_polytope(e)) boundaries.emplace_back(mesh, e, space, interfaces);
  }
  return boundaries;
}

std::vector<ElementBases> fit_polytopes(const Mesh& mesh, const FunctionSpace& space,
                                        const std::vector<PolytopeBoundary>& boundaries, const PolytopeSampler& sample,
                                        const std::string& formulation, int constraint_order) {
  if (constraint_order < 0 || constraint_order > 2) {
    throw std::runtime_error("Unsupported constraint order: " + std::to_string(constraint_order));
  }
  const NodeSupports supports(mesh, space, boundaries);
  // Sized beforehand, so that each task writes its own entry and needs no lock. The tasks only
  // read `supports`.
  std::vector<ElementBases> records(boundaries.size());
  tbb::parallel_for(size_t{0}, boundaries.size(), [&](size_t k) {
    HarmonicFit fit = sample(boundaries[k]);
    // The frame must be set before the integrals, which are expressed in it. The shape functions
    // receive the same frame through `fit`.
    fit.frame = LocalFrame::around(fit.collocation_points);
    if (constraint_order > 0) {
      fit.integrals = supports.integrals_within(boundaries[k], {formulation, constraint_order, fit.frame});
    }
    records[k] = polytope_record(boundaries[k], std::move(fit), formulation, constraint_order);
  });
  return records;
}

Eigen::MatrixXd integrate_outside_polytopes(const Mesh& mesh, const FunctionSpace& space,
                                            const IntegralConstraints& constraints) {
  Eigen::MatrixXd integrals = Eigen::MatrixXd::Zero(space.n_basis, constraints.size());
  for (int e = 0; e < mesh.n_elements(); ++e) {
    // Every global node has a row here, so its index serves as the row number. Polytopes are
    // skipped, so their records need not be built yet.
    if (!mesh.is_polytope(e)) add_integrals(space, e, constraints, std::identity(), integrals);
  }
  return integrals;
}

}  // namespace orbenta
