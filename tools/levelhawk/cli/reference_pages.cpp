/*
 * Walks a CLI11 command tree and returns it as three texts: a roff manual page, a bash completion
 * script and a zsh completion function. The generators only read the app and share no state, so
 * they can be called in any order. They do share the helpers that filter options and tell
 * positionals, flags and valued options apart, so a change there shows in more than one output.
 * Option descriptions are escaped for roff and cut short for zsh; the bash script carries none.
 */
#include "cli/reference_pages.h"

#include <vector>

#include "cli/command_app.h"
#include "cli/help_formatter.h"

namespace levelhawk_tool {
namespace {

// CLI11 hides an option from --help by an empty group name, and this keeps it out of the generated
// texts too. The pointers belong to `app`.
std::vector<const CLI::Option*> Options(const CLI::App& app) {
  return app.get_options([](const CLI::Option* option) { return !option->get_group().empty(); });
}

// An option that can be given both by position and by name counts as named.
bool IsPositional(const CLI::Option& option) {
  return option.get_lnames().empty() && option.get_snames().empty();
}

// Every name of `option`: "-j" and "--jobs".
std::vector<std::string> Names(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

bool TakesValue(const CLI::Option& option) {
  return option.get_expected_max() != 0;
}

// A flag that may take a value after '=' ("--stats=json").
bool TakesOptionalValue(const CLI::Option& option) {
  // Both tests are needed: a plain flag offers no values, and an option with a value list already
  // passes TakesValue.
  return !TakesValue(option) && !OfferedValues(option).empty();
}

std::string Join(const std::vector<std::string>& words, const char* between) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) joined += (i == 0 ? "" : between) + words[i];
  return joined;
}

// --- roff ---

// Text as roff prints it: backslashes escaped, hyphens as hyphens, and no
// line taken for a request.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare '-' may be printed as a typographic hyphen, which breaks options copied from the
      // page; \- stays a minus.
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// Splits at blank lines and joins the lines within a paragraph: "a\nb\n\nc" gives "a b" and "c".
// With no newline left inside, only a paragraph's start could be taken for a request.
std::string RoffParagraphs(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    for (char& c : paragraph) {
      if (c == '\n') c = ' ';
    }
    // \& has no width; it makes a paragraph that begins with '.' text instead of a roff request.
    if (!paragraph.empty()) out += ".PP\n\\&" + Roff(paragraph) + "\n";
    // After the last paragraph `end` is the text's size, so this passes it and ends the loop. A
    // text that ends in a blank line gives one more, empty paragraph, dropped above.
    start = end + 2;
  }
  return out;
}

// The option's own text comes first, so a flag that has one still shows it; other flags show
// nothing.
std::string OptionValueText(const CLI::Option& option) {
  if (!option.get_option_text().empty()) return option.get_option_text();
  if (!TakesValue(option)) return "";
  return option.get_type_name();
}

}  // namespace

