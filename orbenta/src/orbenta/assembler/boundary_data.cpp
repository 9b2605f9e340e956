/*
 * Turns boundary data into vectors over the unknowns: Dirichlet data by a least-squares fit,
 * Neumann data by quadrature. For the fit, `sample_dirichlet_sides` walks the elements once and
 * records the equations of each component and all sample points. The data function is then called
 * once for the lot, and each component is solved through its normal equations. Neumann loads need
 * no solve and are added up element by element. Both hold components as rows and nodes as columns,
 * which flattens to the order of the unknowns.
 */
#include "orbenta/assembler/boundary_data.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/quadrature/BoundarySampler.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

/// Points on the sides of one element, side after side.
struct SidePoints {
  Eigen::VectorXi global_ids;
  Eigen::MatrixXd uv;
  Eigen::MatrixXd points;   // in the reference element
  Eigen::VectorXd weights;  // physical; empty for samples

  void append(int global_id, const SidePoints& side) {
    // All four arrays grow by the same number of rows, except that samples bring no weights, and
    // theirs stays empty.
    stack(global_ids, Eigen::VectorXi::Constant(side.points.rows(), global_id));
    stack(uv, side.uv);
    stack(points, side.points);
    stack(weights, side.weights);
  }

 private:
  template <class Matrix, class Rows>
  static void stack(Matrix& matrix, const Rows& rows) {
    // `conservativeResize` keeps the rows already there. The column count comes from the new rows,
    // so an empty matrix takes its width from the first side.
    matrix.conservativeResize(matrix.rows() + rows.rows(), rows.cols());
    matrix.bottomRows(rows.rows()) = rows;
  }
};

SidePoints sample_boundary(const LocalBoundary& sides, int n_samples) {
  SidePoints all;
  SidePoints side;
  for (int i = 0; i < sides.count; ++i) {
    BoundarySampler::sample_parametric(sides.kind, sides.local_ids[i], n_samples, side.uv, side.points);
    all.append(sides.global_ids[i], side);
  }
  return all;
}

SidePoints boundary_quadrature(const Mesh& mesh, const LocalBoundary& sides, int order) {
  // An order outside the range for this kind of side is moved to the nearest end, so a request for
  // 0 uses 1.
  order = std::clamp(order, 1, BoundarySampler::max_order(sides.kind));
  SidePoints all;
  SidePoints side;
  for (int i = 0; i < sides.count; ++i) {
    BoundarySampler::quadrature(sides.kind, sides.local_ids[i], order, sides.global_ids[i], mesh, side.uv, side.points,
                                side.weights);
    all.append(sides.global_ids[i], side);
  }
  return all;
}

/// Fewer samples along an edge would not determine the element's polynomials.
int fewest_samples(const ElementBases& element) {
  int order = 1;
  // The highest order among the bases decides: degree 2 along an edge needs 3 samples.
  for (const Basis& basis : element.bases) order = std::max(order, basis.order);
  return order + 1;
}

/// The equations "the field equals the data" for one component, one per sample.
class SampleEquations {
 public:
  /// The sample is point `point` of `bases` and row `row` of the data. Bases count only through the nodes for which
  /// `is_unknown(node)` holds.
  template <class IsUnknown>
  void add(const std::vector<AssemblyValues>& bases, Eigen::Index point, int row, const IsUnknown& is_unknown) {
    for (const AssemblyValues& basis : bases) {
      // Bases that vanish at the sample would only store zeros in the matrix.
      if (basis.values(point) == 0) continue;
      for (const Local2Global& global : basis.local_to_global) {
        if (is_unknown(global.index))
          entries_.emplace_back(rows_.size(), global.index, global.weight * basis.values(point));
      }
    }
    // This comes last, because `rows_.size()` above is the number of the current equation. The
    // equation counts even if it has no entries, so `data(rows_)` and the matrix keep equal row
    // counts.
    rows_.push_back(row);
  }

