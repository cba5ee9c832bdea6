// An LD_PRELOAD shim for the tool's end-to-end tests: rename() of one of the
// tool's temporary files onto the name in LEVELHAWK_TEST_FAIL_RENAME_TO (a
// file name, without its folder) fails with EIO; every other rename, the
// tool's putting back of a kept previous file (".old") among them, is the C
// library's.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  const char* name = getenv("LEVELHAWK_TEST_FAIL_RENAME_TO");
  if (name != nullptr && *name != '\0') {
    const char* slash = strrchr(to, '/');
    const char* base = slash != nullptr ? slash + 1 : to;
    const size_t length = strlen(from);
    const bool kept = length >= 4 && strcmp(from + length - 4, ".old") == 0;
    if (strcmp(base, name) == 0 && strstr(from, ".levelhawk-tmp-") != nullptr && !kept) {
      errno = EIO;
      return -1;
    }
  }
  using Rename = int (*)(const char*, const char*);
  const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
