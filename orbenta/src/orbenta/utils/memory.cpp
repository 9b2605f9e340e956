/*
 * Multiplies the physical page count by the page size where `sysconf` offers it, and otherwise
 * returns a fixed fallback.
 */
#include "orbenta/utils/memory.hpp"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace orbenta {

double physical_memory() {
#ifdef _SC_PHYS_PAGES
  if (const long pages = sysconf(_SC_PHYS_PAGES); pages > 0)
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
#endif
  return 16e9;
}

}  // namespace orbenta
