#pragma once

#include <Eigen/Core>
#include <functional>
#include <vector>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/quadrature/RefElementSampler.hpp"

namespace orbenta {

class State;

/// A run's mesh for display: each element in turn is replaced by a fine mesh of its reference cell, so that elements
/// share no points. Polygons and polyhedra are left out, and with `boundary_only` so is the inside of a volume.
/// Valid until the run changes or another run is sampled.
class ElementSamples {
 public:
  /// Gives one row for each of an element's reference points. It is called from several threads at once.
  using Field = std::function<Eigen::MatrixXd(int element, const Eigen::MatrixXd& points)>;

  ElementSamples(const State& state, bool boundary_only);

  /// One row per point.
  Eigen::MatrixXd evaluate(int columns, const Field& field) const;
  Eigen::MatrixXd points() const;

  // Rows of point numbers.

  /// Triangles in the plane, tetrahedra in space.
  Eigen::MatrixXi cells() const;
  /// The segments along the edges of the elements.
  Eigen::MatrixXi edges() const;
  /// The triangles on the simplices, or on their surfaces.
  Eigen::MatrixXi simplex_faces() const;

 private:
  struct Sampled {
    int element;
    bool is_simplex;
    const SampleMesh* samples;
    int first_point;
  };

  Eigen::MatrixXi stack(Eigen::MatrixXi SampleMesh::*part, int columns, bool simplices_only) const;

  int dimension_;
  FunctionSpace space_;
  std::vector<Sampled> elements_;
  int n_points_ = 0;
};

}  // namespace orbenta
