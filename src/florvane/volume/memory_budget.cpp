#include "florvane/volume/memory_budget.hpp"

#include <fmt/core.h>

#include <stdexcept>

#include "orbenta/utils/memory.hpp"

namespace florvane {
namespace {

/// The peak of a linear analysis.
constexpr double bytes_per_tetrahedron = 2500;
constexpr double gigabyte = 1e9;

}  // namespace

void require_memory_for(double tetrahedra, std::string_view remedy) {
  const double needed = tetrahedra * bytes_per_tetrahedron;
  if (needed <= orbenta::physical_memory()) return;
  throw std::runtime_error(fmt::format("The slab would have about {:.2g} tetrahedra and need {:.3g} GB of memory: {}",
                                       tetrahedra, needed / gigabyte, remedy));
}

}  // namespace florvane
