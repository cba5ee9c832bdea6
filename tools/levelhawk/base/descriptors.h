// Writing to a descriptor in full: the one loop that goes on after EINTR
// and short writes, for files, pipes and sockets alike; and the standard
// descriptors made sure of at start-up.
#pragma once

#include <cstddef>

namespace levelhawk_tool {

// Writes the `bytes` bytes at `data` to `fd`. Returns how many were
// written: all of them, or fewer when a write failed (`*error`, when given,
// is then its errno) or wrote nothing (`*error` is 0).
size_t WriteFully(int fd, const void* data, size_t bytes, int* error = nullptr);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the tool opens later lands there and is taken for standard input
// or output. Call first in main, before any thread.
void OpenClosedStandardDescriptors();

}  // namespace levelhawk_tool
