// What a batch reports: each summary names its file and comes in input
// order, whatever order the files finish in; analyze takes --jobs as the
// other commands do; a missing -o folder is made and said so; typos'
// neighbours that are no typos (an empty stream, a file of thresholds above
// full scale) pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// Only text ended by a newline counts: "a\nb" gives just "a". Output whose last line lacks its
// newline therefore comes out one short, and the count checks in the tests fail.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The step runs only after a newline was found, so start is never computed from npos.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class BatchReportTest : public ToolTest {
 protected:
  // The first input many times the others' length, so that it ends last.
  void SetUp() override {
    ToolTest::SetUp();
    // At 8000 Hz the first file lasts 50 seconds and the others one second each. With four jobs
    // the short ones can finish first, which is what puts the input order to the test.
    const size_t lengths[] = {400000, 8000, 8000, 8000};
    for (size_t f = 0; f < 4; ++f) {
      std::vector<float> x;
      for (uint32_t n = 0; n < lengths[f]; ++n) {
        // Noise alternates every 2000 samples, a quarter of a second, between peaks of 0.5 and
        // 0.001, about 54 dB apart. That contrast gives the commands a clear loud and quiet level;
        // the seed f + 1 makes the files differ.
        x.push_back(static_cast<float>((n % 4000 < 2000 ? 0.5 : 0.001) * Noise(f + 1, n)));
      }
      // Index 0 becomes a.wav and index 3 d.wav.
      inputs.push_back(Path(std::string(1, static_cast<char>('a' + f)) + ".wav"));
      WriteAudio(inputs.back(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {x});
    }
  }
  std::vector<std::string> inputs;
};

TEST_F(BatchReportTest, JsonObjectsNameTheirFileInInputOrder) {
  for (const char* command : {"denoise", "envelope"}) {
    std::vector<std::string> arguments{command, "--stats=json", "-j", "4", "--suffix", "-x"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(0, run.exit_status) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // Checked with ASSERT because the loop below indexes lines by input number.
    ASSERT_EQ(inputs.size(), lines.size()) << run.out;
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(0u, lines[i].rfind("{\"file\": \"" + inputs[i] + "\", ", 0)) << lines[i];
    }
  }
  // One input names its file too.
  const ToolRun one = RunTool({"envelope", "--stats=json", inputs[1], Path("one.wav")});
  ASSERT_EQ(0, one.exit_status) << one.err;
  EXPECT_EQ(0u, one.out.rfind(
                    "{\"file\": \"" + inputs[1] + "\", \"truncated\": false, \"open_share\": ", 0))
      << one.out;
}

TEST_F(BatchReportTest, EveryInputOfAJsonBatchHasItsObjectFoundOrNotOrFailed) {
  std::vector<float> tone;
  // A steady sine of two seconds has no quiet part, so denoise finds no level to choose, unlike in
  // the noise files.
  for (int n = 0; n < 16000; ++n) tone.push_back(static_cast<float>(0.3 * std::sin(0.1 * n)));
  WriteAudio(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {tone});
  const ToolRun run = RunTool({"denoise", "--stats=json", "--suffix", "-x", inputs[0],
                               Path("tone.wav"), Path("missing.wav"), inputs[1]});
  // Three inputs succeed, yet the run takes the status of the one that failed. The tone without a
  // level does not count as a failure.
  EXPECT_EQ(3, run.exit_status) << run.err;  // the missing input's
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(4u, lines.size()) << run.out;
  const struct {
    std::string file;
    const char* says;
  } expected[] = {
      {inputs[0], "\"found\": true, "},
      {Path("tone.wav"), "\"found\": false, "},
      {Path("missing.wav"), "\"error\": \"cannot open input"},
      {inputs[1], "\"found\": true, "},
  };
  // The missing file has to appear at index 2, between its neighbours, and not be moved to the end
  // or left out.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(0u, lines[i].rfind("{\"file\": \"" + expected[i].file + "\", ", 0)) << lines[i];
    EXPECT_NE(std::string::npos, lines[i].find(expected[i].says)) << lines[i];
  }
  // For the tone the object gives the reason and says that the output equals the input; the failed
  // file's object closes with its own exit status instead.
  EXPECT_NE(std::string::npos, lines[1].find("\"why_not\": \"the level hardly varies")) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("\"output_is_input\": true")) << lines[1];
  EXPECT_NE(std::string::npos, lines[2].find("\"exit_status\": 3}")) << lines[2];
  // analyze --json gives the failed input its object too.
  const ToolRun analyzed = RunTool({"analyze", "--json", Path("missing.wav"), inputs[1]});
  // The missing file is given first here, so its object must open the whole output.
  ASSERT_EQ(2u, Lines(analyzed.out).size()) << analyzed.out;
  EXPECT_EQ(0u, analyzed.out.rfind("{\"file\": \"" + Path("missing.wav") + "\", \"error\": ", 0))
      << analyzed.out;
}

