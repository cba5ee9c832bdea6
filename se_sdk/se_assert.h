// Checks of the host's side of the contract. They stay active in every build,
// Release included, and never depend on NDEBUG.
#pragma once

// Reports one failed check. The shipped library links the platform report
// (se_assert_report.cpp); unit tests link a recording version that returns,
// as the platform report's Ignore button does, so callers must carry on
// safely after it returns.
void SEReportAssertion(const char* expression, const char* file, int line);

// file is always the literal "SEModule_base": reports name the framework, not
// the build machine's path.
#define SE_ASSERT(expression)                                    \
  do {                                                           \
    if (!(expression)) {                                         \
      SEReportAssertion(#expression, "SEModule_base", __LINE__); \
    }                                                            \
  } while (false)
