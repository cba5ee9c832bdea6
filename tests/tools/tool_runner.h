// Runs the built levelhawk binary as a child process, the way a user does,
// and captures what it prints.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace levelhawk_tool_tests {

struct ToolRun {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs levelhawk with `arguments`, under `umask_value`, in `folder` (empty:
// the current one); stdin is /dev/null.
ToolRun RunTool(const std::vector<std::string>& arguments, mode_t umask_value = 022,
                const std::string& folder = "");

// Runs levelhawk with stdin read from `stdin_path` and stdout written to
// `stdout_path` (empty: /dev/null for each), stderr captured.
ToolRun RunToolWithStreams(const std::vector<std::string>& arguments, const std::string& stdin_path,
                           const std::string& stdout_path);

// "levelhawk a b c", for messages.
std::string CommandText(const std::vector<std::string>& arguments);

}  // namespace levelhawk_tool_tests
