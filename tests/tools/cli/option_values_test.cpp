// The texts people type, parsed in-process: each table row a text and the
// value it gives, or the one line that refuses it.
#include "cli/option_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// Runs the option parsers over tables of texts and checks the accepted values as well as the exact
// wording of refusals. Accepted settings come back as a number, a file path or the automatic flag.
// Times that mark a position are checked in two steps: the text is parsed with no sample rate,
// then the result is resolved to a sample at a given rate. Refused texts go through Refusal, which
// turns the thrown ToolError into a string a table can hold. The tests share only constants and
// that helper, so they can run in any order.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The message of the usage error `parse` throws; "" when it throws none.
std::string Refusal(const std::function<void()>& parse) {
  // Only ToolError is caught; another exception type escapes to the test framework and fails the
  // test instead of passing for a refusal.
  try {
    parse();
  } catch (const ToolError& error) {
    // Checked here so that the refusal table covers the exit status without a column for it. It
    // has to be an EXPECT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(ExitStatus::kUsage, error.Status()) << error.what();
    // The text is copied into the returned string while the exception is still alive.
    return error.what();
  }
  // The rows of the refusal table all expect a non-empty message, so a text that is wrongly
  // accepted shows up as a mismatch with "".
  return "";
}

// One row shape for the threshold and the milliseconds tables. A non-null file marks a row that
// must come back as a path; in those rows, and in automatic ones, number is a filler that is not
// compared.
struct SettingCase {
  const char* text;
  double number;     // when neither a file nor auto
  const char* file;  // the path, or nullptr
  bool automatic;
};

// Decibels become a linear level by 10^(dB/20): -40dB gives 10^-2 = 0.01 and -20DBFS gives 0.1,
// with the unit in either case. The word auto sets the flag, while @auto is a file of that name;
// levels/x and x.wav are taken as files without the @.
TEST(OptionValuesTest, ThresholdsInEveryUnit) {
  // "0" and "-infdB" must stay apart: the first is the linear level 0, the second is minus
  // infinity and is not converted to the ratio 0. The cast to float below keeps the infinity, so
  // plain equality works for that row too.
  const SettingCase cases[] = {
      {"0.01", 0.01, nullptr, false},
      {"0", 0.0, nullptr, false},
      {"-40dB", 0.01, nullptr, false},
      {"-40dBFS", 0.01, nullptr, false},
      {"-40db", 0.01, nullptr, false},
      {"-20DBFS", 0.1, nullptr, false},
      {"0dB", 1.0, nullptr, false},
      {"-infdB", -kInfinity, nullptr, false},
      {"-infdBFS", -kInfinity, nullptr, false},
      {"auto", 0.0, nullptr, true},
      {"@auto", 0.0, "auto", false},
      {"@10ms", 0.0, "10ms", false},
      {"levels/x", 0.0, "levels/x", false},
      {"x.wav", 0.0, "x.wav", false},
  };
  for (const SettingCase& c : cases) {
    const SettingSource source = ParseThresholdSetting("--threshold", c.text);
    EXPECT_EQ(c.automatic, source.automatic) << c.text;
    EXPECT_EQ(c.file != nullptr, source.from_file) << c.text;
    // The path is compared only in file rows, and the number only when the row is neither a file
    // nor auto.
    if (c.file != nullptr) {
      EXPECT_EQ(c.file, source.path) << c.text;
    } else if (!c.automatic) {
      // The pin takes a float: levels in dB are that float already.
      EXPECT_EQ(static_cast<float>(c.number), static_cast<float>(source.number)) << c.text;
    }
  }
}

