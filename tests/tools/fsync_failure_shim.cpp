// An LD_PRELOAD shim for the tool's end-to-end tests: with
// LEVELHAWK_TEST_FAIL_FSYNC set, every fsync() and fdatasync() fails with
// EIO, as on a disk that reports a write error late.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool Failing() {
  const char* value = getenv("LEVELHAWK_TEST_FAIL_FSYNC");
  return value != nullptr && *value != '\0';
}

}  // namespace

extern "C" int fsync(int fd) {
  if (Failing()) {
    errno = EIO;
    return -1;
  }
  using Sync = int (*)(int);
  return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"))(fd);
}

extern "C" int fdatasync(int fd) {
  if (Failing()) {
    errno = EIO;
    return -1;
  }
  using Sync = int (*)(int);
  return reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"))(fd);
}
