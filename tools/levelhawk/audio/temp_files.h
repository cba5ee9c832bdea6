// Temporary files that never outlive the run: every one is registered before
// it is created, and SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1,
// SIGUSR2, SIGALRM and SIGVTALRM remove all registered files before the
// process exits with 128 + the signal number; all but the first four also
// leave one "error: ..." line saying why. A signal ignored at start (nohup,
// a background job) stays ignored.
// Their names start with ".levelhawk-tmp-", so that the one a SIGKILL leaves
// behind is plain to see.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace levelhawk_tool {

constexpr const char* kTemporaryPrefix = ".levelhawk-tmp-";

// Installs the handlers; call once, before any temporary file is made and
// before any worker thread starts. An exit handler too: an exit() before
// main has returned (a module library's, in the middle of a run) removes
// the files as a signal does, and ends with status 6 and one line.
void InstallInterruptHandlers();

// Held by main: its destruction, as main returns, marks the run's own end.
class RunEnd {
 public:
  RunEnd() = default;
  ~RunEnd();
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;
};

// The one line Ctrl-C (SIGINT) leaves on stderr, after ending an open
// progress line: what was kept ("interrupted: clean.wav not written;
// nothing changed\n"). Set before the run's threads start; empty: none.
void SetInterruptLine(const std::string& line);

// A new file `folder`/.levelhawk-tmp-XXXXXXXX-`name`, created exclusively
// with mode 0600 and registered for removal on a signal. Safe from any
// thread. `name` is shortened (NameWithin) where the whole would be longer
// than the folder's file system takes.
struct TemporaryFile {
  int fd = -1;
  std::string path;
  int slot = -1;  // in the removal table; -1 when the table was full
};
// Throws ToolError(kOutputFailed) naming `shown_path`.
TemporaryFile CreateTemporaryFile(const std::string& folder, const std::string& name,
                                  const std::string& shown_path);
// The first `bytes` bytes of `name`, or fewer, so as not to split a UTF-8
// character.
std::string NameWithin(const std::string& name, size_t bytes);
// Forgets the file's slot once it was removed or renamed.
void ForgetTemporaryFile(int slot);

// A commit of several outputs: while armed, a signal takes back each
// published output (final path, backup) before removing the temporaries,
// renaming its backup over it, or removing it when the backup is empty (no
// previous file). One commit at a time; at most 8 outputs.
void ArmUndo(const std::vector<std::pair<std::string, std::string>>& published);
void DisarmUndo();

// A file with no name, under $TMPDIR (or /tmp), for the whole input of a
// command that needs it twice or needs its length first: created and
// unlinked at once, so that nothing is left behind, not even by SIGKILL.
class SpoolFile {
 public:
  // Throws ToolError(kOutputFailed).
  SpoolFile();
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  int Descriptor() const { return m_fd; }
  // Appends `bytes` bytes. Throws ToolError(kOutputFailed).
  void Write(const void* data, size_t bytes);
  size_t Size() const { return m_size; }

 private:
  int m_fd = -1;
  size_t m_size = 0;
};

}  // namespace levelhawk_tool
