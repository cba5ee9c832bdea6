// levelhawk's subcommands, one class each: each adds its subcommand and
// options to the app on construction and runs once they are parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

namespace levelhawk_tool {

// One command of the command line: its subcommand and options, added to
// the app on construction, and what runs once they are parsed. Each lives
// where CLI11 can write into its members until the run ends.
class Subcommand {
 public:
  virtual ~Subcommand() = default;
  bool Parsed() const { return m_app != nullptr && m_app->parsed(); }
  virtual int Run() = 0;

 protected:
  CLI::App* m_app = nullptr;
};

// Every command, added to `app` in the order of its help.
std::vector<std::unique_ptr<Subcommand>> AddSubcommands(CLI::App* app);

}  // namespace levelhawk_tool
