/*
 * Changes how CLI11's help writes an option's names and its value text, and leaves the rest of the
 * layout to CLI::Formatter.
 */
#include "cli/help_formatter.h"

namespace levelhawk_tool {

std::string ShownNames(const CLI::Option& option) {
  std::string names = option.get_name(false, true);
  // "--stats{text}": the value a bare flag takes is no part of its name.
  for (size_t open = names.find('{'); open != std::string::npos; open = names.find('{', open)) {
    const size_t close = names.find('}', open);
    if (close == std::string::npos) break;
    // The search resumes at `open`, where the rest of the text has moved up, so several braced
    // parts are removed in turn. An opening brace without a closing one ends the loop and stays.
    names.erase(open, close - open + 1);
  }
  return names;
}

std::string HelpFormatter::make_option_name(const CLI::Option* option, bool is_positional) const {
  if (is_positional) return option->get_name(true, false);
  return ShownNames(*option);
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  const std::string& text = option->get_option_text();
  if (!text.empty() && text[0] == '[') return text;
  return CLI::Formatter::make_option_opts(option);
}

}  // namespace levelhawk_tool
