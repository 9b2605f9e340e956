#include "florvane/volume/memory_budget.hpp"

#include <fmt/core.h>

#include <stdexcept>

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace florvane {
namespace {

/// The peak of a linear analysis.
constexpr double bytes_per_tetrahedron = 2500;
constexpr double gigabyte = 1e9;

double physical_memory() {
#ifdef _SC_PHYS_PAGES
  if (const long pages = sysconf(_SC_PHYS_PAGES); pages > 0)
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
#endif
  return 16 * gigabyte;
}

}  // namespace

void require_memory_for(double tetrahedra, std::string_view remedy) {
  const double needed = tetrahedra * bytes_per_tetrahedron;
  if (needed <= physical_memory()) return;
  throw std::runtime_error(fmt::format("The slab would have about {:.2g} tetrahedra and need {:.3g} GB of memory: {}",
                                       tetrahedra, needed / gigabyte, remedy));
}

}  // namespace florvane
