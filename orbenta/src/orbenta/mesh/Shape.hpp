#pragma once

namespace orbenta {

/// The elements that have a reference cell.
enum class Shape { Triangle, Quad, Tetrahedron, Hexahedron };

}  // namespace orbenta
