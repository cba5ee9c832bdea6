// A module that breaks a rule cannot change the tool's arithmetic, leave a
// file behind, or make the tool allocate without end: each misbehaviour of
// the stand-in module against the same run with one that keeps the rules.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// The stand-in reads its misbehaviour from the environment the tool passes on.
class Misbehaviour {
 public:
  // The third argument of setenv lets a new value overwrite one already set, so the name given
  // here is what the next child process inherits.
  explicit Misbehaviour(const std::string& name) {
    setenv("LEVELHAWK_TEST_MISBEHAVIOUR", name.c_str(), 1);
  }
  // Unsetting the variable, instead of restoring an earlier value, means that objects of this
  // class must not be nested: the inner one would clear the outer one's setting.
  ~Misbehaviour() { unsetenv("LEVELHAWK_TEST_MISBEHAVIOUR"); }
  // A copy would unset the variable when destroyed, while the original still relied on it.
  Misbehaviour(const Misbehaviour&) = delete;
  Misbehaviour& operator=(const Misbehaviour&) = delete;
};

// Runs the tool once under the named misbehaviour, with umask 022. The folder goes along so that
// arguments can use bare names such as in.wav, which the tests then look up through Path.
ToolRun RunWith(const std::string& misbehaviour, const std::vector<std::string>& arguments,
                const std::string& folder) {
  // This must be a named local: a temporary would be destroyed at the semicolon and the variable
  // gone before the tool starts.
  Misbehaviour chosen(misbehaviour);
  return RunTool(arguments, 022, folder);
}

bool HoldsTemporaries(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder)) {
    // Searching backwards from position 0 can match only at the start, so a name that merely
    // contains the prefix further on does not count.
    if (name.rfind(".levelhawk-tmp-", 0) == 0) return true;
  }
  return false;
}

class MisbehavingModuleTest : public ToolTest {};

