/*
 * Makes the parts of an element's record that do not depend on global numbering, and reads field
 * values from finished records. Shape functions and rules are made on first request and kept in a
 * cache by shape and order, so that elements of one kind hold the same pointers. `lagrange_record`
 * joins them with unnumbered bases; the caller then fills in the global nodes, which `value_at`
 * needs.
 */
#include "orbenta/basis/space_building.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/quadrature/simplex_rules.hpp"
#include "orbenta/quadrature/tensor_rules.hpp"

namespace orbenta {
namespace {

class LagrangeFunctions final : public ShapeFunctions {
 public:
  LagrangeFunctions(Shape shape, int order)
      : element_(LagrangeElement::get(shape, order)), is_linear_(reference_cell(shape).is_simplex && order == 1) {}

  void evaluate_values(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const override {
    out.resize(element_.size());
    for (int i = 0; i < element_.size(); ++i) {
      out[i].values.resize(uv.rows());
      element_.evaluate(i, uv, out[i].values);
    }
  }

  void evaluate_gradients(const Eigen::MatrixXd& uv, std::vector<AssemblyValues>& out) const override {
    out.resize(element_.size());
    for (int i = 0; i < element_.size(); ++i) {
      out[i].reference_gradients.resize(uv.rows(), uv.cols());
      element_.evaluate_gradient(i, uv, out[i].reference_gradients);
    }
  }

  // Order 1 on a quad or hexahedron still has product terms such as xy, so its gradients vary.
  bool has_constant_gradients() const override { return is_linear_ || element_.order() == 0; }

 private:
  const LagrangeElement& element_;
  bool is_linear_;
};

std::shared_ptr<const ShapeFunctions> make_functions(Shape shape, int order) {
  return std::make_shared<LagrangeFunctions>(shape, order);
}

std::shared_ptr<const Quadrature> make_rule(Shape shape, int order) {
  // Indexed by the value of `Shape`, so the entries must follow the order of that enum.
  constexpr std::array get_quadrature = {TriQuadrature::get_quadrature, QuadQuadrature::get_quadrature,
                                         TetQuadrature::get_quadrature, HexQuadrature::get_quadrature};
  auto rule = std::make_shared<Quadrature>();
  get_quadrature[static_cast<int>(shape)](order, *rule);
  // A rule without weights is taken to mean that there is none of this order.
  if (rule->weights.size() == 0) {
    throw std::invalid_argument(fmt::format("[Quadrature] \"quadrature_order\" must be from 1 to {}, not {}",
                                            reference_cell(shape).is_simplex ? max_simplex_order : max_gauss_order,
                                            order));
  }
  return rule;
}

/// What `make` gave when it was first asked for this shape and order.
template <auto make>
auto shared(Shape shape, int order) {
  // Each `make` has its own lock and cache. The lock is held while an object is made, so two
  // threads cannot make the same one twice.
  static std::mutex mutex;
  static std::map<std::pair<Shape, int>, decltype(make(shape, order))> made;
  const std::scoped_lock lock(mutex);
  auto& object = made[{shape, order}];
  // If `make` throws, the entry stays null and the next request tries again.
  if (!object) object = make(shape, order);
  return object;
}

}  // namespace

std::shared_ptr<const Quadrature> shared_rule(Shape shape, int order) { return shared<make_rule>(shape, order); }

ElementBases lagrange_record(const ElementTopology& element, int order, int quadrature_order) {
  ElementBases record;
  record.shape_functions = shared<make_functions>(element.shape(), order);
  record.quadrature = shared_rule(element.shape(), quadrature_order);
  // Keeps the id and the order by value and rebuilds the topology from the mesh passed in, so the
  // record does not depend on the lifetime of `element`.
  record.primitive_local_nodes = [id = element.element(), order](int side_id, const Mesh& mesh) {
    const ElementTopology self(mesh, id);
    return LagrangeElement::get(self.shape(), order).side_nodes(self.cell().facets[self.local_side(side_id)]);
  };
  record.bases.resize(LagrangeElement::get(element.shape(), order).size());
  for (size_t i = 0; i < record.bases.size(); ++i) {
    record.bases[i].local_index = static_cast<int>(i);
    record.bases[i].order = order;
  }
  return record;
}

std::vector<int> nodes_on_side(const ElementTopology& element, int order, const std::vector<int>& vertices) {
  return LagrangeElement::get(element.shape(), order).side_nodes(element.corners_at(vertices));
}

std::vector<Local2Global> value_at(const ElementBases& element, const Eigen::RowVectorXd& point) {
  constexpr double negligible = 1e-10;
  std::vector<AssemblyValues> functions;
  element.evaluate_bases(point, functions);

  std::vector<Local2Global> entries;
  for (size_t b = 0; b < functions.size(); ++b) {
    // At the middle of an edge of a linear triangle the functions are 0.5, 0.5 and 0, which leaves
    // two entries. A basis that itself follows several nodes passes its value on, multiplied by
    // their weights.
    for (const Local2Global& global : element.bases[b].local_to_global) {
      const double weight = functions[b].values(0) * global.weight;
      if (std::abs(weight) >= negligible) entries.push_back({global.index, weight, global.node});
    }
  }
  return entries;
}

void record_boundary(const ElementTopology& element, std::vector<LocalBoundary>& local_boundary) {
  LocalBoundary record(element.element(), side_of(element.shape()));
  for (int s = 0; s < element.n_sides(); ++s) {
    if (const Side side = element.side(s); side.neighbor < 0) record.add(side.id, s);
  }
  if (record.count > 0) local_boundary.push_back(record);
}

}  // namespace orbenta
