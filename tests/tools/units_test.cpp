// The units people type: the spellings of one value that must give the
// same output. (Misuse, each text with its status and its one line, is in
// failures_test.cpp.)
#include <gtest/gtest.h>

#include <ostream>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 8000;

class UnitsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    std::vector<float> x;
    for (uint32_t n = 0; n < 6000; ++n) {
      x.push_back(static_cast<float>((n % 2000 < 700 ? 0.5 : 0.004) * Noise(7, n)));
    }
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {x});
    // Setting files whose names look like values.
    WriteAudio(Path("10ms"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
               {std::vector<float>(10, 3.0f)});
    WriteAudio(Path("auto"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
               {std::vector<float>(10, 0.2f)});
  }

  // In the arguments, IN and OUT stand for in.wav and out.wav; the run is
  // in the test's folder, so other names are relative to it.
  ToolRun Run(std::vector<std::string> arguments) {
    for (std::string& argument : arguments) {
      if (argument == "IN") argument = "in.wav";
      if (argument == "OUT") argument = "out.wav";
    }
    return RunTool(arguments, 022, folder);
  }

  std::vector<float> Output(const std::vector<std::string>& arguments) {
    const ToolRun run = Run(arguments);
    EXPECT_EQ(0, run.exit_status) << CommandText(arguments) << "\n" << run.err;
    return ReadAudio(Path("out.wav")).channels.at(0);
  }
};

// Spellings of one setting: each must give the first one's output exactly.
struct SpellingCase {
  const char* name;
  std::vector<std::vector<std::string>> spellings;  // options after "envelope IN OUT"
};

void PrintTo(const SpellingCase& c, std::ostream* os) {
  *os << c.name;
}

const SpellingCase kSpellingCases[] = {
    {"Widths",
     {{"--width-ms", "10"},
      {"--width-ms", "10ms"},
      {"--width-ms", "0.01s"},
      {"--width-ms", "1e-2s"}}},
    {"Holds", {{"--hold-ms", "1000"}, {"--hold-ms", "1s"}, {"--hold-ms", "1000ms"}}},
    {"OddTimes", {{"--hold-ms", "1.3"}, {"--hold-ms", "0.0013s"}}},
    {"Levels",
     {{"--threshold", "0.01"},
      {"--threshold", "-40dB"},
      {"--threshold", "-40dBFS"},
      {"--threshold", "-40db"}}},
    {"BelowEveryLevel",
     {{"--threshold", "-infdB", "--mode", "rectangle"},
      {"--threshold", "-infdBFS", "--mode", "rectangle"}}},
    {"ChangesInTimeUnits",
     {{"--set", "800:mode=rectangle"},
      {"--set", "100ms:mode=rectangle"},
      {"--set", "0.1s:mode=rectangle"}}},
    {"AFileByItsNameOrWithAt", {{"--hold-ms", "in.wav"}, {"--hold-ms", "@in.wav"}}},
    {"ANumberWithAUnitIsNeverAFile", {{"--width-ms", "10ms"}, {"--width-ms", "10"}}},
};

class SpellingTest : public UnitsTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(SpellingTest, EverySpellingGivesTheSameOutput) {
  const SpellingCase& c = GetParam();
  std::vector<std::string> first{"envelope", "IN", "OUT"};
  first.insert(first.end(), c.spellings[0].begin(), c.spellings[0].end());
  const std::vector<float> expected = Output(first);
  for (size_t i = 1; i < c.spellings.size(); ++i) {
    std::vector<std::string> arguments{"envelope", "IN", "OUT"};
    arguments.insert(arguments.end(), c.spellings[i].begin(), c.spellings[i].end());
    EXPECT_EQ(expected, Output(arguments)) << CommandText(arguments);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpellingTest, ::testing::ValuesIn(kSpellingCases),
                         [](const ::testing::TestParamInfo<SpellingCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UnitsTest, BelowEveryLevelTheGateIsAlwaysOpenEvenOnSilence) {
  WriteAudio(Path("silence.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
             {std::vector<float>(800, 0.0f)});
  const std::vector<float> gate =
      Output({"envelope", "silence.wav", "OUT", "--threshold", "-infdB", "--mode", "rectangle"});
  // Open from the first sample the window measures (the first fill gives 0).
  ASSERT_EQ(800u, gate.size());
  EXPECT_EQ(std::vector<float>(799, 1.0f), std::vector<float>(gate.begin() + 1, gate.end()));
  // A threshold of 0 leaves a silent input's gate closed: -infdB is not 0.
  EXPECT_EQ(std::vector<float>(800, 0.0f),
            Output({"envelope", "silence.wav", "OUT", "--threshold", "0", "--mode", "rectangle"}));
}

TEST_F(UnitsTest, AFileNamedLikeAValueIsReachedOnlyWithAt) {
  // "10ms" is a time though a file has that name; "@10ms" is the file of 3 ms.
  EXPECT_EQ(Output({"envelope", "IN", "OUT", "--width-ms", "10"}),
            Output({"envelope", "IN", "OUT", "--width-ms", "10ms"}));
  EXPECT_EQ(Output({"envelope", "IN", "OUT", "--hold-ms", "3", "--raw"}),
            Output({"envelope", "IN", "OUT", "--hold-ms", "@10ms", "--raw"}));
  // "auto" is the keyword for denoise, "@auto" the file of 0.2.
  EXPECT_EQ(Output({"denoise", "IN", "OUT", "--threshold", "0.2", "-q"}),
            Output({"denoise", "IN", "OUT", "--threshold", "@auto", "-q"}));
  EXPECT_NE(Output({"denoise", "IN", "OUT", "--threshold", "0.2", "-q"}),
            Output({"denoise", "IN", "OUT", "--threshold", "auto", "-q"}));
}

TEST_F(UnitsTest, APicturesTypeComesFromItsExtension) {
  const struct {
    const char* name;
    std::string magic;
  } cases[] = {{"p.png", "\x89PNG\r\n\x1a\n"},
               {"p.PNG", "\x89PNG\r\n\x1a\n"},
               {"p.svg", "<?xml"},
               {"p.pdf", "%PDF-"}};
  for (const auto& c : cases) {
    const ToolRun made = Run({"plot", "--size", "320x200", "IN", c.name});
    ASSERT_EQ(0, made.exit_status) << c.name << ": " << made.err;
    EXPECT_EQ(c.magic, ReadBytes(Path(c.name)).substr(0, c.magic.size())) << c.name;
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
