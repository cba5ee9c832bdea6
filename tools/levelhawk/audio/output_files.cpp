#include "audio/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/temp_files.h"
#include "base/paths.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// Where a path leads: the file itself when it exists, otherwise the folder
// it would be created in and the name it would have there.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name_in_folder;  // empty for a file that exists

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && name_in_folder == other.name_in_folder;
  }
};

[[noreturn]] void CannotWrite(const std::string& path, const std::string& why) {
  throw ToolError(ExitStatus::kOutputFailed, "cannot write '" + path + "': " + why);
}

FileIdentity OutputIdentity(const std::string& path) {
  struct stat status;
  if (path.empty() || path.back() == '/') CannotWrite(path, "not a file name");
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) CannotWrite(path, "it is a folder");
    return FileIdentity{status.st_dev, status.st_ino, ""};
  }
  if (errno != ENOENT) CannotWrite(path, std::strerror(errno));
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &status) != 0) CannotWrite(path, std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) CannotWrite(path, "'" + folder + "' is not a folder");
  return FileIdentity{status.st_dev, status.st_ino, NameOf(path)};
}

// The file a write to `path` replaces: `path` itself, or the end of its
// chain of symbolic links, which need not exist yet.
std::string LinkTarget(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
    std::vector<char> target(static_cast<size_t>(std::max<off_t>(status.st_size, 255)) + 1);
    const ssize_t length = readlink(at.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
      CannotWrite(path, length < 0 ? std::strerror(errno) : "a link that changed as it was read");
    }
    const std::string next(target.data(), static_cast<size_t>(length));
    // A relative target is relative to the link's own folder.
    at = next[0] == '/' ? next : FolderPrefix(at) + next;
  }
  CannotWrite(path, std::strerror(ELOOP));
}

// Read once: setting the mask to read it would race with other threads.
mode_t CurrentUmask() {
  static std::once_flag once;
  static mode_t mask = 022;
  std::call_once(once, [] {
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
          mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
          std::fclose(status);
          return;
        }
      }
      std::fclose(status);
    }
    mask = umask(0);
    umask(mask);
  });
  return mask;
}

}  // namespace

void CheckOutputPaths(const std::vector<std::string>& inputs,
                      const std::vector<std::string>& outputs) {
  CurrentUmask();  // before any worker thread
  std::vector<FileIdentity> input_identities;
  bool standard_input = false;
  for (const std::string& input : inputs) {
    struct stat status;
    if (input == kStandardStream) {
      if (standard_input) {
        throw ToolError(ExitStatus::kUsage,
                        "standard input ('-') is named twice among the inputs (IN and a @- "
                        "setting file); it can be read only once");
      }
      standard_input = true;
      // Standard input redirected from a file is that file.
      if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        input_identities.push_back(FileIdentity{status.st_dev, status.st_ino, ""});
      }
    } else if (stat(input.c_str(), &status) == 0) {
      input_identities.push_back(FileIdentity{status.st_dev, status.st_ino, ""});
    }
  }
  std::vector<FileIdentity> output_identities;
  bool standard_output = false;
  for (const std::string& output : outputs) {
    FileIdentity identity;
    if (output == kStandardStream) {
      if (standard_output) {
        throw ToolError(ExitStatus::kUsage, "two outputs go to standard output ('-')");
      }
      standard_output = true;
      // Standard output on a file that is an input (1<>in.wav) would write
      // over it as it is read.
      struct stat status;
      if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) continue;
      identity = FileIdentity{status.st_dev, status.st_ino, ""};
    } else {
      identity = OutputIdentity(output);
    }
    for (size_t i = 0; i < input_identities.size(); ++i) {
      if (identity == input_identities[i]) {
        throw ToolError(ExitStatus::kUsage, "output '" + output +
                                                "' is the same file as an input; inputs are never "
                                                "overwritten");
      }
    }
    for (const FileIdentity& earlier : output_identities) {
      if (identity == earlier) {
        throw ToolError(ExitStatus::kUsage,
                        "output '" + output + "' is the same file as another output");
      }
    }
    output_identities.push_back(identity);
  }
}

bool IsStandardOutputFile(const std::string& path) {
  struct stat out;
  struct stat status;
  return path != kStandardStream && fstat(STDOUT_FILENO, &out) == 0 &&
         stat(path.c_str(), &status) == 0 && out.st_dev == status.st_dev &&
         out.st_ino == status.st_ino;
}

bool IsStreamOutput(const std::string& path) {
  if (path == kStandardStream) return true;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return false;
  return !S_ISREG(status.st_mode) || IsStandardOutputFile(path);
}

