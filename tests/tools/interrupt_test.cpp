// Interrupts: SIGINT, SIGTERM and SIGHUP at any moment of a run, and SIGPIPE
// from a reader that goes away, leave no temporary file (spools included),
// never touch the previous output, and end with 128 + the signal number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// A started levelhawk, with TMPDIR set and stdin (and stdout) as given.
pid_t StartTool(const std::vector<std::string>& arguments, const std::string& tmpdir,
                const std::string& stdin_path, int stdout_fd) {
  std::vector<std::string> text{LEVELHAWK_TOOL_PATH};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    const int in_fd = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(in_fd, STDIN_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    // Nothing else of the test's: a pipe's read end kept open here would
    // keep the pipe from breaking.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

bool HasTemporaryFiles(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder)) {
    if (name.find(".levelhawk-tmp-") != std::string::npos) return true;
  }
  return false;
}

class InterruptTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    Channels input(2);
    for (uint32_t n = 0; n < 48000 * 20; ++n) {
      input[0].push_back(static_cast<float>((n % 30000 < 15000 ? 0.5 : 0.001) * Noise(3, n)));
      input[1].push_back(static_cast<float>((n % 41000 < 9000 ? 0.5 : 0.001) * Noise(4, n)));
    }
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, input);
    WriteBytes(Path("in2.wav"), ReadBytes(Path("in.wav")));
    mkdir(Path("tmp").c_str(), 0755);
    mkdir(Path("out").c_str(), 0755);
  }
};

TEST_F(InterruptTest, SignalsAtRandomMomentsLeaveNothingBehind) {
  struct Command {
    std::vector<std::string> arguments;
    std::string stdin_path;
    std::vector<std::string> outputs;  // each holds "older" before the run
  };
  const std::vector<Command> commands = {
      {{"denoise", Path("in.wav"), Path("out.wav")}, "", {Path("out.wav")}},
      {{"envelope", Path("in.wav"), Path("env.flac"), "--format", "pcm24", "--preroll",
        Path("pre.wav")},
       "",
       {Path("env.flac"), Path("pre.wav")}},
      {{"plot", "--size", "640x400", "-", Path("plot.png")}, Path("in.wav"), {Path("plot.png")}},
      {{"denoise", "-j", "3", Path("in.wav"), Path("in2.wav"), "-o", Path("out")},
       "",
       {Path("out/in.wav"), Path("out/in2.wav")}},
  };
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  std::mt19937 random(20261218);
  // How long a whole run takes here, so that the signals fall all over it.
  std::vector<double> durations;
  for (const Command& command : commands) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = StartTool(command.arguments, Path("tmp"), command.stdin_path, -1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << CommandText(command.arguments);
    durations.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  int interrupted = 0;
  for (int attempt = 0; attempt < 48; ++attempt) {
    const size_t which = static_cast<size_t>(attempt) % commands.size();
    const Command& command = commands[which];
    for (const std::string& output : command.outputs) WriteBytes(output, "older");
    const int signal_number = kSignals[random() % 3];
    const double delay =
        std::uniform_real_distribution<double>(0.0, durations[which] * 1.1)(random);
    const pid_t child = StartTool(command.arguments, Path("tmp"), command.stdin_path, -1);
    std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    const std::string what = CommandText(command.arguments) + " signal " +
                             std::to_string(signal_number) + " after " + std::to_string(delay) +
                             " s";
    // Before the handlers are in place the signal's default action ends the
    // process; then nothing has been created yet.
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool handled = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number;
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
    EXPECT_TRUE(finished || handled || killed) << what << ": status " << status;
    interrupted += handled;
    EXPECT_FALSE(HasTemporaryFiles(folder)) << what;
    EXPECT_FALSE(HasTemporaryFiles(Path("out"))) << what;
    EXPECT_TRUE(FolderEntries(Path("tmp")).empty()) << what;
    for (const std::string& output : command.outputs) {
      const std::string bytes = ReadBytes(output);
      // Whole or untouched: never a part of a file.
      if (bytes != "older") {
        EXPECT_TRUE(finished || handled) << what;
        EXPECT_GT(bytes.size(), 1000u) << what << ": " << output;
      }
    }
  }
  // Many signals fall inside the runs, not only before or after them (the
  // runs' length varies with the machine's load).
  EXPECT_GE(interrupted, 8);
}

TEST_F(InterruptTest, AReaderThatGoesAwayEndsTheRunWithSigpipesStatus) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe(pipe_fds));
  const pid_t child = StartTool({"denoise", Path("in.wav"), "-"}, Path("tmp"), "", pipe_fds[1]);
  close(pipe_fds[1]);
  char some[4096];
  ASSERT_GT(read(pipe_fds[0], some, sizeof some), 0);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(128 + SIGPIPE, WEXITSTATUS(status));
  EXPECT_FALSE(HasTemporaryFiles(folder));
}

}  // namespace
}  // namespace levelhawk_tool_tests
