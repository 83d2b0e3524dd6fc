/*
 * Asks the kernel for huge pages on the part of a buffer that covers whole 4096-byte pages. Builds
 * without MADV_HUGEPAGE do nothing.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace plat {

void AdviseLargeBuffer(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kPage = 4096;
  // The start rounds up and the end rounds down, so only whole pages are advised. For example,
  // data 0x1001 and size 0x3000 advise 0x2000 to 0x4000.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace plat
