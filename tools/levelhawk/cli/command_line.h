// The command line: parses argv with CLI11 and runs the chosen command.
#pragma once

namespace levelhawk_tool {

// The process's exit status. --help and --version print to stdout and give
// 0; a usage error prints one "error: ..." line to stderr and gives 2. Other
// failures leave as ToolError.
int RunCommandLine(int argc, char** argv);

}  // namespace levelhawk_tool
