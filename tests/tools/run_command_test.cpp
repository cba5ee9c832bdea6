// levelhawk run on any module: the slew limiter against values worked out by
// hand, Levelhawk2 against levelhawk envelope with the same settings, info on
// the example, and the misuses that name what to give instead.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio_files.h"
#include "tool_runner.h"

namespace levelhawk_tool_tests {
namespace {

const std::string kSlew = LEVELHAWK_SLEW_LIMITER_PATH;
constexpr int kFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

void ExpectBitEqual(const std::vector<float>& actual, const std::vector<float>& expected,
                    const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(0, std::memcmp(&actual[i], &expected[i], sizeof(float)))
        << what << ": sample " << i << " is " << actual[i] << ", expected " << expected[i];
  }
}

TEST(RunCommand, TheSlewLimiterGivesWhatItsPinsSayByHand) {
  const std::string folder = ScratchFolder();
  const std::string in = folder + "/in.wav";
  // Up by 1, down by 0.5, down by 1.5: steps the limit must spread.
  WriteAudio(in, kFloat, 48000, {{0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, -1.0f, -1.0f}});
  WriteAudio(folder + "/step.wav", kFloat, 48000,
             {{0.5f, 0.5f, 0.0f, 0.5f, 0.25f, 0.25f, 0.25f, 1.0f}});
  struct Case {
    std::vector<std::string> pins;
    std::vector<float> expected;
    std::vector<std::string> sets = {};  // --set TIME:NAME=VALUE
  };
  const std::vector<Case> cases = {
      {{"Step=0.25"}, {0, 0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 0.25f, 0}},
      {{"Step=0.25", "Limit=rising"}, {0, 0.25f, 0.5f, 0.75f, 0.5f, 0.5f, -1, -1}},
      {{"Step=0.25", "Limit=2"}, {0, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0}},
      // Step per sample from a file; a step of 0 holds.
      {{"Step=@" + folder + "/step.wav"}, {0, 0.5f, 0.5f, 1, 0.75f, 0.5f, 0.25f, -0.75f}},
      // Step's default, 0.001 per sample.
      {{}, {0, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.004f, 0.003f}},
      // Falling limited up to sample 3, rising from sample 4 on: neither
      // "falling throughout" (0.75 at 4) nor "rising from the start".
      {{"Step=0.25", "Limit=falling"}, {0, 1, 1, 1, 0.5f, 0.5f, -1, -1}, {"4:Limit=rising"}},
      // Two changes, the later by item number.
      {{"Step=0.25", "Limit=falling"},
       {0, 1, 1, 1, 0.5f, 0.5f, 0.25f, 0},
       {"4:Limit=rising", "6:Limit=0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"run", "--module", kSlew};
    for (const std::string& pin : c.pins) arguments.insert(arguments.end(), {"--pin", pin});
    for (const std::string& set : c.sets) arguments.insert(arguments.end(), {"--set", set});
    arguments.insert(arguments.end(), {in, folder + "/out.wav"});
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.exit_status, 0) << CommandText(arguments) << "\n" << run.err;
    const AudioRead out = ReadAudio(folder + "/out.wav");
    ASSERT_EQ(out.channels.size(), 1u);
    ASSERT_EQ(out.channels[0].size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // Binary fractions are exact; the default's 0.001 is not: each step
      // adds the float 0.001f to the level in double and rounds once.
      float expected = c.expected[i];
      if (c.pins.empty()) {
        // Up towards 1 on samples 1 to 5, down towards -1 from sample 6 on.
        float level = 0.0f;
        for (size_t k = 0; k < std::min<size_t>(i, 5); ++k) {
          level = static_cast<float>(level + static_cast<double>(0.001f));
        }
        for (size_t k = 6; k <= i; ++k) {
          level = static_cast<float>(level - static_cast<double>(0.001f));
        }
        expected = level;
      }
      EXPECT_EQ(out.channels[0][i], expected) << CommandText(arguments) << ", sample " << i;
    }
  }
}

// One instance per channel: the right channel does not see the left's level.
TEST(RunCommand, EachChannelHasItsOwnInstance) {
  const std::string folder = ScratchFolder();
  WriteAudio(folder + "/in.wav", kFloat, 8000, {{1, 1, 1}, {-1, -1, -1}});
  const ToolRun run = RunTool(
      {"run", "--module", kSlew, "--pin", "Step=0.5", folder + "/in.wav", folder + "/out.wav"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const AudioRead out = ReadAudio(folder + "/out.wav");
  ASSERT_EQ(out.channels.size(), 2u);
  EXPECT_EQ(out.channels[0], (std::vector<float>{0.5f, 1, 1}));
  EXPECT_EQ(out.channels[1], (std::vector<float>{-0.5f, -1, -1}));
  EXPECT_EQ(out.rate, 8000);
}

// The same settings through the generic runner and through envelope --raw:
// Output and Preroll to the bit, in OUT as two channels and through --out.
TEST(RunCommand, Levelhawk2GivesWhatEnvelopeGivesForTheSameSettings) {
  const std::string folder = ScratchFolder();
  std::vector<float> signal(6000);
  for (size_t i = 0; i < signal.size(); ++i) {
    signal[i] =
        static_cast<float>((i / 1500) % 2 == 0 ? 0.5 * Noise(3, static_cast<uint32_t>(i))
                                               : 0.001 * Noise(4, static_cast<uint32_t>(i)));
  }
  const std::string in = folder + "/in.wav";
  WriteAudio(in, kFloat, 48000, {signal});
  WriteAudio(folder + "/width.wav", kFloat, 48000, {std::vector<float>(6000, 0.25f)});
  const ToolRun envelope =
      RunTool({"envelope", "--module", LEVELHAWK_MODULE_PATH, "--raw", "--math", "rms", "--mode",
               "trapezoid", "--threshold", "0.05", "--width-ms", "2.5", "--hold-ms", "30", in,
               folder + "/env.wav", "--preroll", folder + "/pre.wav", "-q"});
  ASSERT_EQ(envelope.exit_status, 0) << envelope.err;
  const std::vector<float> output = ReadAudio(folder + "/env.wav").channels.at(0);
  const std::vector<float> preroll = ReadAudio(folder + "/pre.wav").channels.at(0);

  // 2.5 ms and 30 ms as pin values: ms / 10, one from a file.
  const std::vector<std::string> settings = {"--pin", "Math=rms",     "--pin", "Mode=2",
                                             "--pin", "Denoise=0.05", "--pin", "Nopump ms=3"};
  std::vector<std::string> both = {"run", "--module", LEVELHAWK_MODULE_PATH, "--pin",
                                   "Width ms=@" + folder + "/width.wav"};
  both.insert(both.end(), settings.begin(), settings.end());
  both.insert(both.end(), {in, folder + "/both.wav"});
  const ToolRun run = RunTool(both);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const AudioRead together = ReadAudio(folder + "/both.wav");
  ASSERT_EQ(together.channels.size(), 2u) << "Output and Preroll, in pin order";
  ExpectBitEqual(together.channels[0], output, "Output in OUT");
  ExpectBitEqual(together.channels[1], preroll, "Preroll in OUT");

  std::vector<std::string> apart = {"run",
                                    "--module",
                                    LEVELHAWK_MODULE_PATH,
                                    "--pin",
                                    "Width ms=0.25",
                                    "--out",
                                    "Preroll=" + folder + "/p.wav",
                                    "--block",
                                    "77"};
  apart.insert(apart.end(), settings.begin(), settings.end());
  apart.insert(apart.end(), {in, folder + "/o.wav"});
  const ToolRun split = RunTool(apart);
  ASSERT_EQ(split.exit_status, 0) << split.err;
  ExpectBitEqual(ReadAudio(folder + "/o.wav").channels.at(0), output, "Output alone");
  ExpectBitEqual(ReadAudio(folder + "/p.wav").channels.at(0), preroll, "Preroll by --out");
}

TEST(RunCommand, MisusesNameWhatToGiveAndWriteNothing) {
  const std::string folder = ScratchFolder();
  const std::string in = folder + "/in.wav";
  WriteAudio(in, kFloat, 48000, {{0.0f, 1.0f}});
  const std::string out = folder + "/out.wav";
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> positional;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--pin", "Speed=1"}, {in, out}, "no pin 'Speed' (its pins: In, Step, Out, Limit)"},
      {{"--pin", "Limit=sideways"}, {in, out}, "'sideways' is no item of Limit (both=0, rising=1"},
      {{"--pin", "Limit=7"}, {in, out}, "'7' is no item of Limit"},
      {{"--pin", "Step=fast"}, {in, out}, "'fast' is no number (or @FILE)"},
      {{"--pin", "Step"}, {in, out}, "--pin takes NAME=VALUE"},
      {{"--pin", "Out=1"}, {in, out}, "Out is no input"},
      {{"--pin", "In=1"}, {in, out}, "In takes IN"},
      {{"--pin", "Step=1", "--pin", "Step=2"}, {in, out}, "Step is given twice"},
      {{"--in", "Limit"}, {in, out}, "Limit is no Audio input"},
      {{"--out", "Step=" + folder + "/x.wav"}, {in, out}, "Step is no Audio output"},
      {{}, {in}, "OUT is missing"},
      {{"--out", "Out=" + folder + "/x.wav"}, {in, out}, "OUT would stay empty"},
      {{}, {in, in}, "same file"},
      {{"--set", "Limit=rising"}, {in, out}, "--set takes TIME:NAME=VALUE"},
      {{"--set", "4:Step=1"}, {in, out}, "Step is no List, Bool or Int32 input"},
      {{"--set", "4:Limit=sideways"}, {in, out}, "'sideways' is no item of Limit"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"run", "--module", kSlew};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), c.positional.begin(), c.positional.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exit_status, 2) << CommandText(arguments);
    EXPECT_NE(run.err.find(c.message), std::string::npos)
        << CommandText(arguments) << " said: " << run.err;
    EXPECT_FALSE(Exists(out)) << CommandText(arguments);
    EXPECT_FALSE(Exists(folder + "/x.wav")) << CommandText(arguments);
  }
}

// --in picks another Audio input: here Step takes IN and In stays at its
// default, 0, so Out stays 0 however large the steps.
TEST(RunCommand, InChoosesThePinThatTakesIn) {
  const std::string folder = ScratchFolder();
  WriteAudio(folder + "/in.wav", kFloat, 48000, {{0.5f, 0.5f, 0.5f}});
  const ToolRun run = RunTool({"run", "--module", kSlew, "--in", "Step", "--pin", "In=1",
                               folder + "/in.wav", folder + "/out.wav"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ReadAudio(folder + "/out.wav").channels.at(0), (std::vector<float>{0.5f, 1, 1}));
}

TEST(InfoCommand, ShowsTheExamplesNameIdAndPinTable) {
  const ToolRun run = RunTool({"info", "--module", kSlew});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char* text :
       {"name       Slew Limiter", "unique id  QDM Slew Limiter", "| Slew limiter: Out follows In",
        "0    In          in         audio  0", "1    Step        in         audio  .001",
        "2    Out         out        audio",
        "3    Limit       setting    list   0"
        "        both=0,rising=1,falling=2"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
