// The whole command line as CLI11 holds it: the app, its commands and their
// options. --help, the manual page and the shell completions are all drawn
// from this one definition.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/subcommands.h"

namespace levelhawk_tool {

// What every command's help ends with.
inline constexpr const char* kExitStatusText =
    "Exit status: 0 done, 2 usage or bad option value, 3 input missing or unreadable, "
    "4 unsupported input, 5 output cannot be written, 6 module library cannot be loaded "
    "or misbehaves, 7 out of memory or an internal fault; 130 when interrupted (Ctrl-C). "
    "Outputs are written whole or not at all, and never over an input.";

struct CommandLineApp {
  CommandLineApp();
  CLI::App app;
  std::vector<std::unique_ptr<Subcommand>> commands;
};

// The values an option offers for completion (on|off, the Math list's
// names), or none.
std::vector<std::string> OfferedValues(const CLI::Option& option);
// Sets them; `option` lives as long as its app.
void OfferValues(CLI::Option* option, std::vector<std::string> values);

// Whether the option takes a file name (IN, OUT, --module, --preroll, ...).
bool TakesFile(const CLI::Option& option);

}  // namespace levelhawk_tool
