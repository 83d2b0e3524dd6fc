// Hints to the operating system about the program's own memory.
#pragma once

#include <cstddef>

namespace plat {

// A buffer of many megabytes that is read at random (a whole table held in
// memory): asks for large pages, so that a jump through it does not miss
// the address-translation cache at every step. Only a hint; call it before
// the buffer is first written.
void AdviseLargeBuffer(void* data, size_t size);

}  // namespace plat
