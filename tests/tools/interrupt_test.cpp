// Interrupts: SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGALRM at the start of a
// run and in its midst, SIGXFSZ from a file-size limit, and SIGPIPE from a
// reader that goes away, leave no temporary file (spools included), never
// touch the previous output, and end with 128 + the signal number; those
// that are no plain interrupt say why in one line. A signal ignored at
// start stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// A started levelhawk, with TMPDIR set and stdin (and stdout) as given.
// `stdin_fd`, when not -1, is the child's standard input in place of
// `stdin_path`; `stderr_fd`, when not -1, its standard error in place of
// /dev/null; `file_limit`, when not -1, its RLIMIT_FSIZE in bytes.
pid_t StartTool(const std::vector<std::string>& arguments, const std::string& tmpdir,
                const std::string& stdin_path, int stdout_fd, int stdin_fd = -1, int stderr_fd = -1,
                long file_limit = -1) {
  std::vector<std::string> text{LEVELHAWK_TOOL_PATH};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    signal(SIGPIPE, SIG_DFL);
    const int in_fd = stdin_fd >= 0
                          ? stdin_fd
                          : open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(in_fd, STDIN_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    dup2(stderr_fd >= 0 ? stderr_fd : null_fd, STDERR_FILENO);
    if (file_limit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(file_limit),
                                   static_cast<rlim_t>(file_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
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
    for (uint32_t n = 0; n < 48000 * 10; ++n) {
      input[0].push_back(static_cast<float>((n % 30000 < 15000 ? 0.5 : 0.001) * Noise(3, n)));
      input[1].push_back(static_cast<float>((n % 41000 < 9000 ? 0.5 : 0.001) * Noise(4, n)));
    }
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, input);
    WriteBytes(Path("in2.wav"), ReadBytes(Path("in.wav")));
    mkdir(Path("tmp").c_str(), 0755);
    mkdir(Path("out").c_str(), 0755);
  }
};

// How many of `child`'s descriptors are temporaries of the tool's: output
// files before their rename, spool files after their unlink.
size_t TemporariesHeld(pid_t child) {
  size_t held = 0;
  std::error_code error;
  const std::string folder = "/proc/" + std::to_string(child) + "/fd";
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    char target[4096];
    const ssize_t length = readlink(it->path().c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)).find(".levelhawk-tmp-") !=
                          std::string::npos) {
      ++held;
    }
  }
  return held;
}

// One command fed through pipes: standard input, or FIFOs named as inputs.
struct PipedCommand {
  std::vector<std::string> arguments;
  bool from_stdin;
  std::vector<std::string> fifos;    // inputs that are FIFOs, fed with in.wav
  std::vector<std::string> outputs;  // each holds "older" before the run
  size_t temporaries;                // held at once while it runs
};

// A run of `command` whose input arrives in two halves: the first, then
// the second (or, with `cut_short`, none: its writers stay open).
class PipedRun {
 public:
  PipedRun(const PipedCommand& command, const std::string& input_path, const std::string& tmpdir)
      : m_bytes(ReadBytes(input_path)) {
    for (const std::string& fifo : command.fifos) {
      unlink(fifo.c_str());
      EXPECT_EQ(0, mkfifo(fifo.c_str(), 0600)) << fifo;
    }
    int stdin_fd = -1;
    if (command.from_stdin) {
      int fds[2];
      EXPECT_EQ(0, pipe(fds));
      stdin_fd = fds[0];
      m_writers.push_back(fds[1]);
    }
    child = StartTool(command.arguments, tmpdir, "", -1, stdin_fd);
    if (stdin_fd >= 0) close(stdin_fd);
    for (const std::string& fifo : command.fifos) {
      m_writers.push_back(open(fifo.c_str(), O_WRONLY));  // waits for the tool to open it
      EXPECT_GE(m_writers.back(), 0) << fifo;
    }
  }

  // Writes each writer the first half of the input, all at once.
  void FeedFirstHalf() { Feed(0, m_bytes.size() / 2); }
  void FeedTheRest() {
    Feed(m_bytes.size() / 2, m_bytes.size());
    CloseWriters();
  }
  void CloseWriters() {
    for (int fd : m_writers) close(fd);
    m_writers.clear();
  }
  ~PipedRun() { CloseWriters(); }

