#include "cli/misuse.h"

#include <algorithm>
#include <vector>

namespace levelhawk_tool {

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

namespace {

// Where `word` first stands among `arguments` ("--x=1" counts as "--x");
// past the end when it is not there.
size_t PlaceOf(const std::string& word, const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == word || arguments[i].rfind(word + "=", 0) == 0) return i;
  }
  return arguments.size();
}

}  // namespace

// CLI11's report of a misuse, as one line that names the command and what
// to do instead.
std::string MisuseMessage(CLI::App& app, const CLI::ParseError& error,
                          const std::vector<std::string>& arguments) {
  std::string command;
  for (const CLI::App* sub : app.get_subcommands()) command = sub->get_name();
  const std::string help =
      " (see 'levelhawk" + (command.empty() ? "" : " " + command) + " --help')";
  const std::string text = OneLine(error.what());
  if (text.rfind("The following argument", 0) == 0) {
    // "The following arguments were not expected: o.wav --mode": name the
    // first option among them, or else the first word, first as they stand
    // on the command line (CLI11 lists them in reverse).
    std::string extras = text.substr(text.find(':') + 1);
    std::string first, option;
    size_t first_place = 0, option_place = 0;
    size_t at = 0;
    while (at < extras.size()) {
      const size_t start = extras.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const size_t end = std::min(extras.size(), extras.find(' ', start));
      const std::string word = extras.substr(start, end - start);
      const size_t place = PlaceOf(word, arguments);
      if (first.empty() || place < first_place) {
        first = word;
        first_place = place;
      }
      if (word.size() > 1 && word[0] == '-' && (option.empty() || place < option_place)) {
        option = word;
        option_place = place;
      }
      at = end;
    }
    if (option.empty()) return "'" + first + "' was not expected" + help;
    option = option.substr(0, option.find('='));  // "--x=1" names the option --x
    std::string hint;
    if (command == "denoise" && option == "--mode") {
      hint =
          "; denoise always runs Mode trapezoid, 'levelhawk envelope --mode NAME' gives the "
          "other shapes";
    }
    return (command.empty() ? "levelhawk" : command) + " has no option " + option + hint + help;
  }
  if (text.rfind("A subcommand is required", 0) == 0) {
    // Named from the app itself, so that a new command is never left out.
    const std::vector<CLI::App*> commands =
        app.get_subcommands([](const CLI::App*) { return true; });
    std::string names;
    for (size_t i = 0; i < commands.size(); ++i) {
      if (i > 0) names += i + 1 == commands.size() ? " or " : ", ";
      names += commands[i]->get_name();
    }
    return "give a command: " + names + help;
  }
  if (text == "FILES is required") return command + " needs IN and OUT" + help;
  if (text == "IN is required") return command + " needs at least one IN" + help;
  return text + help;
}

}  // namespace levelhawk_tool
