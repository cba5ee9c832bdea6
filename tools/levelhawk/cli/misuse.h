// CLI11's reports of a misuse of the command line, as the tool's one line
// that names the command and what to do instead.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace levelhawk_tool {

// `text` on one line: line breaks become spaces, trailing spaces go.
std::string OneLine(std::string text);

// The message for `error`, raised while `app` parsed: "envelope has no
// option --loudness (see 'levelhawk envelope --help')".
std::string MisuseMessage(CLI::App& app, const CLI::ParseError& error);

}  // namespace levelhawk_tool