// Results are in milliseconds whatever the unit typed, so 0.01s gives 10. Reading 0.0013 as a
// double and then multiplying by 1000 would round twice and could miss the double nearest 1.3,
// which is what "1.3" gives. 1e30 is the largest magnitude allowed and is accepted here; the
// refusal table has -1e31.
TEST(OptionValuesTest, TimesInEveryUnitReadInOneRounding) {
  const SettingCase cases[] = {
      {"10", 10.0, nullptr, false},     {"10ms", 10.0, nullptr, false},
      {"0.01s", 10.0, nullptr, false},  {"1e-2s", 10.0, nullptr, false},
      {"0.0013s", 1.3, nullptr, false}, {"1.3", 1.3, nullptr, false},
      {"+5", 5.0, nullptr, false},      {"1e30", 1e30, nullptr, false},
      {"@hold", 0.0, "hold", false},    {"in.wav", 0.0, "in.wav", false},
  };
  for (const SettingCase& c : cases) {
    const SettingSource source = ParseMillisecondsSetting("--hold-ms", c.text);
    EXPECT_EQ(c.file != nullptr, source.from_file) << c.text;
    if (c.file != nullptr) {
      EXPECT_EQ(c.file, source.path) << c.text;
    } else {
      // A tolerant comparison such as EXPECT_DOUBLE_EQ would let a last-digit error through and
      // hide a second rounding.
      EXPECT_EQ(c.number, source.number) << c.text;  // exactly: one rounding
    }
  }
}

