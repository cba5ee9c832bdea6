// On a terminal: the progress line is ended before anything else prints, so
// that the summary's first line starts a line of its own; the bar shows a
// rate; --threshold auto's measuring pass has a line of its own; a warning
// found while the bar is drawn starts a line of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// levelhawk with stderr on a new terminal; what the terminal received.
std::string RunOnATerminal(const std::vector<std::string>& arguments, int* exit_status) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(0, grantpt(master));
  EXPECT_EQ(0, unlockpt(master));
  const std::string slave_name = ptsname(master);
  std::vector<std::string> text{LEVELHAWK_TOOL_PATH};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string received;
  char some[4096];
  while (true) {
    const ssize_t got = read(master, some, sizeof some);
    if (got <= 0) break;  // EIO once the child's side is closed
    received.append(some, static_cast<size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(master);
  return received;
}

class ProgressLineTest : public ToolTest {};

TEST_F(ProgressLineTest, TheSummaryStartsOnALineOfItsOwn) {
  // Long enough for a bar: 30 s of stereo float at 48 kHz.
  Channels input(2);
  for (uint32_t n = 0; n < 48000 * 30; ++n) {
    const double gate = n % 30000 < 15000 ? 0.5 : 0.001;
    input[0].push_back(static_cast<float>(gate * Noise(5, n)));
    input[1].push_back(static_cast<float>(gate * Noise(6, n)));
  }
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, input);
  int status = -1;
  const std::string shown = RunOnATerminal({"denoise", Path("in.wav"), Path("out.wav")}, &status);
  EXPECT_EQ(0, status) << shown;
  // The terminal turns "\n" into "\r\n".
  const size_t floor = shown.find("noise floor   ");  // the summary's first line
  ASSERT_NE(std::string::npos, floor) << shown;
  EXPECT_EQ("\r\n", shown.substr(floor - 2, 2)) << shown;
  EXPECT_NE(std::string::npos, shown.find("levelhawk measuring the noise floor [")) << shown;
  const size_t done = shown.rfind("100%", floor);
  ASSERT_NE(std::string::npos, done) << shown;
  EXPECT_LT(done, floor);
  // The rate joins the line once a tenth of a second has passed, which a
  // fast machine's run need not reach: its text is in the line's own table.
}

TEST_F(ProgressLineTest, AWarningFoundWhileTheBarIsDrawnStartsALineOfItsOwn) {
  // A download cut short: the reader finds the early end while the measuring
  // pass's bar is on the terminal: two minutes, so that the read-ahead meets
  // the cut only after the first chunks.
  Channels input(1);
  for (uint32_t n = 0; n < 44100 * 120; ++n) {
    input[0].push_back(OnPcmGrid((n % 30000 < 15000 ? 0.5 : 0.001) * Noise(5, n), 16));
  }
  WriteAudio(Path("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, input);
  const std::string whole = ReadBytes(Path("whole.wav"));
  WriteBytes(Path("cut.wav"), whole.substr(0, whole.size() * 3 / 5));
  int status = -1;
  const std::string shown = RunOnATerminal({"denoise", Path("cut.wav"), Path("out.wav")}, &status);
  EXPECT_EQ(0, status) << shown;
  const size_t warning = shown.find("warning: input '");
  ASSERT_NE(std::string::npos, warning) << shown;
  ASSERT_NE(std::string::npos, shown.find("ends early", warning)) << shown;
  EXPECT_TRUE(warning == 0 || shown[warning - 1] == '\n') << shown;
}

}  // namespace
}  // namespace levelhawk_tool_tests
