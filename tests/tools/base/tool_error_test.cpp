// The one classifier of what a run throws: the exit status and the line
// main, the batch and analyze print.
#include "base/tool_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <new>
#include <stdexcept>

#include "base/descriptors.h"
#include "base/text.h"

namespace levelhawk_tool {
namespace {

// Turns a throw into a Failure the test can compare. CurrentFailure takes no argument, so it has
// to be called while the handler is still active.
Failure FailureOf(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return CurrentFailure();
  }
  // Reached only when the thrower returns normally; the test is marked failed and goes on with a
  // default Failure.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// Both allocation errors give the same line, as bad_array_new_length derives from bad_alloc. A
// thrown int has no what(), so it gets a fixed text.
TEST(FailureTest, EveryExceptionGetsItsStatusAndLine) {
  const struct {
    const char* name;
    std::function<void()> thrower;
    int status;
    const char* message;
  } cases[] = {
      {"AToolError", [] { throw ToolError(ExitStatus::kInputMissing, "cannot open 'x'"); }, 3,
       "cannot open 'x'"},
      {"AnOutputError", [] { throw ToolError(ExitStatus::kOutputFailed, "cannot write"); }, 5,
       "cannot write"},
      {"OutOfMemory", [] { throw std::bad_alloc(); }, 7, "out of memory"},
      {"AnArrayTooLong", [] { throw std::bad_array_new_length(); }, 7, "out of memory"},
      {"AnotherException", [] { throw std::logic_error("a broken promise"); }, 7,
       "a broken promise"},
      {"NoExceptionAtAll", [] { throw 42; }, 7, "an internal fault"},
  };
  for (const auto& c : cases) {
    const Failure failure = FailureOf(c.thrower);
    EXPECT_EQ(c.status, static_cast<int>(failure.status)) << c.name;
    EXPECT_EQ(c.message, failure.message) << c.name;
  }
}

TEST(TextTest, LowercaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ("wav flac-24 café", Lowercase("WAV FLAC-24 Café"));
  // C3 89 are both above the ASCII range; changing either byte alone would make another character
  // or break the UTF-8.
  EXPECT_EQ("caf\xc3\x89", Lowercase("CAF\xc3\x89"));  // É stays as it is
}

TEST(DescriptorsTest, WritesInFullOrSaysWhyNot) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  // Five bytes fit in the pipe's buffer, so this write does not wait for the read below.
  EXPECT_EQ(5u, WriteFully(fds[1], "hello", 5));
  // Zeroed and longer than the message, so the text is terminated for the string comparison.
  char read_back[8] = {};
  ASSERT_EQ(5, read(fds[0], read_back, sizeof read_back));
  EXPECT_STREQ("hello", read_back);
  close(fds[0]);
  // No reader: the write fails with EPIPE (the signal is ignored here).
  signal(SIGPIPE, SIG_IGN);
  int error = 0;
  EXPECT_EQ(0u, WriteFully(fds[1], "hello", 5, &error));
  EXPECT_EQ(EPIPE, error);
  close(fds[1]);
  // The variable still holds EPIPE from the write before, so EBADF shows that it was set anew.
  EXPECT_EQ(0u, WriteFully(-1, "x", 1, &error));
  EXPECT_EQ(EBADF, error);
}

}  // namespace
}  // namespace levelhawk_tool
