// What the tool says about the values it was given: times read as written,
// a note where a bare number is likely meant otherwise, decoded inputs
// written as sox and ffmpeg write them, and the help of every command.
#include <gtest/gtest.h>

#include <cmath>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 1000;

class ConventionsTest : public ToolTest {
 protected:
  // 20 s of bursts every second over quiet noise, mono float at 1 kHz.
  std::string Bursts() {
    Channels x(1);
    for (uint32_t n = 0; n < 20 * kRate; ++n) {
      const double burst = n % kRate < 300 ? 0.5 * std::sin(0.9 * n) : 0.0;
      x[0].push_back(static_cast<float>(burst + 0.001 * Noise(3, n)));
    }
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, x);
    return Path("in.wav");
  }
};

TEST_F(ConventionsTest, TimesGiveTheSampleTheyNameAndBareCountsSayHowTheyWereRead) {
  const std::string in = Bursts();
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> same;  // the same output in other words; empty: none
    const char* note;               // the one stderr line, "" for none
  } cases[] = {
      {{"--from", "9"}, {}, "note: --from 9 is 9 samples (9.0 ms); for seconds write 9s or 0:09\n"},
      {{"--from", "0:09"}, {"--from", "9s"}, ""},
      {{"--from", "0:00:09.5", "--to", "0:12"}, {"--from", "9500ms", "--to", "12000"}, ""},
      // 30 s would lie past the end: a count of samples is what was meant.
      {{"--from", "30"}, {}, ""},
      {{"--release", "0.3"},
       {"--release", "0.3ms"},
       "note: --release 0.3 is read as 0.3 ms; for seconds write 0.3s\n"},
      {{"--release", "0:00.3"}, {"--release", "300"}, ""},
      {{"--set", "5:math=rms", "--threshold", "-30dB"},
       {},
       "note: --set 5:math=rms is at 5 samples (5.0 ms); for seconds write 5s or 0:05\n"},
      {{"--set", "0:05:math=rms", "--threshold", "-30dB"},
       {"--set", "5000:math=rms", "--threshold", "-30dB"},
       ""},
  };
  for (const auto& c : cases) {
    // --stats=json: the summary goes to stdout, so stderr holds only notes.
    std::vector<std::string> line{"denoise", "--stats=json", in, Path("given.wav")};
    line.insert(line.end(), c.given.begin(), c.given.end());
    const ToolRun run = RunTool(line);
    ASSERT_EQ(0, run.exit_status) << CommandText(line) << "\n" << run.err;
    EXPECT_EQ(c.note, run.err) << CommandText(line);
    if (c.same.empty()) continue;
    std::vector<std::string> other{"denoise", "--stats=json", in, Path("same.wav")};
    other.insert(other.end(), c.same.begin(), c.same.end());
    ASSERT_EQ(0, RunTool(other).exit_status) << CommandText(other);
    EXPECT_EQ(ReadBytes(Path("same.wav")), ReadBytes(Path("given.wav"))) << CommandText(line);
  }
  // 0.3 ms and 0.3 s are different releases.
  Succeed({"denoise", "-q", in, Path("ms.wav"), "--release", "0.3ms"});
  Succeed({"denoise", "-q", in, Path("s.wav"), "--release", "0.3s"});
  EXPECT_NE(ReadBytes(Path("ms.wav")), ReadBytes(Path("s.wav")));
}

TEST_F(ConventionsTest, ADecodedInputIsWrittenAs16BitPcmWithANote) {
  Channels x(1);
  for (uint32_t n = 0; n < 48000; ++n) {
    x[0].push_back(static_cast<float>((n % 8000 < 3000 ? 0.4 : 0.002) * Noise(9, n)));
  }
  WriteAudio(Path("in.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, x);
  const struct {
    std::vector<std::string> format;
    int subtype;
    bool note;
  } cases[] = {
      {{}, SF_FORMAT_PCM_16, true},
      {{"--format", "float"}, SF_FORMAT_FLOAT, false},
      {{"--format", "pcm24"}, SF_FORMAT_PCM_24, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line{"envelope", Path("in.ogg"), Path("out.wav")};
    line.insert(line.end(), c.format.begin(), c.format.end());
    const ToolRun run = RunTool(line);
    ASSERT_EQ(0, run.exit_status) << run.err;
    EXPECT_EQ(c.subtype, ReadAudio(Path("out.wav")).format & SF_FORMAT_SUBMASK)
        << CommandText(line);
    EXPECT_EQ(c.note ? "note: '" + Path("out.wav") +
                           "': the input is decoded and has no sample depth of its own; writing "
                           "16-bit PCM, as sox and ffmpeg do (--format float keeps every decoded "
                           "bit)\n"
                     : "",
              run.err)
        << CommandText(line);
  }
}

TEST_F(ConventionsTest, EveryCommandsHelpListsTheExitStatusesAndShowsNoCli11Syntax) {
  for (const char* command : {"denoise", "envelope", "plot", "analyze", "demo", "info", "run"}) {
    const ToolRun run = RunTool({command, "--help"});
    ASSERT_EQ(0, run.exit_status) << command;
    EXPECT_NE(std::string::npos, run.out.find("Exit status: 0 done, 2 usage")) << command;
    EXPECT_NE(std::string::npos, run.out.find("5 output cannot be written")) << command;
    EXPECT_EQ(std::string::npos, run.out.find('{')) << command << "\n" << run.out;
  }
  const ToolRun denoise = RunTool({"denoise", "--help"});
  EXPECT_NE(std::string::npos, denoise.out.find("--stats[=text|json]"));
  EXPECT_NE(std::string::npos, denoise.out.find("peak|avgabs|rms"));
  // analyze writes no OUT and has no --stats.
  const ToolRun analyze = RunTool({"analyze", "--help"});
  EXPECT_EQ(std::string::npos, analyze.out.find("OUT")) << analyze.out;
  EXPECT_EQ(std::string::npos, analyze.out.find("--stats")) << analyze.out;
}

TEST_F(ConventionsTest, InfoShowsAModulesOwnTextsAndNoOther) {
  const ToolRun ours = RunTool({"info"});
  ASSERT_EQ(0, ours.exit_status) << ours.err;
  EXPECT_NE(std::string::npos, ours.out.find("\"Width ms\" and \"Nopump ms\" take"));
  const ToolRun other = RunTool({"info", "--module", LEVELHAWK_SLEW_LIMITER_PATH});
  ASSERT_EQ(0, other.exit_status) << other.err;
  EXPECT_EQ(std::string::npos, other.out.find("Width ms")) << other.out;
  EXPECT_EQ(std::string::npos, other.out.find("Nopump")) << other.out;
  EXPECT_NE(std::string::npos, other.out.find("pins (as the module declares them):"));
}

}  // namespace
}  // namespace levelhawk_tool_tests
