// Settings beyond plain numbers: per-sample values from files, timed list
// changes, and the defaults that come from the pins' own default texts.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// Every test writes in.wav, and any setting files, as 32-bit float WAV at 8000 Hz, where 1 ms is 8
// samples, then runs the envelope command through SettingsTest::Envelope and works on the samples
// read back. Most checks set one run against another that spells the same setting differently, and
// demand exactly equal samples. Equality alone would also hold if a setting had no effect or the
// output were silent, so several tests add a run that must differ, or a level worked out by hand.
// The input has to be written before the first Envelope call, which finds it by name.
constexpr int kRate = 8000;

// Alternating magnitudes 0.5 and 0.25, so that peak, average and RMS differ.
std::vector<float> TwoLevelSignal(size_t frames) {
  std::vector<float> x;
  for (size_t n = 0; n < frames; ++n) x.push_back(n % 2 == 0 ? 0.5f : -0.25f);
  return x;
}

// Lively bursts and near-silence, so that the gate opens and closes.
std::vector<float> BurstySignal(size_t frames) {
  std::vector<float> x;
  for (uint32_t n = 0; n < frames; ++n) {
    // Integer division cuts the signal into stretches of 600 samples, 75 ms at 8000 Hz: 0 to 599
    // are loud, 600 to 1199 quiet, and 1200 starts the next burst.
    const double loud = (n / 600) % 2 == 0 ? 0.6 : 0.002;
    x.push_back(static_cast<float>(loud * Noise(11, n)));
  }
  return x;
}

// Holds the one step the tests share: run envelope on in.wav with the given options and hand back
// one channel of the result. The output file stays on disk under the given name, so a test can
// read its other channels afterwards.
class SettingsTest : public ToolTest {
 protected:
  std::vector<float> Envelope(std::vector<std::string> options, const std::string& name,
                              int channel = 0) {
    std::vector<std::string> arguments{"envelope", Path("in.wav"), Path(name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Succeed(arguments);
    const AudioRead read = ReadAudio(Path(name));
    if (read.channels.size() <= static_cast<size_t>(channel)) {
      // A fatal ASSERT_ needs a void function, so a missing channel is recorded as a failure and
      // an empty vector goes back to the caller.
      ADD_FAILURE() << name << " has no channel " << channel;
      return {};
    }
    return read.channels[static_cast<size_t>(channel)];
  }
};

struct SettingFileCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that are valid in an identifier.
  const char* name;
  const char* option;
  // Must be the same number as the text below once both are floats. 2.5, 12 and 0.125 are exact in
  // binary, so no rounding can separate the two runs.
  float file_value;    // in the option's unit
  const char* number;  // the same value as an option
};

// Test names show the case.
void PrintTo(const SettingFileCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingFileTest : public SettingsTest,
                        public ::testing::WithParamInterface<SettingFileCase> {};

TEST_P(SettingFileTest, AFileOfOneRepeatedValueActsAsThatValueAndItsLastValueHolds) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {BurstySignal(4000)});
  // Ten samples for a four-thousand-sample input: the last one holds.
  WriteAudio(Path("setting.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
             {std::vector<float>(10, GetParam().file_value)});
  // A width read from a file gives the raw stream even without --raw, while a width given as a
  // number does not. Asking for --raw in both runs keeps that difference out of the comparison.
  const std::vector<std::string> common{"--raw", "--mode", "trapezoid"};
  std::vector<std::string> from_file = common;
  from_file.insert(from_file.end(), {GetParam().option, Path("setting.wav")});
  std::vector<std::string> from_number = common;
  from_number.insert(from_number.end(), {GetParam().option, GetParam().number});
  const std::vector<float> expected = Envelope(from_number, "number.wav");
  EXPECT_EQ(expected, Envelope(from_file, "file.wav"));
  // Two silent outputs would be equal too; this makes sure that the gate let something through.
  EXPECT_NE(std::vector<float>(expected.size(), 0.0f), expected);
}

const SettingFileCase kSettingFileCases[] = {
    {"WidthInMilliseconds", "--width-ms", 2.5f, "2.5"},
    {"HoldInMilliseconds", "--hold-ms", 12.0f, "12"},
    {"ThresholdLinear", "--threshold", 0.125f, "0.125"},
};
INSTANTIATE_TEST_SUITE_P(Settings, SettingFileTest, ::testing::ValuesIn(kSettingFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, AWidthFromAFileGivesTheRawStream) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {BurstySignal(4000)});
  WriteAudio(Path("width.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
             {std::vector<float>(4000, 1.0f)});
  const std::vector<float> raw = Envelope({"--width-ms", "1", "--raw"}, "raw.wav");
  EXPECT_EQ(raw, Envelope({"--width-ms", Path("width.wav")}, "file.wav"));
  // Shows that the raw and the aligned stream differ for this input. Without it, the equality
  // above would not prove which of the two a width file selects.
  EXPECT_NE(raw, Envelope({"--width-ms", "1"}, "aligned.wav"));
}

TEST_F(SettingsTest, AStereoSettingFileSetsEachChannelOnItsOwn) {
  // Both channels carry the same signal, so a difference between them in the output can come only
  // from the threshold file.
  const std::vector<float> x = BurstySignal(4000);
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {x, x});
  // Left: every level is above; right: none is.
  WriteAudio(Path("threshold.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
             {std::vector<float>(4000, -1.0f), std::vector<float>(4000, 10.0f)});
  const std::vector<float> left = Envelope({"--threshold", Path("threshold.wav")}, "out.wav", 0);
  // Reads the right channel of the run just made. The next Envelope call writes open.wav, so
  // out.wav still holds the stereo result.
  const std::vector<float> right = ReadAudio(Path("out.wav")).channels[1];
  // -infdB is a linear threshold of 0, so this run has its gate open throughout, as a threshold of
  // -1 must give.
  EXPECT_EQ(Envelope({"--threshold", "-infdB"}, "open.wav", 0), left);
  EXPECT_EQ(std::vector<float>(4000, 0.0f), right);
}

TEST_F(SettingsTest, TheDefaultsAreThePinsDefaultTexts) {
  // Half a second loud, then 1.5 s quiet: longer than the default hold.
  std::vector<float> x;
  // The period is 16000 samples, 2 s at 8000 Hz: 4000 loud, then 12000 quiet. The default hold of
  // 1000 ms lasts 8000 samples, so it runs out about 4000 samples before the next burst and its
  // length shows in the output.
  for (uint32_t n = 0; n < 32000; ++n) {
    x.push_back(static_cast<float>((n % 16000 < 4000 ? 0.6 : 0.002) * Noise(12, n)));
  }
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {x});
  const std::vector<float> explicit_defaults =
      Envelope({"--width-ms", "10", "--hold-ms", "1000", "--threshold", "0.01", "--math", "peak",
                "--mode", "continuous"},
               "explicit.wav");
  EXPECT_EQ(explicit_defaults, Envelope({}, "defaults.wav"));
  // A hold of 100 ms must change the result; otherwise this signal could not tell a wrong default
  // hold from the right one.
  EXPECT_NE(explicit_defaults, Envelope({"--hold-ms", "100"}, "shorter-hold.wav"));
}