PendingOutput::PendingOutput(std::string final_path) : m_final_path(std::move(final_path)) {
  // Standard output, by name or by a path that leads to its file (such as
  // /dev/stdout redirected to one), is written where the shell opened it:
  // replacing the path would replace the link, and leave the file empty.
  if (m_final_path == kStandardStream || IsStandardOutputFile(m_final_path)) {
    m_fd = STDOUT_FILENO;
    m_stream = true;
    return;
  }
  if (IsStreamOutput(m_final_path)) {
    // A FIFO waits here for its reader, as sox does.
    m_fd = open(m_final_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) CannotWrite(m_final_path, std::strerror(errno));
    m_stream = true;
    return;
  }
  // A symbolic link is written through: its target is replaced, beside it.
  m_target_path = LinkTarget(m_final_path);
  TemporaryFile file =
      CreateTemporaryFile(FolderOf(m_target_path), NameOf(m_target_path), m_final_path);
  m_fd = file.fd;
  m_temp_path = file.path;
  m_slot = file.slot;
}

PendingOutput::~PendingOutput() {
  if (m_stream) {
    if (m_fd > STDERR_FILENO) close(m_fd);
    return;
  }
  if (m_fd >= 0) close(m_fd);
  if (!m_committed) unlink(m_temp_path.c_str());
  ForgetTemporaryFile(m_slot);
}

void PendingOutput::Prepare() {
  if (m_fd < 0) return;
  if (fsync(m_fd) != 0) CannotWrite(m_final_path, std::strerror(errno));
  if (fchmod(m_fd, 0666 & ~CurrentUmask()) != 0) CannotWrite(m_final_path, std::strerror(errno));
  const int fd = m_fd;
  m_fd = -1;
  if (close(fd) != 0) CannotWrite(m_final_path, std::strerror(errno));
}

void PendingOutput::Commit() {
  if (m_stream) {
    m_committed = true;
    return;
  }
  Prepare();
  if (rename(m_temp_path.c_str(), m_target_path.c_str()) != 0) {
    CannotWrite(m_final_path, std::strerror(errno));
  }
  m_committed = true;
  ForgetTemporaryFile(m_slot);
  m_slot = -1;
}

void CommitTogether(const std::vector<PendingOutput*>& outputs) {
  static std::mutex one_at_a_time;  // the signal handler's undo table is one
  std::lock_guard<std::mutex> lock(one_at_a_time);
  std::vector<PendingOutput*> files;
  for (PendingOutput* output : outputs) {
    if (output->m_stream) {
      output->Commit();
    } else {
      output->Prepare();
      files.push_back(output);
    }
  }
  // Each file's previous version, kept under a temporary name: a second
  // link, or, where the file system has no links, the file moved aside
  // (its final name is then missing until the new file takes it).
  struct Backup {
    std::string path;  // empty: there was no previous file
    int slot = -1;
    bool moved = false;
  };
  std::vector<Backup> backups(files.size());
  // Puts back the previous files, from the `published` first outputs on,
  // and removes the backups.
  auto restore = [&](size_t published) {
    for (size_t j = 0; j < backups.size(); ++j) {
      const std::string& final_path = files[j]->m_target_path;
      if (backups[j].path.empty()) {
        if (j < published) unlink(final_path.c_str());
      } else if (j < published || backups[j].moved) {
        rename(backups[j].path.c_str(), final_path.c_str());
      }
    }
  };
  auto drop_backups = [&backups] {
    for (Backup& backup : backups) {
      if (!backup.path.empty()) unlink(backup.path.c_str());
      ForgetTemporaryFile(backup.slot);
    }
  };
  std::vector<std::pair<std::string, std::string>> undo;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& final_path = files[i]->m_target_path;
    const std::string& shown_path = files[i]->m_final_path;
    struct stat status;
    if (lstat(final_path.c_str(), &status) == 0) {
      // The name is taken, and registered, first; then the placeholder
      // makes way for the link.
      TemporaryFile name =
          CreateTemporaryFile(FolderOf(final_path), NameOf(final_path) + ".old", shown_path);
      close(name.fd);
      unlink(name.path.c_str());
      backups[i].slot = name.slot;
      int error = 0;
      if (link(final_path.c_str(), name.path.c_str()) == 0) {
        backups[i].path = name.path;
      } else if ((errno == EPERM || errno == ENOTSUP || errno == EMLINK) &&
                 rename(final_path.c_str(), name.path.c_str()) == 0) {
        backups[i].path = name.path;
        backups[i].moved = true;
      } else {
        error = errno;
      }
      if (error != 0) {
        restore(0);
        drop_backups();
        CannotWrite(shown_path,
                    std::string("cannot keep its previous version: ") + std::strerror(error));
      }
    }
    undo.emplace_back(final_path, backups[i].path);
  }
  // A signal from here on puts back the previous files too.
  ArmUndo(undo);
  for (size_t i = 0; i < files.size(); ++i) {
    if (rename(files[i]->m_temp_path.c_str(), files[i]->m_target_path.c_str()) == 0) continue;
    const int error = errno;
    restore(i);
    DisarmUndo();
    drop_backups();
    CannotWrite(files[i]->m_final_path, std::strerror(error));
  }
  DisarmUndo();
  drop_backups();
  for (PendingOutput* file : files) {
    file->m_committed = true;
    ForgetTemporaryFile(file->m_slot);
    file->m_slot = -1;
  }
}

}  // namespace levelhawk_tool
