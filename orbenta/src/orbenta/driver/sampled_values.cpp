/*
 * Evaluates finite element fields, and stresses derived from them, at the sample points of the
 * mesh's elements. An ElementSamples picks the points, on the whole mesh or on its boundary, and
 * calls back per element for a matrix with one row per point. The stress methods pass their field
 * straight to the functions of stress.hpp. The averaging method first condenses element-wise
 * stresses into one coefficient per node and then interpolates these like any other scalar field.
 */
#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/basis/ElementAssemblyValues.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/driver/ElementSamples.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/driver/stress.hpp"

namespace orbenta {

using Eigen::MatrixXd;

MatrixXd State::interpolate_function(const Coefficients& field, bool boundary_only) const {
  return interpolate_function(solution_size(), bases, field, boundary_only);
}

MatrixXd State::interpolate_function(int size, const std::vector<ElementBases>& field_bases, const Coefficients& field,
                                     bool boundary_only) const {
  const ElementSamples samples(*this, boundary_only);
  return samples.evaluate(size, [&](int element, const MatrixXd& points) {
    const ElementBases& local = field_bases.at(element);
    std::vector<AssemblyValues> functions;
    local.evaluate_bases(points, functions);

    MatrixXd values = MatrixXd::Zero(points.rows(), size);
    for (std::size_t b = 0; b < local.bases.size(); ++b) {
      // One basis function may be tied to several global nodes, in which case its coefficient is
      // the weighted sum of theirs.
      for (const Local2Global& node : local.bases[b].local_to_global) {
        // Coefficients are interleaved by node: component c of node n is entry size * n + c. With
        // size 2, node 4 owns entries 8 and 9, so the field needs at least 2 * (4 + 1) = 10
        // entries.
        if (size * (node.index + 1) > field.size()) throw std::invalid_argument("[State] the field is too short");
        for (int c = 0; c < size; ++c)
          values.col(c) += node.weight * field(size * node.index + c) * functions[b].values;
      }
    }
    return values;
  });
}

MatrixXd State::compute_scalar_value(const Coefficients& field, bool boundary_only) const {
  const ElementSamples samples(*this, boundary_only);
  return samples.evaluate(1, [&, name = formulation(), elements = space()](int element, const MatrixXd& points) {
    return scalar_stress(name, elements, element, points, field);
  });
}

MatrixXd State::compute_tensor_value(const Coefficients& field, bool boundary_only) const {
  const ElementSamples samples(*this, boundary_only);
  const int columns = mesh->dimension() * mesh->dimension();
  return samples.evaluate(columns, [&, name = formulation(), elements = space()](int element, const MatrixXd& points) {
    return reported_stress(name, elements, element, points, field);
  });
}

MatrixXd State::average_grad_based_function(const Coefficients& field, bool boundary_only) const {
  const FunctionSpace elements = space();
  const std::string name = formulation();
  Eigen::VectorXd sums = Eigen::VectorXd::Zero(n_bases);
  Eigen::VectorXd measures = Eigen::VectorXd::Zero(n_bases);
  ElementAssemblyValues vals;
  for (int e = 0; e < elements.n_elements(); ++e) {
    if (mesh->is_polytope(e)) continue;
    vals.compute(bases[e], elements.gbases[e]);
    const double measure = vals.da().sum();
    // The order is read from the first basis and taken to hold for the whole element. Reference
    // node b is then paired with basis b below.
    const auto& lagrange = LagrangeElement::get(ElementTopology(*mesh, e).shape(), bases[e].bases.front().order);
    const MatrixXd at_nodes = scalar_stress(name, elements, e, lagrange.nodes(), field);
    for (int b = 0; b < lagrange.size(); ++b) {
      const std::vector<Local2Global>& nodes = bases[e].bases[b].local_to_global;
      // A basis spread over several nodes has no single node that its value could be credited to.
      if (nodes.size() != 1) continue;
      sums(nodes.front().index) += measure * at_nodes(b);
      measures(nodes.front().index) += measure;
    }
  }
  // The quotient is a mean weighted by element measure. A node shared by an element of measure 1
  // with value 10 and one of measure 3 with value 2 gets (10 + 6) / 4 = 4.
  return interpolate_function(1, bases, sums.cwiseQuotient(measures), boundary_only);
}

}  // namespace orbenta
