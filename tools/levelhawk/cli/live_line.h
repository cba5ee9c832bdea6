// `levelhawk live` on the command line: install, calibrate, status and
// remove, each a subcommand of its own.
#pragma once

#include <memory>

#include "cli/command_lines.h"

namespace levelhawk_tool {

std::unique_ptr<CommandLine> MakeLiveLine(CLI::App* app);

}  // namespace levelhawk_tool
