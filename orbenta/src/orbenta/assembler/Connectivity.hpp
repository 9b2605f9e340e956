#pragma once

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <bit>
#include <memory>
#include <span>
#include <vector>

#include "orbenta/assembler/FunctionSpace.hpp"

namespace orbenta {

/// The share of one global node in one local basis of an element.
struct Link {
  int basis;
  int node;
  double weight;
};

/// The local-to-global lists of a space, packed into one array so that many threads can scan them cheaply.
class Connectivity {
 public:
  explicit Connectivity(const FunctionSpace& space);

  std::span<const Link> links(int element) const {
    return {links_.get() + offsets_[element], links_.get() + offsets_[element + 1]};
  }

  /// The most local bases that an element has.
  int max_bases() const { return max_bases_; }

  /// Calls `visit(element, link)` for the links of the elements `first` to `last` − 1, on several threads.
  /// All links to one node go to the same thread, in element order, so `visit` may write what belongs to the node.
  template <class Visit>
  void for_each_link(int first, int last, const Visit& visit) const {
    // Neighbouring nodes share a thread, since their data share cache lines.
    constexpr unsigned nodes_per_stripe = 16;
    const unsigned n_owners = std::bit_ceil(static_cast<unsigned>(tbb::this_task_arena::max_concurrency()));
    tbb::parallel_for(0u, n_owners, [&](unsigned owner) {
      for (int element = first; element < last; ++element) {
        for (const Link& link : links(element)) {
          if ((link.node / nodes_per_stripe & (n_owners - 1)) == owner) visit(element, link);
        }
      }
    });
  }

 private:
  std::vector<size_t> offsets_;
  std::unique_ptr<Link[]> links_;
  int max_bases_ = 0;
};

}  // namespace orbenta
