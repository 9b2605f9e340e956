#pragma once

#include <Eigen/Core>
#include <vector>

#include "florvane/planar/measures.hpp"

// A loop lists the vertices of a closed polygon in order, without repeating the first at the end.

namespace florvane {

/// For each vertex up to the largest index in `F`, the other ends of its boundary edges, in the order of the triangles.
IndexLists boundary_graph(const Eigen::MatrixXi& F);

/// The longest loop around a patch of triangles, in either direction, without the lobes that hang on a single vertex.
/// Loops of three vertices do not count, so one triangle has none. The cost depends on the patch, not on its indices.
Eigen::VectorXi boundary_loop(const Eigen::MatrixXi& F);

/// The longest boundary loop of consistently wound triangles, in their direction. Unlike `boundary_loop` it keeps
/// loops of three vertices. It passes no vertex twice: patches that touch at a vertex have a loop each.
Eigen::VectorXi outline(const Eigen::MatrixXi& F);

/// The first of the longest paths; empty if there is none.
std::vector<int> get_longest_path(const IndexLists& paths);

Eigen::VectorXi path_to_vecXi(const std::vector<int>& path);

}  // namespace florvane
