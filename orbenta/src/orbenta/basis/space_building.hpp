#pragma once

#include <memory>
#include <vector>

#include "orbenta/basis/ElementBases.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/basis/LocalBoundary.hpp"

// Steps that Lagrange and spline spaces have in common.

namespace orbenta {

/// The one copy of a rule on a reference cell. Throws `std::invalid_argument` if there is no rule of that order.
std::shared_ptr<const Quadrature> shared_rule(Shape shape, int order);

/// The record of a Lagrange element, with bases that are not yet tied to global nodes.
ElementBases lagrange_record(const ElementTopology& element, int order, int quadrature_order);

/// The local nodes of a Lagrange element on the side with the given mesh vertices, in the order of
/// `LagrangeElement::side_nodes`.
std::vector<int> nodes_on_side(const ElementTopology& element, int order, const std::vector<int>& vertices);

/// The global nodes and weights that give a field's value at a reference point of a complete element. A basis of a
/// neighbour that takes them follows this element there. An index may occur more than once.
std::vector<Local2Global> value_at(const ElementBases& element, const Eigen::RowVectorXd& point);

/// Appends a record if the element has sides on the boundary.
void record_boundary(const ElementTopology& element, std::vector<LocalBoundary>& local_boundary);

}  // namespace orbenta