std::string ManualPage(const CLI::App& app, const std::string& version) {
  std::string page;
  page += ".\\\" Generated from levelhawk's option definitions, as --help is.\n";
  page += ".TH LEVELHAWK 1 \"\" \"levelhawk " + version + "\" \"User Commands\"\n";
  // The description must have at least 11 characters, since substr throws std::out_of_range on a
  // shorter one. Its first 11 are left out of the NAME line, so this number has to follow a change
  // in how the description begins.
  page += ".SH NAME\nlevelhawk \\- " + Roff(app.get_description().substr(11)) + "\n";
  page += ".SH SYNOPSIS\n.B levelhawk\n.I COMMAND\n[\\fIOPTIONS\\fR] [\\fIFILES\\fR]\n";
  page += ".br\n.B levelhawk\n.I COMMAND\n\\fB\\-\\-help\\fR\n";
  page += ".SH DESCRIPTION\n" + RoffParagraphs(app.get_description());
  page += ".PP\nThe commands:\n";
  // The empty filter asks for every subcommand; get_subcommands() without an argument gives only
  // those found while parsing a command line.
  for (const CLI::App* command : app.get_subcommands({})) {
    page += ".TP\n.B " + command->get_name() + "\n" + Roff(command->get_description()) + "\n";
  }
  page += ".SH OPTIONS\n";
  for (const CLI::Option* option : Options(app)) {
    page += ".TP\n.B " + Roff(ShownNames(*option)) + "\n" + Roff(option->get_description()) + "\n";
  }
  page += ".SH COMMANDS\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    page += ".SS \"levelhawk " + command->get_name() + "\"\n";
    page += "\\&" + Roff(command->get_description()) + "\n";
    for (const CLI::Option* option : Options(*command)) {
      page += ".TP\n";
      if (IsPositional(*option)) {
        page += ".I " + option->get_name(true, false) + "\n";
      } else {
        const std::string value = OptionValueText(*option);
        // A value text that starts with '[' is joined to the name, as in "--stats[=...]"; others,
        // such as NAME, follow after a space.
        page += "\\fB" + Roff(ShownNames(*option)) + "\\fR" +
                (value.empty()
                     ? ""
                     : (value[0] == '[' ? "" : " ") + std::string("\\fI") + Roff(value) + "\\fR") +
                "\n";
      }
      page += "\\&" + Roff(option->get_description()) + "\n";
    }
    // The footer ends with the exit statuses, which have a section of their own.
    std::string footer = command->get_footer();
    // The erasure runs to the footer's end, so a text added after the exit statuses would be lost
    // from the page.
    const size_t exit_text = footer.find(kExitStatusText);
    if (exit_text != std::string::npos) footer.erase(exit_text);
    page += RoffParagraphs(footer);
  }
  page += ".SH \"EXIT STATUS\"\n" + RoffParagraphs(kExitStatusText);
  page += ".SH \"SEE ALSO\"\n.BR sox (1),\n.BR ffmpeg (1)\n";
  return page;
}

// --- bash ---

namespace {

// Both compgen -W and zsh's "(a b)" split the list at spaces, so a word must not contain one.
std::string ShellWords(const std::vector<std::string>& words) {
  return Join(words, " ");
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  std::vector<std::string> top;
  for (const CLI::Option* option : Options(app)) {
    for (const std::string& name : Names(*option)) top.push_back(name);
  }
  // The script offers commands and global options for the first word. After that the previous word
  // decides, if it is an option that takes a value; otherwise a current word starting with '-'
  // gets option names, and others get paths.
  std::string script =
      "# bash completion for levelhawk, generated from its option definitions.\n"
      "_levelhawk() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W \"" +
      ShellWords(commands) + " " + ShellWords(top) +
      "\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  case ${COMP_WORDS[1]} in\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    std::vector<std::string> names, files, free;
    std::string lists;
    bool folder = false;
    for (const CLI::Option* option : Options(*command)) {
      if (IsPositional(*option)) {
        // One positional named DIR is enough to make the command complete directories instead of
        // files.
        folder = folder || option->get_name(true, false) == "DIR";
        continue;
      }
      const std::vector<std::string> option_names = Names(*option);
      for (const std::string& name : option_names) {
        names.push_back(name);
      }
      // A flag gets no branch on $prev, since the word after it starts afresh.
      if (!TakesValue(*option)) continue;
      const std::vector<std::string> values = OfferedValues(*option);
      if (!values.empty()) {
        lists += "        " + Join(option_names, "|") + ")\n          COMPREPLY=($(compgen -W \"" +
                 ShellWords(values) + "\" -- \"$cur\"))\n          return ;;\n";
      } else if (TakesFile(*option)) {
        files.insert(files.end(), option_names.begin(), option_names.end());
      } else {
        free.insert(free.end(), option_names.begin(), option_names.end());
      }
    }
    script += "    " + command->get_name() + ")\n      case $prev in\n" + lists;
    // An empty list must not be written: a branch with no pattern before its ')' is a syntax error
    // in bash.
    if (!files.empty()) {
      script += "        " + Join(files, "|") +
                ")\n          COMPREPLY=($(compgen -f -- \"$cur\"))\n          return ;;\n";
    }
    if (!free.empty()) {
      // A number or a time: nothing to offer.
      script += "        " + Join(free, "|") + ")\n          COMPREPLY=()\n          return ;;\n";
    }
    script += "      esac\n";
    script += "      if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W \"" +
              ShellWords(names) + "\" -- \"$cur\"))\n      else\n        COMPREPLY=($(compgen " +
              (folder ? "-d" : "-f") + " -- \"$cur\"))\n      fi\n      ;;\n";
  }
  // With "-o filenames" readline treats matches as paths and adds a slash to directories; with "-o
  // bashdefault" bash tries its own completions when COMPREPLY stays empty.
  script +=
      "  esac\n"
      "}\n"
      "complete -o filenames -o bashdefault -F _levelhawk levelhawk\n";
  return script;
}

