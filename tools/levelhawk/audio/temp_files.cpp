#include "audio/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/console.h"
#include "base/descriptors.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// A fixed table, so that the handler reads it without locks or allocation.
// A slot is free (0), being filled (1) or holds a path to remove (2).
constexpr int kSlots = 1024;
constexpr size_t kPathBytes = 4096;
struct Slot {
  std::atomic<int> state{0};
  char path[kPathBytes];
};
Slot g_slots[kSlots];

// An output published by a commit of several, and how to take it back
// while the commit is armed: its backup renamed over it, or, with no
// backup (no previous file), the new file removed.
struct UndoRecord {
  char final_path[kPathBytes];
  char backup[kPathBytes];  // empty: there was no previous file
};
constexpr int kUndoRecords = 8;
UndoRecord g_undo[kUndoRecords];
std::atomic<int> g_undo_count{0};
std::atomic<bool> g_undo_armed{false};

// Written before any worker starts, read by the handler only.
char g_interrupt_line[2 * kPathBytes];
std::atomic<size_t> g_interrupt_length{0};

// The one line a signal that is no plain interrupt leaves on stderr;
// nullptr for those that are (the user or the reader chose to stop).
const char* SignalLine(int signal_number) {
  switch (signal_number) {
    case SIGXFSZ:
      return "error: the file size limit (ulimit -f) was reached (SIGXFSZ); the unfinished "
             "outputs were removed\n";
    case SIGUSR1:
      return "error: stopped by SIGUSR1; the unfinished outputs were removed\n";
    case SIGUSR2:
      return "error: stopped by SIGUSR2; the unfinished outputs were removed\n";
    case SIGALRM:
      return "error: stopped by SIGALRM (a time limit); the unfinished outputs were removed\n";
    case SIGVTALRM:
      return "error: stopped by SIGVTALRM (a CPU time limit); the unfinished outputs were "
             "removed\n";
    default:
      return nullptr;
  }
}

void RemoveAll() {
  if (g_undo_armed.load(std::memory_order_acquire)) {
    const int count = g_undo_count.load(std::memory_order_acquire);
    for (int i = 0; i < count && i < kUndoRecords; ++i) {
      if (g_undo[i].backup[0] != '\0') {
        rename(g_undo[i].backup, g_undo[i].final_path);
      } else {
        unlink(g_undo[i].final_path);
      }
    }
  }
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == 2) unlink(slot.path);
  }
}

void RemoveAndExit(int signal_number) {
  RemoveAll();
  const size_t interrupt_length = g_interrupt_length.load(std::memory_order_acquire);
  if (signal_number == SIGINT && interrupt_length > 0) {
    if (ProgressLineOpen()) (void)!write(STDERR_FILENO, "\n", 1);
    (void)!write(STDERR_FILENO, g_interrupt_line, interrupt_length);
  }
  if (const char* line = SignalLine(signal_number)) {
    if (ProgressLineOpen()) (void)!write(STDERR_FILENO, "\n", 1);
    (void)!write(STDERR_FILENO, line, std::strlen(line));
  }
  _exit(128 + signal_number);
}

// Set as main returns: an exit before that is not the tool's own.
std::atomic<bool> g_run_ended{false};

void RemoveAtExit() {
  RemoveAll();
  if (g_run_ended.load(std::memory_order_acquire)) return;
  // The tool itself never calls exit(): a module library did.
  static const char kLine[] =
      "error: the module library ended the process in the middle of the run; the unfinished "
      "outputs were removed\n";
  if (ProgressLineOpen()) (void)!write(STDERR_FILENO, "\n", 1);
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(static_cast<int>(ExitStatus::kModuleFailed));
}

