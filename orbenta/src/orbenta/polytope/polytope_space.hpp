#pragma once

#include <functional>
#include <string>
#include <vector>

#include "orbenta/polytope/HarmonicBases.hpp"
#include "orbenta/polytope/PolytopeBoundary.hpp"

// What the bases of polygons and of polyhedra have in common.

namespace orbenta {

/// Gives the centres, the collocation points, the values and the quadrature of one polytope. Runs on several threads.
using PolytopeSampler = std::function<HarmonicFit(const PolytopeBoundary&)>;

/// The boundary of every polytope of the mesh, in the order of the elements.
std::vector<PolytopeBoundary> polytope_boundaries(const Mesh& mesh, const FunctionSpace& space,
                                                  const InterfaceMap& interfaces);

/// One record per boundary, with a basis for each of its nodes. `constraint_order` is the degree of the polynomials
/// for which the space is to pass the patch test: 0, 1 or 2. Any other throws `std::runtime_error`.
std::vector<ElementBases> fit_polytopes(const Mesh& mesh, const FunctionSpace& space,
                                        const std::vector<PolytopeBoundary>& boundaries, const PolytopeSampler& sample,
                                        const std::string& formulation, int constraint_order);

/// The integrals of the function of every global node over the elements that are not polytopes: one row per node.
Eigen::MatrixXd integrate_outside_polytopes(const Mesh& mesh, const FunctionSpace& space,
                                            const IntegralConstraints& constraints);

}  // namespace orbenta