TEST_F(BatchReportTest, TextSummariesAreHeadedByTheirFileInInputOrder) {
  std::vector<std::string> arguments{"envelope", "--stats", "-j", "4", "--suffix", "-x"};
  arguments.insert(arguments.end(), inputs.begin(), inputs.end());
  const ToolRun run = RunTool(arguments);
  ASSERT_EQ(0, run.exit_status) << run.err;
  const std::vector<std::string> lines = Lines(run.err);
  // Each file takes two lines: input 1 has its heading at index 2 and its summary at index 3. In
  // text form the summaries are read from stderr, where JSON was read from stdout.
  ASSERT_EQ(2 * inputs.size(), lines.size()) << run.err;
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(inputs[i] + ":", lines[2 * i]);
    EXPECT_EQ(0u, lines[2 * i + 1].rfind("gate open ", 0)) << lines[2 * i + 1];
  }
}

TEST_F(BatchReportTest, AnalyzeTakesJobsAndKeepsInputOrder) {
  for (const char* jobs : {"-j", "--jobs"}) {
    std::vector<std::string> arguments{"analyze", jobs, "4", "--json"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(0, run.exit_status) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(inputs.size(), lines.size()) << run.out;
    for (size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(0u, lines[i].rfind("{\"file\": \"" + inputs[i] + "\"", 0)) << lines[i];
    }
  }
  // --json is long-only: -j wants a count.
  const ToolRun short_json = RunTool({"analyze", "-j", inputs[0]});
  // The path is taken as the value of -j and is no number, hence a usage error.
  EXPECT_EQ(2, short_json.exit_status) << short_json.err;
}

TEST_F(BatchReportTest, AMissingOutputFolderIsMadeAndSaidSo) {
  for (const bool quiet : {false, true}) {
    // Each round needs a name of its own, since the folder made by the first would already exist
    // in the second.
    const std::string made = Path(quiet ? "made-quietly" : "made");
    std::vector<std::string> arguments{"denoise", inputs[1], inputs[2], "-o", made};
    if (quiet) arguments.push_back("-q");
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exit_status) << run.err;
    // The comparison is exact in both rounds: -q does not silence this message, and nothing else
    // may be printed.
    EXPECT_EQ("made the folder '" + made + "' for the outputs\n", run.err);
    EXPECT_TRUE(Exists(made + "/b.wav"));
    EXPECT_TRUE(Exists(made + "/c.wav"));
  }
}

TEST_F(BatchReportTest, AnEmptyStreamGivesAnEmptyOutput) {
  // The outer list holds one empty channel, so the file has a valid mono header and 0 frames. No
  // channels at all would not be the same case.
  WriteAudio(Path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {{}});
  for (const char* command : {"envelope", "denoise"}) {
    const ToolRun run = RunToolWithStreams({command, "-", Path("out.wav")}, Path("empty.wav"), "");
    EXPECT_EQ(0, run.exit_status) << command << "\n" << run.err;
    // The output must still declare its channel; only the frames are gone.
    EXPECT_EQ(0u, ReadAudio(Path("out.wav")).channels[0].size()) << command;
  }
}

TEST_F(BatchReportTest, ThresholdsFromAFileReachThePinAsTheyAre) {
  // 2.0 is above full scale: refused as a typed value, taken from a file,
  // and the silence it gives said so.
  WriteAudio(Path("high.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {{2.0f}});
  const ToolRun run =
      RunTool({"envelope", "--threshold", "@" + Path("high.wav"), inputs[1], Path("out.wav")});
  // The inputs' noise stays below 0.5, so a threshold of 2.0 is never reached; that is a warning
  // and not a failure.
  EXPECT_EQ(0, run.exit_status) << run.err;
  // The text is cut just after "(loudest ", which is 9 characters long, so the measured level
  // stays out of the comparison. If the phrase is absent, npos + 9 wraps round to 8 and the short
  // remainder cannot match.
  EXPECT_EQ("warning: the gate never opened, so the output is all zeros: the thresholds in '" +
                Path("high.wav") + "' lie above every level of the input (loudest ",
            run.err.substr(0, run.err.find("(loudest ") + 9));
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  const AudioRead out = ReadAudio(Path("out.wav"));
  // The length is checked first, as the loop would pass on an output without samples.
  ASSERT_EQ(8000u, out.channels[0].size());
  for (const float sample : out.channels[0]) EXPECT_EQ(0.0f, sample);
}

}  // namespace
}  // namespace levelhawk_tool_tests
