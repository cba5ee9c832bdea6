/*
 * Sets up the CLI11 app with its commands and footers, and keeps a process-wide table of the
 * values options offer for completion. OfferValues fills the table and OfferedValues reads it,
 * both under one mutex.
 */
#include "cli/command_app.h"

#include <map>
#include <mutex>

#include "cli/help_formatter.h"

namespace levelhawk_tool {
namespace {

std::mutex& OfferedMutex() {
  static std::mutex mutex;
  return mutex;
}

// The option's address serves only as a key and is not followed here. Hold OfferedMutex for as
// long as the map or an iterator into it is in use.
std::map<const CLI::Option*, std::vector<std::string>>& Offered() {
  static std::map<const CLI::Option*, std::vector<std::string>> offered;
  return offered;
}

}  // namespace

CommandLineApp::CommandLineApp()
    : app("levelhawk: the Levelhawk2 envelope follower and noise gate on audio files, through "
          "the module's own binary interface.",
          "levelhawk") {
  // Set before the commands are added, because CLI11 hands the formatter on to a subcommand when
  // it is created.
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("-V,--version", std::string("levelhawk ") + LEVELHAWK_VERSION);
  app.require_subcommand(1);
  app.footer(std::string(kExitStatusText) +
             " Run 'levelhawk COMMAND --help' for a command's options, 'man levelhawk' for all "
             "of them.");
  commands = AddSubcommands(&app);
  // The empty filter lists every command; without an argument CLI11 would list only the parsed
  // ones.
  for (CLI::App* command : app.get_subcommands({})) {
    const std::string own = command->get_footer();
    command->footer(own.empty() ? kExitStatusText : own + "\n\n" + kExitStatusText);
  }
}

std::vector<std::string> OfferedValues(const CLI::Option& option) {
  std::lock_guard<std::mutex> lock(OfferedMutex());
  const auto found = Offered().find(&option);
  return found == Offered().end() ? std::vector<std::string>{} : found->second;
}

void OfferValues(CLI::Option* option, std::vector<std::string> values) {
  std::lock_guard<std::mutex> lock(OfferedMutex());
  Offered()[option] = std::move(values);
}

bool TakesFile(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  if (type.find("FILE") != std::string::npos || type == "PATH" || type == "DIR") return true;
  // The positionals: IN, OUT, FILES, DIR.
  return option.get_lnames().empty() && option.get_snames().empty();
}

}  // namespace levelhawk_tool