  pid_t child = -1;

 private:
  void Feed(size_t from, size_t to) {
    std::vector<std::thread> feeders;
    for (int fd : m_writers) {
      feeders.emplace_back([this, fd, from, to] {
        size_t at = from;
        while (at < to) {
          const ssize_t wrote = write(fd, m_bytes.data() + at, to - at);
          if (wrote <= 0) break;
          at += static_cast<size_t>(wrote);
        }
      });
    }
    for (std::thread& feeder : feeders) feeder.join();
  }

  std::string m_bytes;
  std::vector<int> m_writers;
};

// Every signal, sent while a run holds its temporaries (its spool files and
// half-written outputs), and once at its very start: nothing is left
// behind, the previous outputs stay as they were, and a handled signal ends
// the run with 128 + its number. The input arrives through pipes held half
// fed, so that each signal falls where it is meant to, whatever the load.
TEST_F(InterruptTest, SignalsAtEveryStageOfARunLeaveNothingBehind) {
  signal(SIGPIPE, SIG_IGN);  // a writer whose tool has ended fails, no more
  mkdir(Path("fifo").c_str(), 0755);
  const std::vector<PipedCommand> commands = {
      {{"denoise", "-", Path("out.wav")}, true, {}, {Path("out.wav")}, 1},
      {{"envelope", "-", Path("env.flac"), "--format", "pcm24", "--preroll", Path("pre.wav")},
       true,
       {},
       {Path("env.flac"), Path("pre.wav")},
       2},
      {{"plot", "--size", "640x400", "-", Path("plot.png")}, true, {}, {Path("plot.png")}, 1},
      {{"denoise", "-j", "3", Path("fifo/in.wav"), Path("fifo/in2.wav"), "-o", Path("out")},
       false,
       {Path("fifo/in.wav"), Path("fifo/in2.wav")},
       {Path("out/in.wav"), Path("out/in2.wav")},
       2},
  };
  const auto nothing_left = [&](const std::string& what) {
    EXPECT_FALSE(HasTemporaryFiles(folder)) << what;
    EXPECT_FALSE(HasTemporaryFiles(Path("out"))) << what;
    EXPECT_TRUE(FolderEntries(Path("tmp")).empty()) << what;
  };
  for (const PipedCommand& command : commands) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
      for (const bool at_start : {true, false}) {
        for (const std::string& output : command.outputs) WriteBytes(output, "older");
        PipedRun run(command, Path("in.wav"), Path("tmp"));
        const std::string what = CommandText(command.arguments) + " signal " +
                                 std::to_string(signal_number) +
                                 (at_start ? " at its start" : " while it runs");
        if (!at_start) {
          run.FeedFirstHalf();
          // Its temporaries exist before it has read the first half through.
          while (TemporariesHeld(run.child) < command.temporaries) {
            int status = 0;
            ASSERT_EQ(0, waitpid(run.child, &status, WNOHANG)) << what << ": ended early";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        kill(run.child, signal_number);
        int status = 0;
        ASSERT_EQ(run.child, waitpid(run.child, &status, 0));
        const bool handled = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number;
        // At its start, the handlers may not be in place yet: then the
        // signal's default action ends it, before anything was created.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
        EXPECT_TRUE(handled || (at_start && killed)) << what << ": status " << status;
        nothing_left(what);
        for (const std::string& output : command.outputs) {
          EXPECT_EQ("older", ReadBytes(output)) << what << ": " << output;
        }
      }
    }
    // And a whole run: done, its outputs complete, its spools gone.
    PipedRun run(command, Path("in.wav"), Path("tmp"));
    run.FeedFirstHalf();
    run.FeedTheRest();
    int status = 0;
    ASSERT_EQ(run.child, waitpid(run.child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << CommandText(command.arguments) << ": status " << status;
    nothing_left(CommandText(command.arguments));
    for (const std::string& output : command.outputs) {
      EXPECT_GT(ReadBytes(output).size(), 1000u) << output;
    }
  }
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

// Reads everything `fd` gives until its writers close it, then closes it.
std::string ReadAll(int fd) {
  std::string text;
  char some[4096];
  ssize_t got;
  while ((got = read(fd, some, sizeof some)) > 0) text.append(some, static_cast<size_t>(got));
  close(fd);
  return text;
}

// Under nohup (SIGHUP ignored) or in a shell's background job (SIGINT
// ignored), the signal changes nothing: the run goes on to its end.
TEST_F(InterruptTest, ASignalIgnoredAtStartStaysIgnored) {
  signal(SIGPIPE, SIG_IGN);
  for (const int signal_number : {SIGHUP, SIGINT}) {
    const PipedCommand command{{"denoise", "-", Path("out.wav")}, true, {}, {Path("out.wav")}, 1};
    WriteBytes(Path("out.wav"), "older");
    // Inherited through fork and exec, as nohup hands it on.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal_number, &ignore, &previous);
    PipedRun run(command, Path("in.wav"), Path("tmp"));
    sigaction(signal_number, &previous, nullptr);
    run.FeedFirstHalf();
    while (TemporariesHeld(run.child) < command.temporaries) {
      int status = 0;
      ASSERT_EQ(0, waitpid(run.child, &status, WNOHANG)) << "ended early";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(run.child, signal_number);
    run.FeedTheRest();
    int status = 0;
    ASSERT_EQ(run.child, waitpid(run.child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "signal " << signal_number << ": status " << status;
    EXPECT_GT(ReadBytes(Path("out.wav")).size(), 1000u) << "signal " << signal_number;
    EXPECT_FALSE(HasTemporaryFiles(folder));
  }
}

// SIGINT, SIGUSR1 and SIGALRM in a run's midst, and SIGXFSZ when the output
// passes the file-size limit: the temporaries go, the previous output
// stays, and one line says why, or for Ctrl-C what was kept.
TEST_F(InterruptTest, SignalsThatAreNoInterruptSayWhyInOneLine) {
  signal(SIGPIPE, SIG_IGN);
  const struct {
    int signal_number;
    std::string line;
  } cases[] = {
      // Ctrl-C: the progress line ended, and what was kept.
      {SIGINT, "interrupted: " + Path("out.wav") + " not written; nothing changed\n"},
      {SIGUSR1, "error: stopped by SIGUSR1; the unfinished outputs were removed\n"},
      {SIGALRM, "error: stopped by SIGALRM (a time limit); the unfinished outputs were removed\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(Path("out.wav"), "older");
    int in_fds[2];
    int err_fds[2];
    ASSERT_EQ(0, pipe(in_fds));
    ASSERT_EQ(0, pipe(err_fds));
    const pid_t child =
        StartTool({"denoise", "-", Path("out.wav")}, Path("tmp"), "", -1, in_fds[0], err_fds[1]);
    close(in_fds[0]);
    close(err_fds[1]);
    const std::string bytes = ReadBytes(Path("in.wav"));
    ASSERT_EQ(static_cast<ssize_t>(bytes.size() / 2),
              write(in_fds[1], bytes.data(), bytes.size() / 2));
    while (TemporariesHeld(child) < 1) {
      int status = 0;
      ASSERT_EQ(0, waitpid(child, &status, WNOHANG)) << "ended early";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, c.signal_number);
    const std::string err = ReadAll(err_fds[0]);
    close(in_fds[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signal_number)
        << c.signal_number << ": status " << status;
    EXPECT_EQ(c.line, err);
    EXPECT_EQ("older", ReadBytes(Path("out.wav")));
    EXPECT_FALSE(HasTemporaryFiles(folder));
  }

  // A limit below the output's size: the write that passes it raises SIGXFSZ.
  WriteBytes(Path("out.wav"), "older");
  int err_fds[2];
  ASSERT_EQ(0, pipe(err_fds));
  const pid_t child = StartTool({"denoise", Path("in.wav"), Path("out.wav")}, Path("tmp"), "", -1,
                                -1, err_fds[1], 1 << 20);
  close(err_fds[1]);
  const std::string err = ReadAll(err_fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ) << "status " << status;
  EXPECT_EQ(
      "error: the file size limit (ulimit -f) was reached (SIGXFSZ); the unfinished outputs were "
      "removed\n",
      err);
  EXPECT_EQ("older", ReadBytes(Path("out.wav")));
  EXPECT_FALSE(HasTemporaryFiles(folder));
}

}  // namespace
}  // namespace levelhawk_tool_tests
