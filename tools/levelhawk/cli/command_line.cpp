#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "cli/misuse.h"
#include "cli/subcommands.h"

namespace levelhawk_tool {

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "levelhawk: the Levelhawk2 envelope follower and noise gate on audio files, through the "
      "module's own binary interface.",
      "levelhawk"};
  app.set_version_flag("-V,--version", std::string("levelhawk ") + LEVELHAWK_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done, 2 usage or bad option value, 3 input missing or unreadable, "
      "4 unsupported input, 5 output cannot be written, 6 module library cannot be loaded "
      "or misbehaves, 7 out of memory or an internal fault. Outputs are written whole or not at "
      "all, and never over an input. "
      "Run 'levelhawk COMMAND --help' for a command's options.");

  const std::vector<std::unique_ptr<Subcommand>> commands = AddSubcommands(&app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::fprintf(stderr, "error: %s\n", MisuseMessage(app, error).c_str());
    return static_cast<int>(ExitStatus::kUsage);
  }
  for (const std::unique_ptr<Subcommand>& command : commands) {
    if (command->Parsed()) return command->Run();
  }
  return static_cast<int>(ExitStatus::kSuccess);
}

}  // namespace levelhawk_tool
