/*
 * Packs the node lists of the local bases into one link array, first counting per element, then
 * summing the counts to offsets, so that the last pass can fill disjoint ranges in parallel.
 */
#include "orbenta/assembler/Connectivity.hpp"

#include <algorithm>
#include <numeric>

namespace orbenta {

Connectivity::Connectivity(const FunctionSpace& space) : offsets_(space.bases.size() + 1, 0) {
  for (const ElementBases& element : space.bases) {
    max_bases_ = std::max(max_bases_, static_cast<int>(element.bases.size()));
  }

  tbb::parallel_for(0, space.n_elements(), [&](int e) {
    // The count goes one slot late, so counts 3 and 4 sum to the offsets 0, 3 and 7.
    for (const Basis& basis : space.bases[e].bases) offsets_[e + 1] += basis.local_to_global.size();
  });
  std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());

  links_ = std::make_unique_for_overwrite<Link[]>(offsets_.back());
  tbb::parallel_for(0, space.n_elements(), [&](int e) {
    Link* link = links_.get() + offsets_[e];
    const std::vector<Basis>& bases = space.bases[e].bases;
    for (int i = 0; i < std::ssize(bases); ++i) {
      for (const Local2Global& global : bases[i].local_to_global) *link++ = {i, global.index, global.weight};
    }
  });
}

}  // namespace orbenta
