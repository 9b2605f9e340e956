#pragma once

namespace orbenta {

/// The bytes of memory of this computer, or 16 GB where it cannot be told.
double physical_memory();

}  // namespace orbenta
