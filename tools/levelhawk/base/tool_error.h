// How a run of the tool ends: one exit status per class of failure, the
// error that carries it, with its one-line message, up to main, and the one
// classifier of whatever was thrown into a status and a message.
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

// A failure as it is reported: "error: " + message on stderr, and status.
struct Failure {
  ExitStatus status = ExitStatus::kInternal;
  std::string message;
};

// The failure of the exception being handled; call it only inside a catch
// block. A ToolError keeps its status and message; a pin table the tool
// cannot read (levelhawk_host::PinTableError) is kModuleFailed with its
// message; std::bad_alloc is kInternal "out of memory"; any other
// exception is kInternal, with its what() when it has one.
Failure CurrentFailure();

}  // namespace levelhawk_tool
