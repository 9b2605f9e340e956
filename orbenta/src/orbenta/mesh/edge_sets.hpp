#pragma once

#include <Eigen/Core>
#include <string>

// Line segments given as points, one per row of two or three coordinates, and edges, one pair of rows per row.

namespace orbenta {

/// The rows of `edges` that lie along one of the parent's edges, to within 1e-6, in their order.
Eigen::MatrixXi extract_parent_edges(const Eigen::MatrixXd& points, const Eigen::MatrixXi& edges,
                                     const Eigen::MatrixXd& parent_points, const Eigen::MatrixXi& parent_edges);

/// Writes an OBJ file of `v` and `l` lines in single precision. Throws `std::runtime_error` if that fails.
void save_edges(const std::string& path, const Eigen::MatrixXd& points, const Eigen::MatrixXi& edges);

}  // namespace orbenta
