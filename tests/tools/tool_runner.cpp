/*
 * Forks a child, points its output at temporary files, waits for it to end and reads the files
 * back into a ToolRun. Because the output goes to files rather than pipes, the parent can simply
 * wait without draining anything meanwhile. One route executes the tool directly; the other sets
 * it in the middle of a bash pipeline and leaves its stdout in the caller's file.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace levelhawk_tool_tests {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string CommandText(const std::vector<std::string>& arguments) {
  std::string text = "levelhawk";
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

ToolRun RunTool(const std::vector<std::string>& arguments, mode_t umask_value,
                const std::string& folder) {
  char out_template[] = "/tmp/levelhawk-test-out-XXXXXX";
  char err_template[] = "/tmp/levelhawk-test-err-XXXXXX";
  const int out_fd = mkstemp(out_template);
  const int err_fd = mkstemp(err_template);
  ToolRun run;
  if (out_fd < 0 || err_fd < 0) return run;

  std::vector<std::string> argv_text{LEVELHAWK_TOOL_PATH};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers borrow the strings in argv_text, which must stay unchanged until execv has run.
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    // Set after the fork, so the test process keeps its own umask and folder.
    umask(umask_value);
    // _exit skips the exit handlers and stdio buffers copied from the parent. The caller sees 126
    // for a failed chdir and 127 for a failed execv as ordinary exit statuses.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  close(out_fd);
  close(err_fd);
  // Opening by path starts at the first byte, wherever the child's writes left the shared offset;
  // this has to precede the unlink.
  run.out = ReadWhole(out_template);
  run.err = ReadWhole(err_template);
  unlink(out_template);
  unlink(err_template);
  return run;
}

ToolRun RunToolWithStreams(const std::vector<std::string>& arguments, const std::string& stdin_path,
                           const std::string& stdout_path) {
  char err_template[] = "/tmp/levelhawk-test-err-XXXXXX";
  const int err_fd = mkstemp(err_template);
  ToolRun run;
  if (err_fd < 0) return run;
  // Real pipes on both sides, through cat, so that nothing can seek.
  std::vector<std::string> argv_text{
      "/bin/bash",
      "-c",
      "set -o pipefail; cat \"$1\" | \"$0\" \"${@:3}\" | cat > \"$2\"",
      LEVELHAWK_TOOL_PATH,
      stdin_path.empty() ? "/dev/null" : stdin_path,
      stdout_path.empty() ? "/dev/null" : stdout_path};
  // After -c, bash numbers the words from $0: the tool, then the two paths as $1 and $2, so these
  // land at $3 onwards, where "${@:3}" picks them up.
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(err_fd, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  close(err_fd);
  run.err = ReadWhole(err_template);
  unlink(err_template);
  return run;
}

}  // namespace levelhawk_tool_tests