  // A component without samples vanishes too. NaN fails the comparison and so does not count as
  // vanishing.
  bool vanish(const Eigen::VectorXd& data) const { return (data(rows_).array().abs() < 1e-8).all(); }

  Eigen::VectorXd least_squares(const Eigen::VectorXd& data, int n_nodes) const {
    SparseMatrix A(std::ssize(rows_), n_nodes);
    A.setFromTriplets(entries_.begin(), entries_.end());
    return solve_projection(A.transpose() * A, A.transpose() * data(rows_).eval(), "the Dirichlet data");
  }

 private:
  std::vector<Eigen::Triplet<double>> entries_;
  std::vector<int> rows_;
};

/// The samples of the whole boundary. An interpolant is far cheaper when it is asked for them all at once.
class DirichletSamples {
 public:
  int size() const { return static_cast<int>(global_ids_.size()); }

  void append(const BoundaryPoints& at) {
    global_ids_.insert(global_ids_.end(), at.global_ids.begin(), at.global_ids.end());
    // The points are copied, since `at` only refers to data that the caller replaces for the next
    // element.
    blocks_.push_back({at.uv, at.points});
  }

  Eigen::MatrixXd evaluate(const Mesh& mesh, const BoundaryFunction& function) const {
    // Triangles and quadrilaterals may both occur, and have different numbers of corner weights.
    Eigen::Index n_corners = 0;
    for (const Block& block : blocks_) n_corners = std::max(n_corners, block.uv.cols());
    // Zeros pad the narrower blocks: a triangle beside quadrilaterals has weights in three columns
    // and 0 in the fourth.
    Eigen::MatrixXd uv = Eigen::MatrixXd::Zero(size(), n_corners);
    Eigen::MatrixXd points(size(), mesh.dimension());
    for (Eigen::Index row = 0; const Block& block : blocks_) {
      uv.block(row, 0, block.uv.rows(), block.uv.cols()) = block.uv;
      points.middleRows(row, block.points.rows()) = block.points;
      row += block.points.rows();
    }
    // The argument refers to local matrices, so `function` must not keep references to them after
    // the call.
    return function({mesh, Eigen::VectorXi::Map(global_ids_.data(), size()), uv, points});
  }

 private:
  struct Block {
    Eigen::MatrixXd uv, points;
  };
  std::vector<int> global_ids_;
  std::vector<Block> blocks_;
};

/// One set of equations for each component.
std::vector<SampleEquations> sample_dirichlet_sides(const Mesh& mesh, const Unknowns& unknowns,
                                                    const BoundaryConditions& boundary, const Problem& problem,
                                                    DirichletSamples& all_samples) {
  std::vector<bool> is_dirichlet(unknowns.count(), false);
  for (const int dof : boundary.boundary_nodes) is_dirichlet.at(dof) = true;

  std::vector<SampleEquations> components(unknowns.size);
  ElementAssemblyValues vals;
  for (const LocalBoundary& sides : boundary.local_boundary) {
    if (sides.count == 0) continue;
    const ElementBases& element = unknowns.space.bases[sides.element];
    const SidePoints samples = sample_boundary(sides, std::max(boundary.resolution, fewest_samples(element)));
    vals.compute(samples.points, element, unknowns.space.gbases[sides.element]);
    const BoundaryPoints at{mesh, samples.global_ids, samples.uv, vals.mapped_points};

    for (int c = 0; c < unknowns.size; ++c) {
      const auto is_unknown = [&](int node) { return is_dirichlet[node * unknowns.size + c]; };
      for (int s = 0; s < at.size(); ++s) {
        // Sides of one element may prescribe different components, so the test is made for each
        // sample. The first check spares the id lookup when all components are prescribed.
        if (problem.all_dimentions_dirichelt() || problem.is_dimention_dirichet(at.boundary_id(s), c)) {
          // `all_samples` holds only earlier elements until the append below: after 12 samples,
          // sample 2 here is row 14.
          components[c].add(vals.basis_data, s, all_samples.size() + s, is_unknown);
        }
      }
    }
    all_samples.append(at);
  }
  return components;
}

