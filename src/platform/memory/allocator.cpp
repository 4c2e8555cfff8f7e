#include "platform/memory/allocator.h"

#include <malloc.h>

namespace pianzhou::platform {

void keep_freed_memory_for_reuse() {
  // Setting the thresholds also stops glibc from adjusting them on its own.
  mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}

}  // namespace pianzhou::platform
