/*
 * Starts child processes and collects their exit status and output, and prepares the environment
 * and folders the tests give them. A run forks, sends the child's stdout and stderr into one pipe,
 * reads that pipe to its end and only then waits for the child.
 */
#include "external_programs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace levelhawk_lv2_test {

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    // Set after the fork, so the test process keeps its own environment.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails; 127 is the shell's status for a command not found, and _exit
    // skips the exit handlers copied from the parent.
    _exit(127);
  }
  // While the parent held this write end open, read would never report the end of the output.
  close(pipe_ends[1]);
  ProgramResult result;
  char chunk[4096];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) != 0;) {
    if (got < 0) break;
    result.output.append(chunk, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  // Waiting before the pipe is drained could hang, with the child blocked on a full pipe.
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool ProgramOnPath(const std::string& name) {
  return RunProgram({"sh", "-c", "command -v " + name}).status == 0;
}

std::vector<std::pair<std::string, std::string>> Lv2HostEnvironment(const std::string& lv2_path) {
  std::vector<std::pair<std::string, std::string>> environment = {
      {"LV2_PATH", lv2_path.empty() ? std::string(LEVELHAWK_LV2_PATH) : lv2_path}};
  const std::string preload = LEVELHAWK_HOST_PRELOAD;
  if (!preload.empty()) {
    environment.push_back({"LD_PRELOAD", preload});
    environment.push_back({"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"});
  }
  return environment;
}

std::string ScratchFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(LEVELHAWK_LV2_SCRATCH) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

}  // namespace levelhawk_lv2_test
