/*
 * The constructor picks the elements that can be drawn and gives each a run of consecutive point
 * numbers; the other methods walk that same list, so their rows agree. `evaluate` fills values in
 * parallel, and `stack` joins the connectivity of the reference meshes, shifted to the common
 * numbering. What `cells` or `edges` return can thus index the rows of `points`.
 */
#include "orbenta/driver/ElementSamples.hpp"

#include <tbb/parallel_for_each.h>

#include "orbenta/driver/State.hpp"

namespace orbenta {

ElementSamples::ElementSamples(const State& state, bool boundary_only)
    : dimension_(state.loaded_mesh().dimension()), space_(state.space()) {
  const Mesh& mesh = state.loaded_mesh();
  RefElementSampler& sampler = RefElementSampler::sampler();
  sampler.init(mesh.is_volume(), mesh.n_elements(), state.setting<double>("vismesh_rel_area"));

  for (int e = 0; e < mesh.n_elements(); ++e) {
    if (!mesh.is_simplex(e) && !mesh.is_cube(e)) continue;
    // Only volumes are thinned out: in the plane `boundary_only` has no effect.
    if (boundary_only && mesh.is_volume() && !mesh.is_boundary_element(e)) continue;
    const SampleMesh& samples = mesh.is_simplex(e) ? sampler.simplex() : sampler.cube();
    // `n_points_` grows only after it is stored: behind elements with 4 and 10 samples, the third
    // starts at point 14.
    elements_.push_back({e, mesh.is_simplex(e), &samples, n_points_});
    n_points_ += static_cast<int>(samples.points.rows());
  }
}

Eigen::MatrixXd ElementSamples::evaluate(int columns, const Field& field) const {
  Eigen::MatrixXd values(n_points_, columns);
  // No two elements share rows, so the threads write without a lock.
  tbb::parallel_for_each(elements_, [&](const Sampled& sampled) {
    const Eigen::MatrixXd& points = sampled.samples->points;
    values.middleRows(sampled.first_point, points.rows()) = field(sampled.element, points);
  });
  return values;
}

Eigen::MatrixXd ElementSamples::points() const {
  return evaluate(dimension_, [&](int element, const Eigen::MatrixXd& reference) {
    Eigen::MatrixXd mapped;
    space_.gbases[element].eval_geom_mapping(reference, mapped);
    return mapped;
  });
}

Eigen::MatrixXi ElementSamples::cells() const {
  return stack(dimension_ == 3 ? &SampleMesh::tets : &SampleMesh::faces, dimension_ + 1, false);
}

Eigen::MatrixXi ElementSamples::edges() const { return stack(&SampleMesh::edges, 2, false); }

Eigen::MatrixXi ElementSamples::simplex_faces() const { return stack(&SampleMesh::faces, 3, true); }

Eigen::MatrixXi ElementSamples::stack(Eigen::MatrixXi SampleMesh::*part, int columns, bool simplices_only) const {
  const auto rows_of = [&](const Sampled& sampled) {
    return simplices_only && !sampled.is_simplex ? 0 : (sampled.samples->*part).rows();
  };
  Eigen::Index n_rows = 0;
  for (const Sampled& sampled : elements_) n_rows += rows_of(sampled);

  Eigen::MatrixXi stacked(n_rows, columns);
  Eigen::Index first = 0;
  for (const Sampled& sampled : elements_) {
    if (rows_of(sampled) == 0) continue;
    // Reference meshes number their points from 0; with `first_point` 14, the row (0, 1, 2)
    // becomes (14, 15, 16).
    stacked.middleRows(first, rows_of(sampled)) = (sampled.samples->*part).array() + sampled.first_point;
    first += rows_of(sampled);
  }
  return stacked;
}

}  // namespace orbenta