// 16-bit codes times 0.3 fall between codes, so that the PCM rounding of the
// output depends on the rounding mode; NaNs in a float input reach the
// tool's comparisons.
TEST_F(MisbehavingModuleTest, ItsFloatingPointSettingsNeverReachTheTool) {
  std::vector<float> pcm;
  for (uint32_t n = 0; n < 8000; ++n) pcm.push_back(OnPcmGrid(0.9 * Noise(3, n), 16));
  WriteAudio(Path("pcm.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {pcm});
  std::vector<float> with_nan = pcm;
  // Sets eight samples, from index 100 to 7079 (100 + 7 * 997); the next step, 8076, is past the
  // end. The NaNs are spread over the signal with ordinary samples between them.
  for (size_t n = 100; n < with_nan.size(); n += 997)
    with_nan[n] = std::numeric_limits<float>::quiet_NaN();
  WriteAudio(Path("nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {with_nan});

  struct Case {
    const char* misbehaviour;
    const char* input;
    const char* command;
  };
  const Case cases[] = {
      {"round-toward-zero-at-load", "pcm.wav", "envelope"},
      {"round-toward-zero-in-main", "pcm.wav", "envelope"},
      {"round-toward-zero-at-load", "pcm.wav", "denoise"},
      {"unmask-invalid-at-load", "nan.wav", "envelope"},
      {"unmask-invalid-in-process", "nan.wav", "envelope"},
      {"unmask-invalid-in-process", "nan.wav", "denoise"},
      {"unmask-invalid-at-load", "nan.wav", "denoise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.misbehaviour) + " " + c.command + " " + c.input);
    const auto arguments = [&](const std::string& out) {
      std::vector<std::string> words = {c.command, "--module", LEVELHAWK_MISBEHAVING_MODULE};
      if (std::string(c.command) == "denoise") words.insert(words.end(), {"--threshold", "-30dB"});
      // Forcing pcm16 makes the float input go through the conversion to integer codes too.
      words.insert(words.end(), {"--format", "pcm16", c.input, out});
      return words;
    };
    // The reference is made afresh for each case with the same command and input, so the two runs
    // differ only in the misbehaviour and the output name.
    const ToolRun kept = RunWith("none", arguments("kept.wav"), folder);
    // Without a reference there is nothing to compare, so a failure here ends the whole test,
    // including the remaining cases.
    ASSERT_EQ(0, kept.exit_status) << kept.err;
    const ToolRun broken = RunWith(c.misbehaviour, arguments("broken.wav"), folder);
    EXPECT_EQ(0, broken.exit_status) << broken.err;
    // Comparing the files' bytes catches a change of a single code, and a difference in the header
    // as well.
    EXPECT_EQ(ReadBytes(Path("kept.wav")), ReadBytes(Path("broken.wav")));
    EXPECT_FALSE(HoldsTemporaries(folder));
  }
}

TEST_F(MisbehavingModuleTest, AnExitInsideTheModuleLeavesNothingAndEndsWithStatusSix) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
             {std::vector<float>(8000, 0.25f)});
  const std::vector<std::vector<std::string>> commands = {
      {"envelope", "--module", LEVELHAWK_MISBEHAVING_MODULE, "in.wav", "out.wav"},
      {"denoise", "--threshold", "-30dB", "--module", LEVELHAWK_MISBEHAVING_MODULE, "in.wav",
       "out.wav"},
      {"run", "--module", LEVELHAWK_MISBEHAVING_MODULE, "in.wav", "out.wav"},
  };
  for (const auto& arguments : commands) {
    SCOPED_TRACE(CommandText(arguments));
    const ToolRun run = RunWith("exit-in-process", arguments, folder);
    EXPECT_EQ(6, run.exit_status) << run.err;
    // The whole error text is compared, so an extra warning or a second message fails the test
    // too.
    EXPECT_EQ(
        "error: the module library ended the process in the middle of the run; "
        "the unfinished outputs were removed\n",
        run.err);
    // The test never creates out.wav itself, so its presence here could only come from one of
    // these runs.
    EXPECT_FALSE(Exists(Path("out.wav")));
    EXPECT_FALSE(HoldsTemporaries(folder));
  }
}

// Tables the tool cannot use are the module's fault (6), never the tool's (7).
TEST_F(MisbehavingModuleTest, BadPinTablesAreRefusedAsTheModulesFault) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000,
             {std::vector<float>(800, 0.25f)});
  struct Case {
    const char* misbehaviour;
    std::vector<std::string> arguments;
    // Null where the exact wording is not pinned down; then only the start of the message is
    // checked.
    const char* message;
  };
  const std::string module = LEVELHAWK_MISBEHAVING_MODULE;
  const char* kTooMany = "error: the module misbehaved: it declares more than 1024 pins\n";
  const Case cases[] = {
      {"endless-pins", {"info", "--module", module}, kTooMany},
      {"endless-pins", {"envelope", "--module", module, "in.wav", "out.wav"}, kTooMany},
      {"endless-pins", {"run", "--module", module, "in.wav", "out.wav"}, kTooMany},
      {"math-without-rms",
       {"denoise", "--threshold", "auto", "--module", module, "in.wav", "out.wav"},
       "error: the module library's pin table has no list item 'rms'\n"},
      {"unreadable-default", {"run", "--module", module, "in.wav", "out.wav"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.misbehaviour) + ": " + CommandText(c.arguments));
    const ToolRun run = RunWith(c.misbehaviour, c.arguments, folder);
    EXPECT_EQ(6, run.exit_status) << run.err;
    // One newline means one line of error output, also for the case whose full text is not
    // compared.
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    if (c.message != nullptr) {
      EXPECT_EQ(c.message, run.err);
    } else {
      EXPECT_EQ(0u, run.err.rfind("error: the module library's pin table", 0)) << run.err;
    }
    // For info this holds trivially, as that command is given no output name.
    EXPECT_FALSE(Exists(Path("out.wav")));
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