// --- zsh ---

namespace {

// An option's description for zsh: its first clause, without the
// characters _arguments gives a meaning.
std::string ZshDescription(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // A colon separates the fields of a zsh entry, so the text must end before it: "the outputs'
    // sample format: float" becomes "the outputs sample format", its quote dropped below because
    // the entries stand in single quotes.
    if (c == ':' || c == ';' || c == '(' || c == '\n') break;
    if (c == '[' || c == ']' || c == '\'' || c == '\\' || c == '`' || c == '$' || c == '"') {
      continue;
    }
    shown += c;
  }
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  // 67 characters and the three dots make 70 again.
  if (shown.size() > 70) shown = shown.substr(0, 67) + "...";
  return shown;
}

}  // namespace

std::string ZshCompletion(const CLI::App& app) {
  std::string script =
      "#compdef levelhawk\n"
      "# zsh completion for levelhawk, generated from its option definitions.\n"
      "_levelhawk() {\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    script +=
        "    '" + command->get_name() + ":" + ZshDescription(command->get_description()) + "'\n";
  }
  // Word 2 is the command. Past it, shifting `words` and lowering CURRENT together makes the
  // command word 1, where _arguments expects it.
  script +=
      "  )\n"
      "  if (( CURRENT == 2 )); then\n"
      "    _describe -t commands 'levelhawk command' commands\n"
      "    return\n"
      "  fi\n"
      "  local command=$words[2]\n"
      "  shift words\n"
      "  (( CURRENT-- ))\n"
      "  case $command in\n";
  for (const CLI::App* command : app.get_subcommands({})) {
    script += "    " + command->get_name() + ")\n      _arguments -s \\\n";
    for (const CLI::Option* option : Options(*command)) {
      const std::string description = ZshDescription(option->get_description());
      if (IsPositional(*option)) {
        const std::string name = option->get_name(true, false);
        const char* action = name == "DIR" ? "_directories" : "_files";
        script += "        '*:" + name + ":" + action + "' \\\n";
        continue;
      }
      // A leading '*' lets zsh offer the option again after its first use, as run's --pin needs.
      const bool repeated = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
      const std::vector<std::string> values = OfferedValues(*option);
      // A list wins over files; a single space tells _arguments that a value is due but has no
      // matches.
      const std::string action = !values.empty()      ? "(" + ShellWords(values) + ")"
                                 : TakesFile(*option) ? "_files"
                                                      : " ";
      for (const std::string& name : Names(*option)) {
        std::string entry = (repeated ? "*" : "") + name;
        if (TakesOptionalValue(*option)) {
          // "=-" wants the value in the same word, after '=', and "::" makes it optional, so both
          // "--stats" and "--stats=json" complete.
          entry += "=-[" + description + "]::value:" + action;
        } else if (TakesValue(*option)) {
          // The type name is cut like a description, because its colon would start another field:
          // "TIME:NAME=VALUE" is shown as "TIME".
          entry +=
              "[" + description + "]:" + ZshDescription(option->get_type_name()) + ":" + action;
        } else {
          entry += "[" + description + "]";
        }
        script += "        '" + entry + "' \\\n";
      }
    }
    // The last entry ends in a backslash too, so this ";;" joins its line and closes the
    // _arguments call with the branch.
    script += "      ;;\n";
  }
  // When zsh autoloads the file, its first run only defines the inner function; this call makes
  // that first completion work.
  script +=
      "  esac\n"
      "}\n"
      "_levelhawk \"$@\"\n";
  return script;
}

}  // namespace levelhawk_tool