std::set<int> bases_on_sides(const Mesh& mesh, const ElementBases& element, const LocalBoundary& sides) {
  std::set<int> bases;
  for (int i = 0; i < sides.count; ++i) {
    for (const int basis : element.primitive_local_nodes(sides.global_ids[i], mesh)) bases.insert(basis);
  }
  return bases;
}

}  // namespace

Eigen::VectorXd fit_dirichlet_data(const Mesh& mesh, const Unknowns& unknowns, const BoundaryConditions& boundary,
                                   const Problem& problem, const BoundaryFunction& function) {
  DirichletSamples samples;
  const auto components = sample_dirichlet_sides(mesh, unknowns, boundary, problem, samples);
  const Eigen::MatrixXd data = samples.evaluate(mesh, function);

  bool all_vanish = true;
  for (int c = 0; c < unknowns.size; ++c) all_vanish &= components[c].vanish(data.col(c));
  // The shortcut needs all components to vanish. If one does not, tiny values in the others are
  // fitted as they are.
  if (all_vanish) return Eigen::VectorXd::Zero(unknowns.count());

  Eigen::MatrixXd by_node(unknowns.size, unknowns.space.n_basis);
  for (int c = 0; c < unknowns.size; ++c)
    by_node.row(c) = components[c].least_squares(data.col(c), unknowns.space.n_basis);
  // Columns are laid end to end, so with two components, component 1 of node 3 lands at entry 2 ·
  // 3 + 1 = 7.
  return by_node.reshaped();
}

Eigen::VectorXd integrate_neumann_data(const Mesh& mesh, const Unknowns& unknowns, const BoundaryConditions& boundary,
                                       const BoundaryFunction& function) {
  Eigen::MatrixXd by_node = Eigen::MatrixXd::Zero(unknowns.size, unknowns.space.n_basis);
  ElementAssemblyValues vals;
  for (const LocalBoundary& sides : boundary.local_neumann_boundary) {
    if (sides.count == 0) continue;
    const ElementBases& element = unknowns.space.bases[sides.element];
    // `resolution` is a quadrature order here, while the Dirichlet fit takes it as a number of
    // samples.
    const SidePoints rule = boundary_quadrature(mesh, sides, boundary.resolution);
    vals.compute(rule.points, element, unknowns.space.gbases[sides.element]);
    const Eigen::MatrixXd forces =
        rule.weights.asDiagonal() * function({mesh, rule.global_ids, rule.uv, vals.mapped_points});

    // The forces cover all sides of the element at once. A basis at a corner between two sides
    // must therefore be visited once, which the set ensures; a second visit would double its load.
    for (const int i : bases_on_sides(mesh, element, sides)) {
      const AssemblyValues& basis = vals.basis_data[i];
      const Eigen::VectorXd load = forces.transpose().lazyProduct(basis.values);
      for (const Local2Global& global : basis.local_to_global) by_node.col(global.index) += global.weight * load;
    }
  }
  return by_node.reshaped();
}

Eigen::VectorXd solve_projection(const SparseMatrix& gram, const Eigen::VectorXd& b, const std::string& what) {
  if (!b.allFinite()) throw SolveError("Cannot fit " + what + ": they are not finite");
  // Such a matrix is well conditioned however fine the mesh, so plain conjugate gradients reach rounding level quickly.
  // They also cope with bases that the data leave undetermined.
  const auto solver = LinearSolver::create("Eigen::ConjugateGradient", "Eigen::DiagonalPreconditioner");
  solver->setParameters({{"tolerance", 1e-14}, {"max_iter", 10000}});
  solver->analyzePattern(gram);
  solver->factorize(gram);
  // Unknowns with an empty row in `gram` and a zero in `b` keep this starting value.
  Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
  if (!solver->solve(b, x).succeeded) throw SolveError("Cannot fit " + what + " with the bases of this mesh");
  logger().trace("RHS solve error {}", (gram * x - b).norm());
  return x;
}

}  // namespace orbenta
