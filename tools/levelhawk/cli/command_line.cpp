/*
 * Takes argv to an exit status in three steps: the raw words are checked, CLI11 parses them, and
 * the command it chose runs. Misuse found in the first two steps prints one line to stderr and
 * gives kUsage. Exceptions from a command's Run are not caught here and reach the caller.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "cli/argument_checks.h"
#include "cli/command_app.h"
#include "cli/misuse.h"

namespace levelhawk_tool {
namespace {

// The misuse the words show before CLI11 reads them, as its one line; empty
// when there is none.
std::string EarlyMisuse(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  if (argc >= 2) {
    const std::string message = UnknownCommandMessage(argv[1], commands);
    if (!message.empty()) return message + " (see 'levelhawk --help')";
  }
  // The words after the command; the min keeps the range valid when argc is below 2.
  std::vector<std::string> words(argv + std::min(argc, 2), argv + argc);
  const std::string message = LoneUnitMessage(words);
  if (message.empty()) return "";
  const std::string command = argc >= 2 ? argv[1] : "";
  return message + " (see 'levelhawk " + command + " --help')";
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  // Owns the app and the command objects its options write into, so it must live until Run has
  // returned.
  CommandLineApp line;
  CLI::App& app = line.app;
  if (argc <= 1) {
    // A bare levelhawk: the usage with every command, as a usage error.
    std::fputs(app.help().c_str(), stderr);
    return static_cast<int>(ExitStatus::kUsage);
  }
  const std::string early = EarlyMisuse(app, argc, argv);
  if (!early.empty()) {
    std::fprintf(stderr, "error: %s\n", early.c_str());
    return static_cast<int>(ExitStatus::kUsage);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help and --version, with exit code 0; app.exit prints their text.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    std::fprintf(stderr, "error: %s\n", MisuseMessage(app, error, arguments).c_str());
    return static_cast<int>(ExitStatus::kUsage);
  }
  // The app requires exactly one command, so the first that was parsed is the one to run.
  for (const std::unique_ptr<Subcommand>& command : line.commands) {
    if (command->Parsed()) return command->Run();
  }
  return static_cast<int>(ExitStatus::kSuccess);
}

}  // namespace levelhawk_tool
