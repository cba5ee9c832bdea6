// How a run of the tool ends: one exit status per class of failure, and the
// error that carries it, with its one-line message, up to main.
#pragma once

#include <stdexcept>
#include <string>

namespace levelhawk_tool {

enum class ExitStatus : int {
  kSuccess = 0,
  kUsage = 2,             // a usage error or a bad option value
  kInputMissing = 3,      // an input that is missing or unreadable
  kInputUnsupported = 4,  // an input the tool cannot use
  kOutputFailed = 5,      // an output that cannot be written
  kModuleFailed = 6,      // the module library cannot be loaded or misbehaves
  kInternal = 7,          // out of memory, or a fault of the tool itself
};

class ToolError : public std::runtime_error {
 public:
  ToolError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), m_status(status) {}
  ExitStatus Status() const { return m_status; }

 private:
  ExitStatus m_status;
};

}  // namespace levelhawk_tool
