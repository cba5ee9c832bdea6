/*
 * Repeats write until a buffer is out or fails, and fills closed standard descriptors with
 * /dev/null.
 */
#include "base/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace levelhawk_tool {

size_t WriteFully(int fd, const void* data, size_t bytes, int* error) {
  const char* next = static_cast<const char*>(data);
  size_t done = 0;
  if (error != nullptr) *error = 0;
  while (done < bytes) {
    const ssize_t wrote = write(fd, next + done, bytes - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A return of 0 also ends the loop, with *error left at 0, as retrying might never progress.
    if (wrote <= 0) {
      if (wrote < 0 && error != nullptr) *error = errno;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  return done;
}

void OpenClosedStandardDescriptors() {
  // Counts upward so that lower gaps are filled before open picks its number.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace levelhawk_tool
