// Which BLAS runs is chosen by the system at load time, so its own calls are looked up then too, and skipped where
// absent.
#include "orbenta/utils/blas_threads.hpp"

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#endif

namespace orbenta {
namespace {

template <class Function>
Function* blas_function(const char* name) {
#if __has_include(<dlfcn.h>)
  return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
#else
  return nullptr;
#endif
}

}  // namespace

void keep_blas_to_calling_thread() {
  // Parallelism comes from TBB alone: OpenBLAS's threads beside them ran a factorisation ten times slower on a busy
  // machine.
  if (const auto set = blas_function<void(int)>("openblas_set_num_threads")) set(1);
}

int blas_threads() {
  const auto get = blas_function<int()>("openblas_get_num_threads");
  return get ? get() : 0;
}

}  // namespace orbenta
