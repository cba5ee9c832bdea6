// analyze, the summary after a run, the floor, and the installed tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 16000;

// Three bursts of 0.3 s with 0.5 s gaps of noise at about -60 dBFS, stereo.
Channels ThreeBursts() {
  std::vector<float> x;
  for (uint32_t n = 0; n < kRate * 25 / 10; ++n) {
    const uint32_t in_period = n % (kRate * 8 / 10);
    const bool loud = n >= kRate / 4 && in_period >= kRate / 4 && in_period < kRate * 55 / 100 &&
                      n < kRate * 24 / 10;
    x.push_back(static_cast<float>((loud ? 0.4 : 0.0015) * Noise(5, n)));
  }
  return {x, x};
}

class SummaryTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    WriteAudio(Path("bursts.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, ThreeBursts());
    std::vector<float> tone;
    for (int n = 0; n < kRate; ++n) tone.push_back(static_cast<float>(0.3 * std::sin(0.1 * n)));
    WriteAudio(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {tone});
  }

  // The number after "key": in a JSON line.
  static double Field(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    EXPECT_NE(std::string::npos, at) << key << " in " << json;
    if (at == std::string::npos) return std::nan("");
    const std::string rest = json.substr(at + key.size() + 4);
    if (rest.rfind("null", 0) == 0) return -INFINITY;
    return std::strtod(rest.c_str(), nullptr);
  }
};

TEST_F(SummaryTest, AnalyzeGivesTheFloorOrSaysWhyThereIsNone) {
  const ToolRun text = RunTool({"analyze", Path("bursts.wav"), Path("tone.wav")});
  EXPECT_EQ(0, text.exit_status) << text.err;
  EXPECT_NE(std::string::npos, text.out.find(Path("bursts.wav") + ": noise floor -")) << text.out;
  EXPECT_NE(std::string::npos,
            text.out.find(Path("tone.wav") +
                          ": no noise floor found (the level hardly varies: no gaps to tell "
                          "apart (the loud frames stand "))
      << text.out;

  const ToolRun json = RunTool({"analyze", "--json", "--math", "rms", Path("bursts.wav"),
                                Path("missing.wav"), Path("tone.wav")});
  EXPECT_EQ(3, json.exit_status);  // the missing file's status; the others still analysed
  EXPECT_EQ(0u, json.err.rfind("error: cannot open input", 0)) << json.err;
  const std::string first = json.out.substr(0, json.out.find('\n'));
  const std::string second = json.out.substr(first.size() + 1);
  EXPECT_NE(std::string::npos, first.find("\"found\": true")) << first;
  EXPECT_NE(std::string::npos, first.find("\"measure\": \"rms\"")) << first;
  // The gaps' noise is uniform in [-0.0015, 0.0015): RMS 0.0015 / sqrt(3).
  EXPECT_NEAR(20.0 * std::log10(0.0015 / std::sqrt(3.0)), Field(first, "floor_dbfs"), 0.3);
  // The bursts stand far over the noise: the threshold is the margin over
  // how far the noise reaches, and the offset over the floor says where.
  EXPECT_NEAR(Field(first, "noise_reach_dbfs") + Field(first, "margin_db"),
              Field(first, "threshold_dbfs"), 0.011);
  EXPECT_NEAR(Field(first, "floor_dbfs") + Field(first, "threshold_offset_db"),
              Field(first, "threshold_dbfs"), 0.011);
  EXPECT_NE(std::string::npos, first.find("\"threshold_lowered\": false")) << first;
  EXPECT_NE(std::string::npos, second.find("\"found\": false")) << second;
  EXPECT_NE(std::string::npos, second.find("\"why_not\": ")) << second;
}

