#pragma once

#include <Eigen/Core>
#include <vector>

#include "geometry/IndexedMesh.hpp"

namespace florvane {

/// The concave outline of a point cloud, as a counter-clockwise loop of rows of `V`: what is left of the Delaunay
/// triangulation after peeling off, from the outside, each triangle whose exposed edge is longer than `factor` times
/// the median edge. Empty if no triangle is left.
Eigen::VectorXi loose_convex_hull(const Eigen::MatrixXd& V, double factor);

/// The convex hull, clockwise from the lowest of the leftmost points. Of the points inside a hull edge only the first
/// on the first edge is kept.
std::vector<int> convex_hull(const std::vector<Eigen::Vector2d>& points);

/// The same hull of the first two columns of `V`, in reverse: counter-clockwise.
Eigen::VectorXi convex_hull(const Eigen::MatrixXd& V);

/// A convex polygon as a fan of triangles from its first corner.
geometry::IndexedMesh triangulate_hull(const std::vector<Eigen::Vector2d>& polygon);

}  // namespace florvane
