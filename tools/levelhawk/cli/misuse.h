// CLI11's reports of a misuse of the command line, as the tool's one line
// that names the command and what to do instead.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace levelhawk_tool {

// `text` on one line: line breaks become spaces, trailing spaces go.
std::string OneLine(std::string text);

// The message for `error`, raised while `app` parsed `arguments` (the
// words after the program's name): "envelope has no option --loudness (see
// 'levelhawk envelope --help')". Of several unexpected words it names the
// first on the command line.
std::string MisuseMessage(CLI::App& app, const CLI::ParseError& error,
                          const std::vector<std::string>& arguments);

}  // namespace levelhawk_tool