TEST_F(SettingsTest, AThresholdInDecibelsIsTheLinearValue) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {BurstySignal(4000)});
  // -20 dB is 10^(-20/20) = 0.1. In rectangle mode an open gate gives 1 whatever the level, so the
  // comparison is about when the gate opens and closes.
  EXPECT_EQ(Envelope({"--threshold", "0.1", "--mode", "rectangle"}, "linear.wav"),
            Envelope({"--threshold", "-20dB", "--mode", "rectangle"}, "db.wav"));
}

// A timed list change, checked in the raw stream: with an always-open gate,
// rectangle gives exactly 1 from its sample on, and continuous gives the
// level before it.
struct ListChangeCase {
  const char* name;
  // Values for --set, passed in this order. The time before the colon counts samples, or seconds
  // when it ends in s.
  std::vector<std::string> changes;
  size_t from;  // first sample with 1.0
};

// Test names show the case.
void PrintTo(const ListChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class ListChangeTest : public SettingsTest, public ::testing::WithParamInterface<ListChangeCase> {};

TEST_P(ListChangeTest, ModeChangesAtTheExactSample) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {TwoLevelSignal(3000)});
  // --raw lets a change time serve directly as an index into the output. The window of 1 ms is 8
  // samples and so takes in a sample of magnitude 0.5, which makes the peak level a steady 0.5.
  std::vector<std::string> options{"--raw", "--threshold", "-infdB", "--width-ms",
                                   "1",     "--block",     "64"};
  for (const std::string& change : GetParam().changes) {
    options.insert(options.end(), {"--set", change});
  }
  const std::vector<float> out = Envelope(options, "out.wav");
  const size_t from = GetParam().from;
  // Together with the loop below this pins the change from both sides: a change one sample early
  // fails here, one sample late fails at k = from.
  EXPECT_EQ(0.5f, out[from - 1]);  // the peak level, in continuous mode
  for (size_t k = from; k < out.size(); ++k) ASSERT_EQ(1.0f, out[k]) << k;
}

// 0.12509 s at 8000 Hz is sample 1000.72, which truncates to 1000; rounding would give 1001. With
// blocks of 64, 1024 is exactly 16 blocks, while 1000 and 700 fall 40 and 60 samples into a block.
const ListChangeCase kListChangeCases[] = {
    {"InSamples", {"1000:mode=rectangle"}, 1000},
    {"InSecondsTruncated", {"0.12509s:mode=rectangle"}, 1000},
    {"AtABlockBoundary", {"1024:mode=rectangle"}, 1024},
    {"TheLastOfEqualTimesWins", {"700:mode=continuous", "700:mode=rectangle"}, 700},
};
INSTANTIATE_TEST_SUITE_P(Changes, ListChangeTest, ::testing::ValuesIn(kListChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, EqualTimesApplyInCommandLineOrder) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {TwoLevelSignal(3000)});
  const std::vector<std::string> common{"--raw", "--threshold", "-infdB", "--width-ms", "1"};
  auto with = [&](std::vector<std::string> extra, const std::string& name) {
    std::vector<std::string> options = common;
    options.insert(options.end(), extra.begin(), extra.end());
    return Envelope(options, name);
  };
  const std::vector<float> peak = with({}, "peak.wav");
  const std::vector<float> rms = with({"--set", "900:math=rms"}, "rms.wav");
  EXPECT_NE(peak, rms);
  // The sample before the change still has the peak level.
  EXPECT_EQ(0.5f, rms[899]);
  // Well after the change the window of 8 samples holds four of 0.5 and four of 0.25 in magnitude,
  // wherever it starts, so the RMS is sqrt(0.15625), about 0.3953. The root is not exact in float,
  // hence the tolerance.
  EXPECT_NEAR(std::sqrt((0.25 + 0.0625) / 2.0), rms[2000], 1e-6);
  // Both orders are tried because the results must be opposite: a tool that always preferred one
  // of the two items would pass one of these lines and fail the other.
  EXPECT_EQ(peak, with({"--set", "900:math=rms", "--set", "900:math=peak"}, "rms-peak.wav"));
  EXPECT_EQ(rms, with({"--set", "900:math=peak", "--set", "900:math=rms"}, "peak-rms.wav"));
}

}  // namespace
}  // namespace levelhawk_tool_tests