// Messages are compared whole, so a change of wording in a parser needs the same change here.
// Several rows sit just outside a limit whose accepted side is tested elsewhere: margin 201
// against 200, size 319x200 against 320x200. 300000:00:00 is 300000 x 3600 = 1.08e9 s, past the
// 1e9 s limit although its form is right.
TEST(OptionValuesTest, BadValuesAreRefusedWithTheirReason) {
  const struct {
    // The lambdas drop the parsed value, so parsers with different result types fit one column.
    // The option name they pass is the one the message must begin with.
    std::function<void(const std::string&)> parse;
    const char* text;
    const char* message;
  } cases[] = {
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "-40",
       "--threshold: '-40' is a negative linear threshold, below every level; did you mean "
       "-40dB?"},
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "-40dBu",
       "--threshold: '-40dBu' is not a level: write 0.01 (linear), -40dB, -40dBFS, -infdB "
       "(always open), auto, or @FILE"},
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "0x10",
       "--threshold: '0x10' is not a level: write 0.01 (linear), -40dB, -40dBFS, -infdB "
       "(always open), auto, or @FILE"},
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "1e39",
       "--threshold: '1e39' is above full scale (1, 0 dBFS), so the gate would never open; did "
       "you mean -1e39dB?"},
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "nan",
       "--threshold: 'nan' is out of range for a threshold"},
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "800dB",
       "--threshold: '800dB' is above full scale (0 dBFS), so the gate would never open; did "
       "you mean -800dB?"},
      {[](const std::string& t) { ParseThresholdSetting("--threshold", t); }, "infdB",
       "--threshold: 'infdB' is above full scale (0 dBFS), so the gate would never open; did "
       "you mean -infdB?"},
      {[](const std::string& t) { ParseMillisecondsSetting("--width-ms", t); }, "10mss",
       "--width-ms: '10mss' is not a time: write 10 or 10ms (milliseconds), 0.01s (seconds), "
       "1:30 (m:ss), or @FILE"},
      {[](const std::string& t) { ParseMillisecondsSetting("--width-ms", t); }, " 10",
       "--width-ms: ' 10' is not a time: write 10 or 10ms (milliseconds), 0.01s (seconds), "
       "1:30 (m:ss), or @FILE"},
      {[](const std::string& t) { ParseMillisecondsSetting("--width-ms", t); }, "inf",
       "--width-ms: 'inf' is out of range (ms, at most 1e30 in magnitude)"},
      {[](const std::string& t) { ParseMillisecondsSetting("--hold-ms", t); }, "-1e31",
       "--hold-ms: '-1e31' is out of range (ms, at most 1e30 in magnitude)"},
      {[](const std::string& t) { ParseMillisecondsSetting("--hold-ms", t); }, "@",
       "--hold-ms: '@' names no file; write @FILE"},
      {[](const std::string& t) { ParseMarginDecibels("--margin", t); }, "-3dB",
       "--margin: '-3dB' is outside 0 to 200 dB"},
      {[](const std::string& t) { ParseMarginDecibels("--margin", t); }, "201",
       "--margin: '201' is outside 0 to 200 dB"},
      {[](const std::string& t) { ParseMarginDecibels("--margin", t); }, "10dBu",
       "--margin: '10dBu' is not a level difference in dB, such as 10 or 10dB"},
      {[](const std::string& t) { ParseFloorRatio("--floor", t); }, "0.1",
       "--floor: '0.1' is not a floor: write -30dB, -infdB or off"},
      {[](const std::string& t) { ParseFloorRatio("--floor", t); }, "6dB",
       "--floor: '6dB' is above 0 dB (full scale); a floor lowers the gaps, at most to 0dB; did "
       "you mean -6dB?"},
      {[](const std::string& t) { ParseListChange("--set", t); }, "100",
       "--set: '100' is not TIME:math=NAME or TIME:mode=NAME"},
      {[](const std::string& t) { ParseListChange("--set", t); }, "100:gain=2",
       "--set: '100:gain=2' changes 'gain'; only math and mode can change"},
      {[](const std::string& t) { ParseListChange("--set", t); }, "-1:math=rms",
       "--set: '-1:math=rms' has a TIME that is a negative count of samples; times count from "
       "the input's start: did you mean 1?"},
      {[](const std::string& t) { ParseListChange("--set", t); }, "-0.5s:math=rms",
       "--set: '-0.5s:math=rms' has a TIME that is a negative time; times count from the "
       "input's start: did you mean 0.5s?"},
      {[](const std::string& t) { ParseTimePosition("--from", t); }, "+-1",
       "--from: '+-1' is not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms"},
      {[](const std::string& t) { ParseListChange("--set", t); }, "1.5:math=rms",
       "--set: '1.5:math=rms' has a TIME that is not a count of samples or a time such as 1:30, "
       "1:30.5, 90s or 10ms"},
      {[](const std::string& t) { ParseTimePosition("--from", t); }, "1:60",
       "--from: '1:60' is not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms"},
      {[](const std::string& t) { ParseTimePosition("--from", t); }, "1:5",
       "--from: '1:5' is not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms"},
      {[](const std::string& t) { ParseTimePosition("--from", t); }, "1:30.",
       "--from: '1:30.' is not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms"},
      {[](const std::string& t) { ParseTimePosition("--from", t); }, "1:60:00",
       "--from: '1:60:00' is not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms"},
      {[](const std::string& t) { ParseTimePosition("--from", t); }, "1:00:00:00",
       "--from: '1:00:00:00' is not a count of samples or a time such as 1:30, 1:30.5, 90s or "
       "10ms"},
      {[](const std::string& t) { ParseTimePosition("--to", t); }, "300000:00:00",
       "--to: '300000:00:00' is not a time from 0 to 1e9 s"},
      {[](const std::string& t) { ParseMillisecondsSetting("--release", t); }, "-0:30",
       "--release: '-0:30' is not a time: write 10 or 10ms (milliseconds), 0.01s (seconds), "
       "1:30 (m:ss), or @FILE"},
      {[](const std::string& t) { ParseListChange("--set", t); }, "2e9s:mode=rectangle",
       "--set: '2e9s:mode=rectangle' has a TIME that is not a time from 0 to 1e9 s"},
      {[](const std::string& t) { ParsePlotSize("--size", t); }, "319x200",
       "--size: '319x200' is outside 320x200 to 16384x16384 pixels"},
      {[](const std::string& t) { ParsePlotSize("--size", t); }, "320x16385",
       "--size: '320x16385' is outside 320x200 to 16384x16384 pixels"},
      {[](const std::string& t) { ParsePlotSize("--size", t); }, "1600",
       "--size: '1600' is not WIDTHxHEIGHT in pixels, such as 1600x900"},
      {[](const std::string& t) { ParsePlotSize("--size", t); }, "+320x200",
       "--size: '+320x200' is not WIDTHxHEIGHT in pixels, such as 1600x900"},
  };
  for (const auto& c : cases) {
    // Capturing by reference is fine because Refusal calls the lambda before it returns.
    EXPECT_EQ(c.message, Refusal([&] { c.parse(c.text); })) << c.text;
  }
}

