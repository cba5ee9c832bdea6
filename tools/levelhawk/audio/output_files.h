// Where an output goes. A file is written to a temporary file in its own
// folder and renamed over its final name once complete, so that it never
// appears half-written and a failed or interrupted run leaves the previous
// file as it was; a symbolic link is written through, its target replaced
// and the link kept. Standard output ("-" or a path that leads to its file,
// such as /dev/stdout) and outputs that already exist as a FIFO or a device
// are streams, written in place. Before anything is
// written, outputs that are the same file as an input or as each other are
// refused.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_tool {

// The name that means standard input or standard output.
constexpr const char* kStandardStream = "-";

// Refuses, with ToolError(kUsage), an output that is the same file as one of
// `inputs` (same device and inode, so links count; "-" is the file standard
// input or output is redirected from or to) or as another output, standard
// input named twice, and
// with ToolError(kOutputFailed) an output whose folder does not exist or that
// is itself a folder. Inputs that do not exist are left to their readers.
void CheckOutputPaths(const std::vector<std::string>& inputs,
                      const std::vector<std::string>& outputs);

// True for "-", for a path that exists as a FIFO, a device or a socket,
// and for one that leads to the file standard output writes to (the same
// device and inode): outputs written in place, as streams.
bool IsStreamOutput(const std::string& path);
// True for a path (not "-") that leads to standard output's own file.
bool IsStandardOutputFile(const std::string& path);

class PendingOutput {
 public:
  // Creates the temporary file beside `final_path`, or opens the stream.
  // Throws ToolError(kOutputFailed).
  explicit PendingOutput(std::string final_path);
  // Removes the temporary file unless Commit succeeded.
  ~PendingOutput();

  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  int Descriptor() const { return m_fd; }
  // True for standard output, a FIFO or a device: written in place, with no
  // seeking back.
  bool IsStream() const { return m_stream; }

  // Flushes the file to disk, gives it mode 0666 & ~umask and renames it to
  // its final name; for a stream, only closes it. Throws
  // ToolError(kOutputFailed).
  void Commit();

 private:
  friend void CommitTogether(const std::vector<PendingOutput*>& outputs);
  // Flushes, sets the mode and closes the file: all of Commit but the rename.
  void Prepare();

  std::string m_final_path;   // as given, for messages
  std::string m_target_path;  // what is replaced: the final path, or its link's target
  std::string m_temp_path;
  int m_fd = -1;
  int m_slot = -1;
  bool m_stream = false;
  bool m_committed = false;
};

// Commits several outputs as one: all of them take their final names, or,
// when a rename fails (or a signal stops the run in between), none does and
// each final name holds its previous file again, or nothing where there was
// none. Only a crash or SIGKILL between the renames can leave some outputs
// new and the others old. Throws ToolError(kOutputFailed).
void CommitTogether(const std::vector<PendingOutput*>& outputs);

}  // namespace levelhawk_tool
