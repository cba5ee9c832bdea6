// --help as levelhawk prints it: CLI11's layout, with a flag that takes an
// optional value shown as "--stats[=json]" rather than CLI11's
// "--stats{text}".
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace levelhawk_tool {

// An option's names as --help and the manual show them: "-j, --jobs",
// "--stats" (the {default} of an optional-value flag dropped).
std::string ShownNames(const CLI::Option& option);

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool is_positional) const override;
  // An option text that starts with '[' ("[=json]") follows the name at once.
  std::string make_option_opts(const CLI::Option* option) const override;
};

}  // namespace levelhawk_tool
