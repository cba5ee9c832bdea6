// What the tool's end-to-end tests share: a scratch folder per test and the
// checks every run gets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_files.h"
#include "tool_runner.h"

namespace levelhawk_tool_tests {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = ScratchFolder(); }
  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // A run that succeeded quietly: status 0, nothing on stderr (which is no
  // terminal here, so there is no progress bar).
  ToolRun Succeed(const std::vector<std::string>& arguments) {
    ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exit_status) << CommandText(arguments) << "\n" << run.err;
    EXPECT_EQ("", run.err) << CommandText(arguments);
    return run;
  }

  std::string folder;
};

}  // namespace levelhawk_tool_tests
