#pragma once

#include <Eigen/Core>

// Triangulations of the first two columns of a matrix of points. None adds a point, and all wind their triangles
// counter-clockwise.

namespace florvane {

/// The Delaunay triangles (m x 3). Of coincident points the first is used; collinear points give no triangle.
Eigen::MatrixXi delaunay_triangulation(const Eigen::MatrixXd& V);

/// The constrained Delaunay triangles inside `loop`, or the plain ones if it is empty. Points outside the loop are in
/// no triangle. Throws std::invalid_argument if the loop crosses itself.
Eigen::MatrixXi constrained_delaunay_triangulation(const Eigen::MatrixXd& V, const Eigen::VectorXi& loop);

/// Triangulates the simple polygon whose corners are the rows of `polygon`. `V` gets those corners, any z set to 0.
void triangulate_polygon(const Eigen::MatrixXd& polygon, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

/// A fan of triangles from the first corner of a convex polygon, wound like the polygon. `V` gets its corners.
void triangulate_convex_polygon(const Eigen::MatrixXd& polygon, Eigen::MatrixXd& V, Eigen::MatrixXi& F);

}  // namespace florvane