// Both ends of the margin range, 0 and 200, are accepted. A floor comes back as a linear ratio, so
// -infdB gives 0 here, unlike a threshold, where it stays minus infinity. The -20dB row allows a
// small error because 0.1 comes out of a float conversion; 0 and 1 must be exact.
TEST(OptionValuesTest, MarginsAndFloors) {
  EXPECT_EQ(10.0, ParseMarginDecibels("--margin", "10"));
  EXPECT_EQ(10.0, ParseMarginDecibels("--margin", "10dB"));
  EXPECT_EQ(0.0, ParseMarginDecibels("--margin", "0"));
  EXPECT_EQ(200.0, ParseMarginDecibels("--margin", "200dBFS"));
  EXPECT_EQ(0.0f, ParseFloorRatio("--floor", "off"));
  EXPECT_EQ(0.0f, ParseFloorRatio("--floor", "-infdB"));
  EXPECT_EQ(1.0f, ParseFloorRatio("--floor", "0dB"));
  EXPECT_NEAR(0.1f, ParseFloorRatio("--floor", "-20dB"), 1e-7f);
}

// A bare count is the sample itself and ignores the rate; a time is multiplied by the rate and
// truncated, so 1.5s at 44100 gives 66150. The 1e9 s limit applies to times with a unit, not to
// bare counts: 999999999999999 passes even at rate 1. Names are not checked at this stage, which
// is why mode=x parses.
TEST(OptionValuesTest, ListChangesAndTheirSamples) {
  const struct {
    const char* text;
    const char* key;
    const char* name;
    int rate;
    // 64 bits are needed: 1e9 s at 48000 is 4.8e13 samples.
    uint64_t sample;
  } cases[] = {
      {"800:mode=rectangle", "mode", "rectangle", 8000, 800},
      {"0:math=rms", "math", "rms", 44100, 0},
      {"0.1s:mode=rectangle", "mode", "rectangle", 8000, 800},
      {"100ms:mode=rectangle", "mode", "rectangle", 8000, 800},
      {"1.5s:math=peak", "math", "peak", 44100, 66150},
      {"10ms:math=avgabs", "math", "avgabs", 44100, 441},
      {"0.3ms:math=rms", "math", "rms", 48000, 14},  // 14.4, truncated
      {"1e9s:mode=x", "mode", "x", 48000, 48000000000000ull},
      {"999999999999999:mode=x", "mode", "x", 1, 999999999999999ull},
  };
  for (const auto& c : cases) {
    const ListChangeRequest change = ParseListChange("--set", c.text);
    EXPECT_EQ(c.key, change.key) << c.text;
    EXPECT_EQ(c.name, change.name) << c.text;
    EXPECT_EQ(c.sample, ResolveChangeSample(change, c.rate)) << c.text;
    // --from and --to read their TIME as --set does.
    const std::string time = std::string(c.text).substr(0, std::string(c.text).find(':'));
    // The time was cut at the first colon, which works because no row here uses a clock time;
    // "1:30:mode=x" would be cut to "1". Such rows belong in the clock time test.
    EXPECT_EQ(c.sample, ResolveSample(ParseTimePosition("--from", time), c.rate)) << time;
  }
}

// Clock times read as the seconds they stand for, in one rounding: "1:30.1"
// gives the very sample "90.1s" gives, wherever a time is taken.
TEST(OptionValuesTest, ClockTimesAreTheirSeconds) {
  const struct {
    const char* text;
    const char* seconds;  // the same time in seconds
  } cases[] = {
      {"1:30", "90s"},    {"1:30.5", "90.5s"},          {"0:01:30", "90s"},
      {"0:00", "0s"},     {"90:00", "5400s"},           {"2:00:00.25", "7200.25s"},
      {"0:00.1", "0.1s"}, {"0:59:59.999", "3599.999s"}, {"001:05", "65s"},
  };
  for (const auto& c : cases) {
    // Truncation makes a tiny error visible: 0.1 s at 44100 is sample 4410, but a product just
    // below that would give 4409.
    for (const int rate : {8000, 44100, 96000}) {
      EXPECT_EQ(ResolveSample(ParseTimePosition("--from", c.seconds), rate),
                ResolveSample(ParseTimePosition("--from", c.text), rate))
          << c.text << " at " << rate;
      // The appended change puts a further colon after a TIME that has its own, as in
      // "1:30:mode=x". Checking key and name shows that the split falls at the right one.
      const ListChangeRequest change = ParseListChange("--set", std::string(c.text) + ":mode=x");
      EXPECT_EQ("mode", change.key) << c.text;
      EXPECT_EQ("x", change.name) << c.text;
      EXPECT_EQ(ResolveSample(ParseTimePosition("--from", c.seconds), rate),
                ResolveChangeSample(change, rate))
          << c.text;
    }
    EXPECT_EQ(ParseMillisecondsSetting("--release", c.seconds).number,
              ParseMillisecondsSetting("--release", c.text).number)
        << c.text;
  }
  // The loop only compares two parses with each other, so this fixes the absolute value: 90 s x
  // 1000 = 90000 ms.
  EXPECT_EQ(90000.0, ParseMillisecondsSetting("--hold-ms", "1:30").number);
  // An empty result means the text is no clock time: no colon, a letter among the seconds, or
  // nothing before the colon.
  EXPECT_EQ("", ClockSeconds("90"));
  EXPECT_EQ("", ClockSeconds("1:3a"));
  EXPECT_EQ("", ClockSeconds(":30"));
}

