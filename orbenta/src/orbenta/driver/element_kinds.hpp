/*
 * Maps element tags to the headings shared by the mesh log and the JSON report, so both count
 * alike.
 */
#pragma once

#include <optional>

#include "orbenta/driver/State.hpp"

namespace orbenta {

/// A heading under which the log and the report count elements.
struct ElementKind {
  // With 3 elements tagged MultiSingularBoundaryCube and 2 tagged InterfaceCube,
  // "multi_singular_boundary" counts 5.
  int count_in(const State& state) const {
    return state.count_of(tag) + (second_tag ? state.count_of(*second_tag) : 0);
  }

  const char* name;
  ElementType tag;
  std::optional<ElementType> second_tag = std::nullopt;
};

// The names become report keys such as "count_simplex", so renaming one changes the report's
// format.
inline constexpr ElementKind element_kinds[] = {
    {"simplex", ElementType::Simplex},
    {"regular", ElementType::RegularInteriorCube},
    {"regular_boundary", ElementType::RegularBoundaryCube},
    {"simple_singular", ElementType::SimpleSingularInteriorCube},
    {"multi_singular", ElementType::MultiSingularInteriorCube},
    {"boundary", ElementType::SimpleSingularBoundaryCube},
    {"multi_singular_boundary", ElementType::MultiSingularBoundaryCube, ElementType::InterfaceCube},
    {"non_regular", ElementType::InteriorPolytope},
    {"non_regular_boundary", ElementType::BoundaryPolytope},
    {"undefined", ElementType::Undefined},
};

}  // namespace orbenta
