#pragma once

#include <Eigen/Core>
#include <limits>
#include <vector>

#include "florvane/planar/measures.hpp"

// Searches of a mesh's vertices along its edges, given as each vertex's neighbours.

namespace florvane {

/// Numbers the connected groups of flagged vertices from 1, in the order of their lowest vertices. The others get 0.
Eigen::VectorXi region_grow(const IndexLists& adjacency, const std::vector<bool>& flagged);

/// For each label from 1 to the largest, its vertices, ascending.
IndexLists find_points(const Eigen::VectorXi& labels);

/// The connected groups of flagged vertices, each ascending, in the order of their lowest vertices.
inline IndexLists connected_groups(const IndexLists& adjacency, const std::vector<bool>& flagged) {
  return find_points(region_grow(adjacency, flagged));
}

/// How many edges each vertex lies from the nearest of `seeds`, -1 for those further than `limit`; and the vertices
/// reached, in the order of that count, the seeds first.
struct Hops {
  std::vector<int> count;
  std::vector<int> reached;
};
Hops hops_from(const IndexLists& adjacency, const std::vector<int>& seeds, int limit = std::numeric_limits<int>::max());

}  // namespace florvane
