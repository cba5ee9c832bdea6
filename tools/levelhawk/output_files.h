// Outputs that never appear half-written: each is written to a temporary
// file in its own folder and renamed over its final name once complete.
// Before anything is written, outputs that are the same file as an input or
// as each other are refused.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_tool {

// Refuses, with ToolError(kUsage), an output that is the same file as one of
// `inputs` (same device and inode, so links count) or as another output, and
// with ToolError(kOutputFailed) an output whose folder does not exist or that
// is itself a folder. Inputs that do not exist are left to their readers.
void CheckOutputPaths(const std::vector<std::string>& inputs,
                      const std::vector<std::string>& outputs);

class PendingOutput {
 public:
  // Creates the temporary file beside `final_path`. Throws
  // ToolError(kOutputFailed).
  explicit PendingOutput(std::string final_path);
  // Removes the temporary file unless Commit succeeded.
  ~PendingOutput();

  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  int Descriptor() const { return m_fd; }
  const std::string& FinalPath() const { return m_final_path; }

  // Flushes the file to disk, gives it mode 0666 & ~umask and renames it to
  // its final name. Throws ToolError(kOutputFailed).
  void Commit();

 private:
  std::string m_final_path;
  std::string m_temp_path;
  int m_fd = -1;
  bool m_committed = false;
};

}  // namespace levelhawk_tool
