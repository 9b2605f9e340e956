#pragma once

#include <Eigen/Core>

#include "geometry/TriangleTree.hpp"

namespace florvane {

/// Integrals over the Voronoi cells of a set of sites, each cell cut to a domain.
struct CellMoments {
  Eigen::VectorXd area;
  Eigen::MatrixX2d first;  ///< Per site, the integral of x - site: its area times the step to its centroid.
  double energy = 0;       ///< The integral of |x - site|² over all cells.
};

/// A triangulated part of the plane.
class VoronoiDomain {
 public:
  /// Only x and y are read. The triangles may wind either way.
  VoronoiDomain(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

  /// Of coincident sites only one has a cell.
  CellMoments moments(const Eigen::MatrixX2d& sites) const;

 private:
  Eigen::MatrixX2d vertices_;
  Eigen::MatrixXi triangles_;
  geometry::TriangleTree tree_;
};

}  // namespace florvane
