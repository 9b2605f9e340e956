#pragma once

namespace orbenta {

/// Keeps the system's BLAS, which hypre calls, to the thread that calls it, should it be one with threads of its own
/// (OpenBLAS). Call before the first BLAS call.
void keep_blas_to_calling_thread();

/// The threads that the BLAS may use in one call, or 0 for a BLAS that keeps none of its own.
int blas_threads();

}  // namespace orbenta
