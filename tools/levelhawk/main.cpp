// levelhawk: the Levelhawk2 module on audio files, through its binary
// interface. One "error: ..." line and a distinct exit status per failure.
#include <cstdio>

#include "audio/temp_files.h"
#include "base/descriptors.h"
#include "base/tool_error.h"
#include "cli/command_line.h"

int main(int argc, char** argv) {
  // A closed standard descriptor would be taken by the next file opened.
  levelhawk_tool::OpenClosedStandardDescriptors();
  // Before any temporary file or thread: a signal removes what is half
  // written.
  levelhawk_tool::InstallInterruptHandlers();
  const levelhawk_tool::RunEnd run_end;
  try {
    return levelhawk_tool::RunCommandLine(argc, argv);
  } catch (...) {
    const levelhawk_tool::Failure failure = levelhawk_tool::CurrentFailure();
    std::fprintf(stderr, "error: %s\n", failure.message.c_str());
    return static_cast<int>(failure.status);
  }
}
