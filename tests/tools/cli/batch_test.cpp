// The batch in-process: every job runs whatever the others throw, each
// failure is one line naming its input, and the worst status wins, out of
// memory (7) among them, whatever the order.
#include "cli/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

BatchJob Job(const std::string& input, std::function<void()> run) {
  BatchJob job;
  job.input = input;
  job.run = [run](const RunContext&, int) { run(); };
  return job;
}

TEST(BatchRunTest, OutOfMemoryIsAnInternalFaultNotAnUnsupportedInput) {
  std::atomic<int> ran{0};
  const std::vector<BatchJob> jobs = {
      Job("first.wav", [&] { ++ran; }),
      Job("big.wav", [] { throw std::bad_alloc(); }),
      Job("text.wav", [] { throw ToolError(ExitStatus::kInputUnsupported, "not audio"); }),
      Job("last.wav", [&] { ++ran; }),
  };
  ::testing::internal::CaptureStderr();
  const int status = RunBatch(jobs, LEVELHAWK_MODULE_PATH, 1, true, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(7, status);
  EXPECT_EQ(2, ran.load());
  EXPECT_EQ("error: 'big.wav': out of memory\nerror: 'text.wav': not audio\n", err);
}

TEST(BatchRunTest, TheWorstStatusWinsInEitherOrder) {
  const auto missing = [] { throw ToolError(ExitStatus::kInputMissing, "cannot open 'm.wav'"); };
  const auto unsupported = [] { throw ToolError(ExitStatus::kInputUnsupported, "not audio"); };
  const auto broken = [] { throw std::logic_error("a broken promise"); };
  const std::vector<std::vector<BatchJob>> orders = {
      {Job("m.wav", missing), Job("t.wav", unsupported)},
      {Job("t.wav", unsupported), Job("m.wav", missing)},
      {Job("b.wav", broken), Job("m.wav", missing), Job("t.wav", unsupported)},
      {Job("m.wav", missing), Job("t.wav", unsupported), Job("b.wav", broken)},
  };
  const int expected[] = {4, 4, 7, 7};
  for (size_t i = 0; i < orders.size(); ++i) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(expected[i], RunBatch(orders[i], LEVELHAWK_MODULE_PATH, 1, true, {})) << i;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The message that names its input already is not named twice.
    EXPECT_NE(std::string::npos, err.find("error: cannot open 'm.wav'\n")) << err;
    EXPECT_NE(std::string::npos, err.find("error: 't.wav': not audio\n")) << err;
  }
}

}  // namespace
}  // namespace levelhawk_tool
