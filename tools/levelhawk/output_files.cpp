/*
 * Checks output paths and puts finished files in place. CheckOutputPaths reduces paths to
 * FileIdentity values, so two spellings of one file compare equal. A PendingOutput owns a
 * temporary file whose descriptor the caller writes through, and Commit moves the result to its
 * final name. If Commit is not reached, or fails, the destructor removes the temporary file and
 * the final path keeps what it had.
 */
#include "output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tool_error.h"

namespace levelhawk_tool {
namespace {

// Where a path leads: the file itself when it exists, otherwise the folder
// it would be created in and the name it would have there.
struct FileIdentity {
  // For an existing file these are its own numbers; for a new one they are its folder's, and the
  // name then tells apart two new files in that folder.
  dev_t device = 0;
  ino_t inode = 0;
  std::string name_in_folder;  // empty for a file that exists

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && name_in_folder == other.name_in_folder;
  }
};

// "a/b/c" gives "a/b" and a bare name gives "."; "/c" needs its own case because the text before
// its slash is empty.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void CannotWrite(const std::string& path, const std::string& why) {
  throw ToolError(ExitStatus::kOutputFailed, "cannot write '" + path + "': " + why);
}

FileIdentity OutputIdentity(const std::string& path) {
  struct stat status;
  // The empty test must come first, as back() on an empty string is undefined.
  if (path.empty() || path.back() == '/') CannotWrite(path, "not a file name");
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) CannotWrite(path, "it is a folder");
    return FileIdentity{status.st_dev, status.st_ino, ""};
  }
  // Only ENOENT means there is nothing there yet. A missing folder gives ENOENT too, and the
  // second stat below reports it.
  if (errno != ENOENT) CannotWrite(path, std::strerror(errno));
  const std::string folder = FolderOf(path);
  if (stat(folder.c_str(), &status) != 0) CannotWrite(path, std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) CannotWrite(path, "'" + folder + "' is not a folder");
  return FileIdentity{status.st_dev, status.st_ino, NameOf(path)};
}

mode_t CurrentUmask() {
  // The only way to read the mask is to set it; the tool has one thread.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

void CheckOutputPaths(const std::vector<std::string>& inputs,
                      const std::vector<std::string>& outputs) {
  std::vector<FileIdentity> input_identities;
  for (const std::string& input : inputs) {
    struct stat status;
    if (stat(input.c_str(), &status) == 0) {
      input_identities.push_back(FileIdentity{status.st_dev, status.st_ino, ""});
    }
  }
  std::vector<FileIdentity> output_identities;
  for (const std::string& output : outputs) {
    const FileIdentity identity = OutputIdentity(output);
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
    // Recorded only after the comparisons, otherwise the output would match itself.
    output_identities.push_back(identity);
  }
}

PendingOutput::PendingOutput(std::string final_path) : m_final_path(std::move(final_path)) {
  // The same folder means the same file system, which rename needs to replace the final file in
  // one step. mkostemp writes the chosen name over the X's, hence the writable, terminated copy.
  const std::string folder = FolderOf(m_final_path);
  std::string pattern = folder + "/." + NameOf(m_final_path) + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  m_fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (m_fd < 0) CannotWrite(m_final_path, std::strerror(errno));
  m_temp_path = buffer.data();
}

PendingOutput::~PendingOutput() {
  if (m_fd >= 0) close(m_fd);
  if (!m_committed) unlink(m_temp_path.c_str());
}

void PendingOutput::Commit() {
  // Synced before the rename, so that after a crash the final name does not lead to data that
  // never reached the disk.
  if (fsync(m_fd) != 0) CannotWrite(m_final_path, std::strerror(errno));
  // mkostemp creates the file with mode 0600; with a umask of 022 this makes it 0644.
  if (fchmod(m_fd, 0666 & ~CurrentUmask()) != 0) CannotWrite(m_final_path, std::strerror(errno));
  const int fd = m_fd;
  // Cleared before close, so that the destructor does not close the same number again when close
  // fails.
  m_fd = -1;
  if (close(fd) != 0) CannotWrite(m_final_path, std::strerror(errno));
  if (rename(m_temp_path.c_str(), m_final_path.c_str()) != 0) {
    CannotWrite(m_final_path, std::strerror(errno));
  }
  // Set last: a throw from any step above leaves it false, and the destructor removes the
  // temporary file.
  m_committed = true;
}

}  // namespace levelhawk_tool
