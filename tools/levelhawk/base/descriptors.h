// Writing to a descriptor in full: the one loop that goes on after EINTR
// and short writes, for files, pipes and sockets alike.
#pragma once

#include <cstddef>

namespace levelhawk_tool {

// Writes the `bytes` bytes at `data` to `fd`. Returns how many were
// written: all of them, or fewer when a write failed (`*error`, when given,
// is then its errno) or wrote nothing (`*error` is 0).
size_t WriteFully(int fd, const void* data, size_t bytes, int* error = nullptr);

}  // namespace levelhawk_tool
