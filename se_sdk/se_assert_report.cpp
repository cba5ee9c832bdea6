#include "se_assert.h"

#if defined(_WIN32)
#include <assert.h>

// The runtime's own report: "Assertion failed!" with Abort, Retry and Ignore.
// Ignore returns here and the caller carries on.
void SEReportAssertion(const char* expression, const char* file, int line) {
  _assert(expression, file, static_cast<unsigned>(line));
}

#else
#include <cstdio>
#include <cstdlib>

void SEReportAssertion(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fflush(stderr);
  std::abort();
}
#endif
