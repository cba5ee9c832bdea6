// The manual page and the shell completions, drawn from the command line's
// own definition, so that they cannot drift from --help.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace levelhawk_tool {

// levelhawk(1) in roff: every command with every option --help lists.
std::string ManualPage(const CLI::App& app, const std::string& version);

// A bash completion script: commands, options, list values and files.
std::string BashCompletion(const CLI::App& app);

// A zsh completion function (#compdef levelhawk), for a file named
// _levelhawk on the fpath.
std::string ZshCompletion(const CLI::App& app);

}  // namespace levelhawk_tool
