// `levelhawk live` on the command line: install, calibrate, status and
// remove, each a subcommand of its own.
#pragma once

#include <memory>

#include "cli/subcommands.h"

namespace levelhawk_tool {

std::unique_ptr<Subcommand> MakeLiveSubcommand(CLI::App* app);

}  // namespace levelhawk_tool
