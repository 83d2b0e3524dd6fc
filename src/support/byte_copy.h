// Copies of a few to a few hundred bytes whose length varies from call to
// call (a field's value, a key): the general copy the compiler picks starts
// slowly for them, and they run for every record or key read.
#pragma once

#include <cstddef>
#include <cstring>

namespace tz {

// Chunks of 16, 8 or 4 bytes, the last one overlapping the one before
// instead of a loop over the rest.
inline void CopyShort(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
    if (i < n) std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

}  // namespace tz