// The string value of "key" in a JSON line, its escapes decoded (\uXXXX
// to UTF-8, surrogate pairs included); nullopt when it is no valid string.
std::optional<std::string> JsonStringField(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": \"");
  if (at == std::string::npos) return std::nullopt;
  std::string value;
  const auto put = [&](uint32_t code) {
    if (code < 0x80) {
      value += static_cast<char>(code);
    } else if (code < 0x800) {
      value += static_cast<char>(0xC0 | code >> 6);
      value += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      value += static_cast<char>(0xE0 | code >> 12);
      value += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      value += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      value += static_cast<char>(0xF0 | code >> 18);
      value += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      value += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      value += static_cast<char>(0x80 | (code & 0x3F));
    }
  };
  const auto hex = [&](size_t i) -> std::optional<uint32_t> {
    if (i + 4 > json.size()) return std::nullopt;
    const std::string digits = json.substr(i, 4);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  };
  for (size_t i = at + key.size() + 5; i < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (c == '"') return value;
    if (c < 0x20) return std::nullopt;  // raw control characters are not JSON
    if (c != '\\') {
      value += static_cast<char>(c);
      continue;
    }
    if (++i >= json.size()) return std::nullopt;
    const char escaped = json[i];
    const char* kSimple = "\"\\/bfnrt";
    const char* kMeant = "\"\\/\b\f\n\r\t";
    if (const char* found = std::strchr(kSimple, escaped); found != nullptr && escaped != '\0') {
      value += kMeant[found - kSimple];
    } else if (escaped == 'u') {
      std::optional<uint32_t> code = hex(i + 1);
      if (!code) return std::nullopt;
      i += 4;
      if (*code >= 0xD800 && *code < 0xDC00) {
        if (json.compare(i + 1, 2, "\\u") != 0) return std::nullopt;
        const std::optional<uint32_t> low = hex(i + 3);
        if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        i += 6;
      } else if (*code >= 0xDC00 && *code < 0xE000) {
        return std::nullopt;
      }
      put(*code);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A name is given back as it is, whatever bytes it holds: UTF-8 passes as
// it is, quotes and control characters are escaped.
TEST_F(SummaryTest, AnalyzeJsonGivesBackAnyFilesName) {
  for (const std::string name : {"caf\xc3\xa9.wav", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5.wav",
                                 "say \"hi\"\\.wav", "tab\there\x01.wav"}) {
    WriteBytes(Path(name), ReadBytes(Path("bursts.wav")));
    const ToolRun run = RunTool({"analyze", "--json", Path(name)});
    ASSERT_EQ(0, run.exit_status) << run.err;
    ASSERT_EQ(1, std::count(run.out.begin(), run.out.end(), '\n')) << run.out;
    const std::optional<std::string> file = JsonStringField(run.out, "file");
    ASSERT_TRUE(file.has_value()) << run.out;
    EXPECT_EQ(Path(name), *file) << run.out;
  }
}

// A name that is no UTF-8 (Latin-1, a cut character) comes back with each
// broken character as U+FFFD, in analyze's lines and in the summary alike.
TEST_F(SummaryTest, NamesThatAreNoUtf8ComeBackWithReplacements) {
  struct Case {
    std::string name;
    std::string shown;
  };
  for (const Case& c : {Case{"caf\xe9.wav", "caf\xef\xbf\xbd.wav"},
                        Case{"cut\xe6\x97.wav", "cut\xef\xbf\xbd.wav"}}) {
    WriteBytes(Path(c.name), ReadBytes(Path("bursts.wav")));
    const ToolRun analyze = RunTool({"analyze", "--json", Path(c.name)});
    ASSERT_EQ(0, analyze.exit_status) << analyze.err;
    const ToolRun denoise =
        RunTool({"denoise", "--stats=json", Path(c.name), Path("out-" + c.name)});
    ASSERT_EQ(0, denoise.exit_status) << denoise.err;
    for (const std::string& json : {analyze.out, denoise.out}) {
      const std::optional<std::string> file = JsonStringField(json, "file");
      ASSERT_TRUE(file.has_value()) << json;
      EXPECT_EQ(std::string::npos, json.find(c.name)) << "raw bytes in " << json;
      EXPECT_NE(std::string::npos, file->find(c.shown)) << *file;
    }
  }
}

TEST_F(SummaryTest, TheSummaryCountsOpeningsAndTheGapsLevels) {
  // Without a release, the gate closes over the window alone.
  const ToolRun run =
      RunTool({"denoise", "--stats=json", "--release", "0", Path("bursts.wav"), Path("out.wav")});
  ASSERT_EQ(0, run.exit_status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(3, Field(run.out, "openings"));  // linked: one gate, three bursts
  // The noise between the bursts, the hold and the window's ramp (110 ms)
  // away from them: all of it silenced. The hold's open time after each
  // burst is held open by design, about 110 ms of each 500 ms gap.
  EXPECT_EQ(0.0, Field(run.out, "quiet_open_share"));
  EXPECT_EQ(1.0, Field(run.out, "gap_zero_share"));
  EXPECT_EQ(-999.0, Field(run.out, "gap_output_dbfs"));
  EXPECT_NEAR(110.0, Field(run.out, "gap_guard_ms"), 1e-9);
  EXPECT_GT(Field(run.out, "held_open_share"), 0.05);
  EXPECT_LT(Field(run.out, "held_open_share"), 3 * 0.13 / 2.5);
  EXPECT_NEAR(20.0 * std::log10(0.0015 / std::sqrt(3.0)), Field(run.out, "gap_input_dbfs"), 0.5);
  EXPECT_NEAR(0.0, Field(run.out, "level_kept_db"), 1e-6);
  // Bursts fill 0.9 s of 2.5 s; the gate opens a window early and holds 100 ms.
  EXPECT_GT(Field(run.out, "open_share"), 0.36);
  EXPECT_LT(Field(run.out, "open_share"), 0.36 + 3 * 0.13 / 2.5);
  EXPECT_NE(std::string::npos, run.out.find("\"noise_floor_dbfs\": ")) << run.out;

  const ToolRun text = RunTool({"envelope", "--stats", Path("bursts.wav"), Path("env.wav"),
                                "--threshold", "-40dB", "--hold-ms", "100ms"});
  EXPECT_EQ(0, text.exit_status);
  EXPECT_NE(std::string::npos, text.err.find(", 6 openings")) << text.err;
  // Audio on stdout: the JSON goes to stderr instead.
  const ToolRun piped =
      RunTool({"denoise", "--stats=json", "--release", "0", Path("bursts.wav"), "-"});
  EXPECT_EQ(0, piped.exit_status);
  EXPECT_EQ(0u, piped.out.rfind("RIFF", 0));
  EXPECT_EQ(3, Field(piped.err, "openings"));
  // Quiet means quiet; without --stats and with no terminal, nothing either.
  EXPECT_EQ("", RunTool({"denoise", "--stats", "-q", Path("bursts.wav"), Path("q.wav")}).err);
  EXPECT_EQ("", RunTool({"denoise", Path("bursts.wav"), Path("q.wav")}).err);
}

TEST_F(SummaryTest, WithLinkOffEachChannelShowsItsOwnFloorThresholdAndOpenings) {
  Channels input = ThreeBursts();
  for (float& sample : input[1]) sample *= 0.25f;  // 12 dB down
  WriteAudio(Path("apart.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, input);
  const ToolRun run = RunTool({"denoise", "--stats", "--link", "off", "--release", "0",
                               Path("apart.wav"), Path("out.wav")});
  ASSERT_EQ(0, run.exit_status) << run.err;
  double floors[2] = {0.0, 0.0};
  double thresholds[2] = {0.0, 0.0};
  for (int c = 0; c < 2; ++c) {
    const std::string head = "channel " + std::to_string(c + 1) + "     noise floor ";
    const size_t at = run.err.find(head);
    ASSERT_NE(std::string::npos, at) << run.err;
    floors[c] = std::strtod(run.err.c_str() + at + head.size(), nullptr);
    const size_t threshold = run.err.find("; threshold ", at);
    ASSERT_NE(std::string::npos, threshold) << run.err;
    thresholds[c] = std::strtod(run.err.c_str() + threshold + 12, nullptr);
  }
  // Each its own: 12 dB apart, the floor of the whole input shown by neither.
  EXPECT_NEAR(12.0, floors[0] - floors[1], 0.5) << run.err;
  EXPECT_NEAR(12.0, thresholds[0] - thresholds[1], 0.5) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("noise floor   ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find(", 6 openings (channel 1: 3, channel 2: 3)"))
      << run.err;
}

TEST_F(SummaryTest, ASilentOutputSaysWhyOnceEvenUnderQuietAndInTheJson) {
  // A width of 10 and 11 ms by turns: the window is rebuilt on every sample.
  std::vector<float> width(ThreeBursts()[0].size());
  for (size_t n = 0; n < width.size(); ++n) width[n] = n % 2 == 0 ? 10.0f : 11.0f;
  WriteAudio(Path("width.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {width});
  const struct {
    std::vector<std::string> options;
    const char* cause;
  } cases[] = {
      {{"--threshold", "0dB"},
       "the gate never opened, so the output is all zeros: the threshold 0.0 dBFS lies above "
       "every level in the input (loudest "},
      {{"--threshold", "1"}, "the threshold 0.0 dBFS lies above every level in the input"},
      {{"--margin", "100"},
       "the gate never opened, so the output is all zeros: --margin 100 dB puts the threshold "
       "at "},
      {{"--width-ms", "@" + Path("width.wav")},
       "the output is all zeros: the width changes on every sample, so the window is rebuilt "
       "and empty on every sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    std::vector<std::string> quiet{"denoise", "-q", Path("bursts.wav"), Path("out.wav")};
    quiet.insert(quiet.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(quiet);
    EXPECT_EQ(0, run.exit_status) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_EQ(0u, run.err.find("warning: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.cause)) << run.err;
    std::vector<std::string> json{"denoise", "--stats=json", Path("bursts.wav"), Path("out.wav")};
    json.insert(json.end(), c.options.begin(), c.options.end());
    const ToolRun reported = RunTool(json);
    EXPECT_NE(std::string::npos, reported.out.find("\"warnings\": [\"" + run.err.substr(9, 40)))
        << reported.out;
  }
  // A margin past the loud frames is the margin's doing, and analyze says so.
  const ToolRun analyzed = RunTool({"analyze", "--margin", "100", Path("bursts.wav")});
  EXPECT_NE(std::string::npos, analyzed.out.find("; --margin 100 dB lies over the loud frames"))
      << analyzed.out;
  // A gate that opens says nothing.
  EXPECT_EQ("", RunTool({"denoise", "-q", Path("bursts.wav"), Path("out.wav")}).err);
}

TEST_F(SummaryTest, TheGateOpenShareIsTheShareOfTheOutputTheGateLetThrough) {
  for (const char* lookahead : {"0", "10ms", "100ms"}) {
    SCOPED_TRACE(lookahead);
    const ToolRun run = RunTool(
        {"denoise", "--stats=json", "--lookahead", lookahead, Path("bursts.wav"), Path("out.wav")});
    ASSERT_EQ(0, run.exit_status) << run.err;
    // Without a floor, OUT is zero exactly where the gate it met was shut
    // (the input's noise is nowhere zero).
    const AudioRead out = ReadAudio(Path("out.wav"));
    size_t passed = 0, samples = 0;
    for (const std::vector<float>& channel : out.channels) {
      for (const float sample : channel) passed += sample != 0.0f;
      samples += channel.size();
    }
    EXPECT_NEAR(static_cast<double>(passed) / static_cast<double>(samples),
                Field(run.out, "open_share"), 1e-3)
        << run.out;
  }
}

TEST_F(SummaryTest, AFloorKeepsItsShareOfTheGapsAndOffIsTodaysOutput) {
  const std::vector<std::string> common{"denoise", Path("bursts.wav"), "--threshold",
                                        "-40dB",   "--release",        "0"};
  auto run = [&](std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> arguments = common;
    arguments.push_back(Path(name));
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolRun result = RunTool(arguments);
    EXPECT_EQ(0, result.exit_status) << result.err;
    return result;
  };
  run({}, "plain.wav");
  run({"--floor", "off"}, "off.wav");
  run({"--floor", "-infdB"}, "inf.wav");
  EXPECT_EQ(ReadBytes(Path("plain.wav")), ReadBytes(Path("off.wav")));
  EXPECT_EQ(ReadBytes(Path("plain.wav")), ReadBytes(Path("inf.wav")));

  const ToolRun floored = run({"--floor", "-20dB", "--stats=json"}, "floor.wav");
  // The quiet stretches at the floor where the gate closed, the input where
  // it stayed open.
  const double open = Field(floored.out, "quiet_open_share");
  EXPECT_NEAR(Field(floored.out, "gap_input_dbfs") + 10.0 * std::log10(0.01 * (1.0 - open) + open),
              Field(floored.out, "gap_output_dbfs"), 1.0);
  // Where the gate is closed the output is the input at 0.1, where open
  // the input itself: never less than the plain de-noised output's size.
  const AudioRead plain = ReadAudio(Path("plain.wav"));
  const AudioRead with_floor = ReadAudio(Path("floor.wav"));
  const AudioRead input = ReadAudio(Path("bursts.wav"));
  size_t closed = 0;
  for (size_t i = 1; i < plain.channels[0].size(); ++i) {
    if (plain.channels[0][i] == 0.0f && input.channels[0][i] != 0.0f) {
      ++closed;
      // Aligned: the output's sample i is the input's sample i.
      EXPECT_FLOAT_EQ(0.1f * input.channels[0][i], with_floor.channels[0][i]) << i;
    }
  }
  EXPECT_GT(closed, static_cast<size_t>(kRate));
}

TEST_F(SummaryTest, AnInstalledToolFindsItsOwnModuleFirst) {
  const std::string prefix = Path("prefix");
  const std::string install = std::string("'") + LEVELHAWK_CMAKE_COMMAND + "' --install '" +
                              LEVELHAWK_BUILD_TREE + "' --prefix '" + prefix +
                              "' --component levelhawk > /dev/null";
  ASSERT_EQ(0, std::system(install.c_str()));
  const std::string tool = prefix + "/bin/levelhawk";
  const std::string module = prefix + "/lib/levelhawk/Module.sep";
  ASSERT_TRUE(Exists(tool));
  ASSERT_TRUE(Exists(module));
  const std::string out = Path("info.txt");
  ASSERT_EQ(0, std::system(("'" + tool + "' info > '" + out + "'").c_str()));
  const std::string info = ReadBytes(out);
  const std::string library = info.substr(0, info.find('\n'));
  EXPECT_EQ(std::filesystem::canonical(module).string(),
            std::filesystem::canonical(library.substr(library.find('/'))).string())
      << info;
  EXPECT_NE(std::string::npos, info.find("name       Levelhawk2")) << info;
}

}  // namespace
}  // namespace levelhawk_tool_tests