int Register(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      g_slots[i].state.store(2, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

constexpr size_t kTagLength = 8;

std::string RandomTag() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 generator(std::random_device{}() ^
                                         (static_cast<uint64_t>(getpid()) << 20) ^ counter++);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string tag;
  for (size_t i = 0; i < kTagLength; ++i)
    tag.push_back(kLetters[generator() % (sizeof kLetters - 1)]);
  return tag;
}

// The bytes a name may have in `folder` after the prefix, the tag and the
// dash.
size_t TemporaryNameRoom(const std::string& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t limit = longest > 0 ? static_cast<size_t>(longest) : 255;
  const size_t taken = std::strlen(kTemporaryPrefix) + kTagLength + 1;
  return limit > taken ? limit - taken : 0;
}

}  // namespace

std::string NameWithin(const std::string& name, size_t bytes) {
  if (name.size() <= bytes) return name;
  // Never between the bytes of one UTF-8 character: file systems that take
  // only UTF-8 names would refuse the name.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveAndExit;
  sigfillset(&action.sa_mask);  // one handler at a time; it never returns
  for (int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM}) {
    // A signal ignored at start stays ignored, as nohup and a shell's
    // background jobs expect: the run then goes on to its end.
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
  std::atexit(RemoveAtExit);
}

RunEnd::~RunEnd() {
  g_run_ended.store(true, std::memory_order_release);
}

void SetInterruptLine(const std::string& line) {
  g_interrupt_length.store(0, std::memory_order_release);
  const size_t length = std::min(line.size(), sizeof g_interrupt_line);
  std::memcpy(g_interrupt_line, line.data(), length);
  g_interrupt_length.store(length, std::memory_order_release);
}

void ArmUndo(const std::vector<std::pair<std::string, std::string>>& published) {
  int count = 0;
  for (const auto& [final_path, backup] : published) {
    if (count == kUndoRecords || final_path.size() >= kPathBytes || backup.size() >= kPathBytes) {
      break;
    }
    std::memcpy(g_undo[count].final_path, final_path.c_str(), final_path.size() + 1);
    std::memcpy(g_undo[count].backup, backup.c_str(), backup.size() + 1);
    ++count;
  }
  g_undo_count.store(count, std::memory_order_release);
  g_undo_armed.store(true, std::memory_order_release);
}

void DisarmUndo() {
  g_undo_armed.store(false, std::memory_order_release);
  g_undo_count.store(0, std::memory_order_release);
}

TemporaryFile CreateTemporaryFile(const std::string& folder, const std::string& name,
                                  const std::string& shown_path) {
  const std::string kept = NameWithin(name, TemporaryNameRoom(folder));
  for (int attempt = 0; attempt < 100; ++attempt) {
    TemporaryFile file;
    file.path = folder + "/" + kTemporaryPrefix + RandomTag() + "-" + kept;
    // Registered first: a signal at any later moment finds it.
    file.slot = Register(file.path);
    file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file.fd >= 0) return file;
    const int error = errno;
    ForgetTemporaryFile(file.slot);
    if (error != EEXIST) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot write '" + shown_path + "': " + std::strerror(error));
    }
  }
  throw ToolError(ExitStatus::kOutputFailed,
                  "cannot write '" + shown_path + "': no free temporary name");
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(0, std::memory_order_release);
}

SpoolFile::SpoolFile() {
  const char* folder = std::getenv("TMPDIR");
  const std::string where = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  TemporaryFile file = CreateTemporaryFile(where, "spool", "a spool file in " + where);
  unlink(file.path.c_str());
  ForgetTemporaryFile(file.slot);
  m_fd = file.fd;
}

SpoolFile::~SpoolFile() {
  if (m_fd >= 0) close(m_fd);
}

void SpoolFile::Write(const void* data, size_t bytes) {
  int error = 0;
  const size_t wrote = WriteFully(m_fd, data, bytes, &error);
  m_size += wrote;
  if (wrote < bytes) {
    throw ToolError(ExitStatus::kOutputFailed,
                    std::string("cannot write the spool file: ") +
                        (error != 0 ? std::strerror(error) : "no space"));
  }
}

}  // namespace levelhawk_tool
