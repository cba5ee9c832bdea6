/*
 * Runs pw-cli and pw-record as child processes and picks answers out of the text pw-cli prints.
 * The pw-cli queries and settings go through one runner that captures stdout under a time limit,
 * and small line scanners then extract ids, states and values. Recording spawns its child
 * directly, because pw-record has to be interrupted after the wanted time instead of running to
 * its own end. Both routes share one wait helper that escalates signals, so a child that ignores
 * the polite one is still reaped.
 */
#include "live/pipewire_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/tool_error.h"

extern char** environ;

namespace levelhawk_tool {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `child`, stopping it once `deadline` has passed: SIGTERM, then
// SIGKILL a second later. Returns its wait status.
int WaitUntil(pid_t child, Clock::time_point deadline, bool* timed_out) {
  // Polls every 10 ms, since waitpid has no timeout of its own. The deadline is used twice: once
  // it passes, SIGTERM goes out and it moves one second on; when that passes too, SIGKILL follows.
  // -1 means that waitpid itself failed, so there is no status to decode.
  int status = 0;
  bool terminated = false;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return -1;
    const auto now = Clock::now();
    if (now >= deadline) {
      if (!terminated) {
        kill(child, SIGTERM);
        terminated = true;
        *timed_out = true;
        deadline = now + std::chrono::seconds(1);
      } else {
        kill(child, SIGKILL);
        // SIGKILL cannot be caught or ignored, so a blocking wait is used here; it reaps the child
        // and leaves no zombie. Only an interrupting signal repeats it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry means the current directory, as in a shell.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// from_chars ignores the locale, so a decimal comma in the user's settings cannot upset it. It
// does not skip leading spaces either, hence the loop. Text after the number is accepted.
bool ParseDouble(const std::string& text, double* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && *begin == ' ') ++begin;
  return std::from_chars(begin, end, *value).ec == std::errc();
}

// The value of a `key = "value"` line of pw-cli's output, or "".
std::string QuotedValue(const std::string& line, const std::string& key) {
  const size_t at = line.find(key + " = \"");
  if (at == std::string::npos) return "";
  // The 4 is the length of the space, equals sign, space and opening quote that follow the key.
  const size_t begin = at + key.size() + 4;
  const size_t end = line.find('"', begin);
  return end == std::string::npos ? "" : line.substr(begin, end - begin);
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, double timeout_s) {
  ProgramResult result;
  int pipe_fds[2];
  // Close-on-exec keeps the child from inheriting the pipe's own descriptors; the copy that dup2
  // makes as its stdout does not carry the flag and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // posix_spawnp wants mutable pointers but does not write through them. They point into argv,
  // which has to stay alive and unchanged until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end before reading: while it is open, the pipe never reports
  // end of file and the loop below would run until the deadline.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return result;
  }
  result.started = true;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(timeout_s * 1000.0));
  // Reads until the child closes its end or the time is up.
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is worked out afresh on each pass, so output that trickles in cannot stretch
    // the total beyond timeout_s.
    if (left.count() <= 0) break;
    pollfd wait_for = {pipe_fds[0], POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.out.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  // The same deadline carries over: a child that closed stdout early may use up the remaining
  // time, while one that ran out of time gets SIGTERM after the first failed check. The read end
  // is already closed, so a child still writing cannot block on a full pipe.
  const int status = WaitUntil(child, deadline, &result.timed_out);
  result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string MissingPipeWirePrograms() {
  if (OnPath("pw-cli") && OnPath("pw-record")) return "";
  return "PipeWire's programs (pw-cli, pw-record) are not installed: install the Debian "
         "packages pipewire and pipewire-bin (and wireplumber, which links the nodes)";
}

bool PipeWireAnswers() {
  const ProgramResult result = RunProgram({"pw-cli", "info", "0"}, 5.0);
  return result.started && result.status == 0 && result.out.find("Core") != std::string::npos;
}

std::optional<int> FindNode(const std::string& name) {
  const ProgramResult result = RunProgram({"pw-cli", "ls", "Node"}, 5.0);
  if (!result.started || result.status != 0) return std::nullopt;
  std::istringstream lines(result.out);
  std::string line;
  // The listing gives a header line with the id and type, then the node's properties. The id is
  // remembered from the header until a node.name line below it matches; -1 means no header has
  // been seen yet. The first match wins when names repeat.
  int id = -1;
  while (std::getline(lines, line)) {
    const size_t at = line.find("id ");
    if (at != std::string::npos && line.find("type PipeWire:Interface:Node") != std::string::npos) {
      id = std::atoi(line.c_str() + at + 3);
    } else if (id >= 0 && QuotedValue(line, "node.name") == name) {
      return id;
    }
  }
  return std::nullopt;
}

std::string NodeState(int node) {
  const ProgramResult result = RunProgram({"pw-cli", "info", std::to_string(node)}, 5.0);
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("state: \"");
    if (at == std::string::npos) continue;
    // The 8 is the length of the searched text, opening quote included, so the result is what lies
    // between the quotes.
    const size_t end = line.find('"', at + 8);
    if (end != std::string::npos) return line.substr(at + 8, end - at - 8);
  }
  return "unknown";
}

std::vector<std::pair<std::string, double>> NodeControls(int node) {
  std::vector<std::pair<std::string, double>> controls;
  const ProgramResult result =
      RunProgram({"pw-cli", "enum-params", std::to_string(node), "Props"}, 5.0);
  std::istringstream lines(result.out);
  std::string line;
  std::string name;
  // The params list alternates String "name" and the value's own line.
  while (std::getline(lines, line)) {
    const size_t string_at = line.find("String \"");
    if (string_at != std::string::npos) {
      const size_t end = line.find('"', string_at + 8);
      name = end == std::string::npos ? "" : line.substr(string_at + 8, end - string_at - 8);
      // Only names with a colon, such as "denoiser:threshold", count as controls. Clearing any
      // other name makes the value line after it be skipped.
      if (name.find(':') == std::string::npos) name.clear();
      continue;
    }
    if (name.empty()) continue;
    for (const char* type : {"Float ", "Double ", "Int "}) {
      const size_t at = line.find(type);
      double value = 0.0;
      if (at != std::string::npos && ParseDouble(line.substr(at + std::strlen(type)), &value)) {
        controls.emplace_back(name, value);
        break;
      }
    }
    // A name is good for one following line only, whether or not a number was found there;
    // otherwise a later number could be paired with the wrong control.
    name.clear();
  }
  return controls;
}

bool SetNodeControl(int node, const std::string& control, double value) {
  char number[32];
  // to_chars writes the shortest text that reads back as the same double, with a point in every
  // locale. Setting "denoiser:threshold" to -40.0 thus sends { params = [ "denoiser:threshold" -40
  // ] }. It is passed as one argument with no shell between, so its quotes and braces need no
  // escaping.
  const auto end = std::to_chars(number, number + sizeof number, value).ptr;
  const std::string pod = "{ params = [ \"" + control + "\" " + std::string(number, end) + " ] }";
  const ProgramResult result =
      RunProgram({"pw-cli", "set-param", std::to_string(node), "Props", pod}, 5.0);
  return result.started && result.status == 0;
}

int GraphRate() {
  const ProgramResult result = RunProgram({"pw-cli", "info", "0"}, 5.0);
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string value = QuotedValue(line, "default.clock.rate");
    // The first line with a non-empty value decides; if pw-cli fails or prints no such line, the
    // loop falls through to 0.
    if (!value.empty()) return std::atoi(value.c_str());
  }
  return 0;
}

void RecordSource(const std::string& source, double seconds, int rate, int channels,
                  const std::string& path) {
  // pw-record records until it is stopped; SIGINT lets it finish the file.
  std::vector<std::string> argv = {"pw-record",
                                   "--target",
                                   source,
                                   "--rate",
                                   std::to_string(rate),
                                   "--channels",
                                   std::to_string(channels),
                                   "--format",
                                   "f32",
                                   path};
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw ToolError(ExitStatus::kInputMissing,
                    "cannot start pw-record: " + std::string(std::strerror(spawned)));
  }
  const auto stop_at =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
  int status = 0;
  bool ended_early = false;
  while (Clock::now() < stop_at) {
    // pw-record is expected to outlast the recording time, so an exit before then is treated as a
    // failure, whatever its status. This call has also reaped the child, which is why no signal
    // may be sent to it afterwards.
    if (waitpid(child, &status, WNOHANG) == child) {
      ended_early = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended_early) {
    kill(child, SIGINT);
    bool timed_out = false;
    // After SIGINT the child has three seconds to finish the file before the helper turns to
    // SIGTERM and SIGKILL.
    status = WaitUntil(child, Clock::now() + std::chrono::seconds(3), &timed_out);
  }
  struct stat info;
  if (ended_early || stat(path.c_str(), &info) != 0 || info.st_size <= 44) {
    throw ToolError(ExitStatus::kInputMissing,
                    "pw-record could not record from the source '" + source +
                        "'; is it a source PipeWire knows (pw-cli ls Node)?");
  }
}

}  // namespace levelhawk_tool
