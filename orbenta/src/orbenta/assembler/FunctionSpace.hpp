#pragma once

#include <span>

#include "orbenta/basis/ElementBases.hpp"

namespace orbenta {

/// A view of a finite-element space. A field with `size` components has the unknowns `node * size + component`.
struct FunctionSpace {
  int n_basis;                           ///< global nodes
  std::span<const ElementBases> bases;   ///< one record per element
  std::span<const ElementBases> gbases;  ///< the geometric map of each element; `bases` again when isoparametric

  int n_elements() const { return static_cast<int>(bases.size()); }
};

}  // namespace orbenta
