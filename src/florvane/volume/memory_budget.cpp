#include "florvane/volume/memory_budget.hpp"

#include <fmt/core.h>

#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "orbenta/utils/memory.hpp"

namespace florvane {
namespace {

constexpr double gigabyte = 1e9;

/// The peak of an analysis, measured on the small phantom and finer slabs of it. The iterative solver is the only one
/// that runs: the analysis refuses the mixed formulation, whose system would need a direct factorisation (47 kB).
double bytes_per_tetrahedron(const std::string& formulation) {
  return orbenta::AssemblerUtils::instance().is_linear(formulation) ? 2500 : 3700;
}

}  // namespace

void require_memory_for(double tetrahedra, std::string_view remedy, const std::string& formulation) {
  const double needed = tetrahedra * bytes_per_tetrahedron(formulation);
  if (needed <= orbenta::physical_memory()) return;
  throw std::runtime_error(fmt::format("The slab would have about {:.2g} tetrahedra and need {:.3g} GB of memory: {}",
                                       tetrahedra, needed / gigabyte, remedy));
}

}  // namespace florvane