// A bare count that stands for less than a second, and as seconds would
// still lie within the input, is likely meant as seconds: the note says how
// it was read and how to write seconds.
TEST(OptionValuesTest, BareCountsUnderASecondSayHowTheyWereRead) {
  // Stands for an input whose length is not known; the note is then given without the test against
  // the end.
  const int64_t kUnknown = -1;
  const struct {
    const char* text;
    int rate;
    int64_t frames;
    // Empty when no note is due: the count is 0 or fills a whole second (44100 at 44100), a unit
    // or clock form was typed, or that many seconds would not fit. 90 s at 44100 needs 3969000
    // frames; exactly that many still gives the note, one fewer does not. The duration has one
    // decimal: 5 / 8000 s is 0.625 ms, shown as 0.6.
    const char* note;
  } cases[] = {
      {"90", 44100, kUnknown, "90 samples (2.0 ms); for seconds write 90s or 1:30"},
      {"90", 44100, 90 * 44100, "90 samples (2.0 ms); for seconds write 90s or 1:30"},
      {"90", 44100, 90 * 44100 - 1, ""},  // 90 s would be past the end
      {"5", 8000, kUnknown, "5 samples (0.6 ms); for seconds write 5s or 0:05"},
      {"3700", 8000, kUnknown, "3700 samples (462.5 ms); for seconds write 3700s or 1:01:40"},
      {"44100", 44100, kUnknown, ""},
      {"0", 44100, kUnknown, ""},
      {"90s", 44100, kUnknown, ""},
      {"90ms", 44100, kUnknown, ""},
      {"1:30", 44100, kUnknown, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.note, BareSamplesNote(ParseTimePosition("--from", c.text), c.rate, c.frames))
        << c.text;
  }
}

// Both limits are inclusive. Leading zeros are plain decimal: 0640 is 640, where an octal reading
// would give 416.
TEST(OptionValuesTest, PlotSizes) {
  const struct {
    const char* text;
    int width;
    int height;
  } cases[] = {{"1600x900", 1600, 900},
               {"320x200", 320, 200},
               {"16384x16384", 16384, 16384},
               {"0640x0400", 640, 400}};
  for (const auto& c : cases) {
    const PlotSize size = ParsePlotSize("--size", c.text);
    EXPECT_EQ(c.width, size.width) << c.text;
    EXPECT_EQ(c.height, size.height) << c.text;
  }
}

// A valid unit is not required: "info" counts as a number because it begins like "inf". A lone
// sign or dot has no digit and does not count, and a leading @ makes even "@10" a file.
TEST(OptionValuesTest, WhatLooksLikeANumberIsNeverAFile) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {{"10ms", true},  {"-40dB", true},  {".5", true},    {"+1", true},
               {"inf", true},   {"-INFdB", true}, {"NaN", true},   {".", false},
               {"+", false},    {"", false},      {"auto", false}, {"file.wav", false},
               {".wav", false}, {"@10", false},   {"info", true}};
  for (const auto& c : cases) EXPECT_EQ(c.number, LooksLikeNumber(c.text)) << c.text;
}

}  // namespace
}  // namespace levelhawk_tool
