// levelhawk: the Levelhawk2 module on audio files, through its binary
// interface. One "error: ..." line and a distinct exit status per failure.
#include <cstdio>
#include <exception>
#include <new>

#include "command_line.h"
#include "temp_files.h"
#include "tool_error.h"

int main(int argc, char** argv) {
  using levelhawk_tool::ToolError;
  // Before any temporary file or thread: a signal removes what is half
  // written.
  levelhawk_tool::InstallInterruptHandlers();
  try {
    return levelhawk_tool::RunCommandLine(argc, argv);
  } catch (const ToolError& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return static_cast<int>(error.Status());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "error: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
  }
  return static_cast<int>(levelhawk_tool::ExitStatus::kInternal);
}
