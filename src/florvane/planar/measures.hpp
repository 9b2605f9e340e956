#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/utils/median.hpp"

// Measures of a triangle mesh. `V` holds one position per row, `F` three vertex indices per row.

namespace florvane {

/// One list of indices per vertex.
using IndexLists = std::vector<std::vector<int>>;

/// The length of every undirected edge over all columns of `V`, in ascending order of (smaller end, larger end).
std::vector<double> edge_lengths(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

/// The median of `edge_lengths`: the mean of the middle two for an even count, 0 without edges.
double median_edge_length(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

/// The neighbours of each vertex, ascending. The result ends at the largest index in `F`.
IndexLists adjacency_list(const Eigen::MatrixXi& F);

/// The number of edges at each vertex. The result ends at the largest index in `F`.
Eigen::VectorXi vertex_degree(const Eigen::MatrixXi& F);

/// For each triangle, the label of its highest corner that `labels` covers, or 0 if it covers none.
Eigen::VectorXd triangle_region_list(const Eigen::VectorXi& labels, const Eigen::MatrixXi& F);

}  // namespace florvane
