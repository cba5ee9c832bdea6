// The numbers the tool gets out of the module: the plain level, the
// de-noiser, and the driving loop's independence from block size and
// channel count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 8000;
constexpr size_t kWindowAtOneMs = 8;  // trunc(8000 x 1 x 0.001f)

// Magnitudes within [0.1, 0.9], signs mixed: a level that never touches 0.
std::vector<float> LivelySignal(size_t frames) {
  std::vector<float> samples;
  for (uint32_t n = 0; n < frames; ++n) {
    const double magnitude = 0.5 + 0.4 * Noise(7, n);
    samples.push_back(static_cast<float>(Noise(8, n) < 0.0 ? -magnitude : magnitude));
  }
  return samples;
}

// The level over input samples [i, i + W), zeros past the end, written
// plainly in double.
double ReferenceLevel(const std::vector<float>& x, size_t i, size_t window,
                      const std::string& math) {
  double peak = 0.0, sum_abs = 0.0, sum_squares = 0.0;
  for (size_t j = i; j < i + window; ++j) {
    const double v = j < x.size() ? static_cast<double>(x[j]) : 0.0;
    peak = std::max(peak, std::fabs(v));
    sum_abs += std::fabs(v);
    sum_squares += v * v;
  }
  if (math == "peak") return peak;
  if (math == "avgabs") return sum_abs / static_cast<double>(window);
  return std::sqrt(sum_squares / static_cast<double>(window));
}

class PlainLevelTest : public ToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlainLevelTest,
       AThresholdBelowEveryLevelInContinuousModeGivesThePlainLevelAfterFillAndRamp) {
  const std::string math = GetParam();
  const std::vector<float> x = LivelySignal(3000);
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {x});
  Succeed({"envelope", Path("in.wav"), Path("out.wav"), "--threshold", "-infdB", "--width-ms", "1",
           "--math", math});
  const std::vector<float> out = ReadAudio(Path("out.wav")).channels[0];
  ASSERT_EQ(x.size(), out.size());

  const size_t w = kWindowAtOneMs;
  EXPECT_EQ(0.0f, out[0]);  // still filling the window
  for (size_t i = 1; i < out.size(); ++i) {
    const double level = ReferenceLevel(x, i, w, math);
    // The gate opens on the first measured sample with a ramp of W samples.
    const double factor = i <= w ? static_cast<double>(i) / static_cast<double>(w) : 1.0;
    if (math == "peak") {
      // Peaks are exact magnitudes of samples: no rounding but the one store.
      ASSERT_EQ(static_cast<float>(static_cast<double>(static_cast<float>(level)) * factor), out[i])
          << "sample " << i;
    } else {
      // The running sums gather float rounding between their full passes.
      ASSERT_NEAR(level * factor, out[i], 1e-5) << "sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Measures, PlainLevelTest, ::testing::Values("peak", "avgabs", "rms"),
                         [](const auto& info) { return std::string(info.param); });

struct DenoiseCase {
  const char* name;
  int format;
  int bits;
};

// Test names show the case.
void PrintTo(const DenoiseCase& c, std::ostream* os) {
  *os << c.name;
}

class DenoiseTest : public ToolTest, public ::testing::WithParamInterface<DenoiseCase> {};

TEST_P(DenoiseTest, DenoiseSilencesTheGapsAndKeepsTheBurstsUnchanged) {
  constexpr int kDenoiseRate = 44100;
  constexpr size_t kWindow = 220;     // 5 ms
  constexpr size_t kHold = 882;       // 20 ms
  constexpr size_t kLookahead = 441;  // denoise's default, 10 ms
  struct Burst {
    size_t begin, end;
  };
  const Burst bursts[] = {{13230, 22050}, {35280, 44100}, {57330, 59535}};
  const size_t frames = 70560;
  const int bits = GetParam().bits;
  std::vector<float> x(frames);
  for (size_t n = 0; n < frames; ++n) {
    double value = 0.01 * Noise(3, static_cast<uint32_t>(n));
    for (const Burst& burst : bursts) {
      if (n >= burst.begin && n < burst.end) {
        value += 0.5 *
                 std::sin(2.0 * M_PI * 300.0 * static_cast<double>(n - burst.begin) / kDenoiseRate);
      }
    }
    x[n] = bits == 0 ? static_cast<float>(value) : OnPcmGrid(value, bits);
  }
  WriteAudio(Path("in.wav"), GetParam().format, kDenoiseRate, {x});
  Succeed({"denoise", Path("in.wav"), Path("out.wav"), "--width-ms", "5", "--hold-ms", "20",
           "--threshold", "0.05", "--release", "0"});
  const AudioRead in = ReadAudio(Path("in.wav"));
  const AudioRead out = ReadAudio(Path("out.wav"));
  EXPECT_EQ(in.format, out.format);
  ASSERT_EQ(frames, out.channels[0].size());

  // Gaps: closed from one hold and one ramp after a burst until the
  // look-ahead and the window reach the next one.
  size_t silent_from = 0;
  size_t checked_gap = 0;
  for (size_t b = 0; b <= 3; ++b) {
    const size_t silent_to = b < 3 ? bursts[b].begin - kWindow + 1 - kLookahead : frames;
    for (size_t i = silent_from; i < silent_to; ++i, ++checked_gap) {
      ASSERT_EQ(0.0f, out.channels[0][i]) << "gap sample " << i;
    }
    if (b < 3) silent_from = bursts[b].end + kHold + kWindow;
  }
  EXPECT_GT(checked_gap, frames / 2);
  // Bursts: the opening ramp ends within a few samples of the burst's start,
  // and from then on the input passes unchanged.
  for (const Burst& burst : bursts) {
    for (size_t i = burst.begin + 4; i < burst.end; ++i) {
      ASSERT_EQ(in.channels[0][i], out.channels[0][i]) << "burst sample " << i;
    }
  }
}

const DenoiseCase kDenoiseCases[] = {
    {"Float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
    {"Pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
    {"Pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
};
INSTANTIATE_TEST_SUITE_P(Formats, DenoiseTest, ::testing::ValuesIn(kDenoiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bursts of the lively signal with quiet stretches, so that the gate opens
// and closes.
std::vector<float> BurstySignal(size_t frames, uint32_t seed) {
  std::vector<float> x = LivelySignal(frames);
  for (size_t n = 0; n < frames; ++n) {
    if ((n / 700) % 2 == 1)
      x[n] = static_cast<float>(0.001 * Noise(seed, static_cast<uint32_t>(n)));
  }
  return x;
}

const std::vector<std::string> kBusySettings = {
    "--width-ms",          "1",     "--hold-ms",       "3",
    "--threshold",         "0.02",  "--raw",           "--set",
    "500:mode=trapezoid",  "--set", "1024:math=rms",   "--set",
    "2047:mode=rectangle", "--set", "3000:math=avgabs"};

class DrivingLoopTest : public ToolTest {
 protected:
  AudioRead Envelope(const std::string& input, const std::string& name,
                     std::vector<std::string> extra) {
    std::vector<std::string> arguments{"envelope", input, Path(name + ".wav"), "--preroll",
                                       Path(name + "-pre.wav")};
    arguments.insert(arguments.end(), kBusySettings.begin(), kBusySettings.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    Succeed(arguments);
    AudioRead read = ReadAudio(Path(name + ".wav"));
    const AudioRead preroll = ReadAudio(Path(name + "-pre.wav"));
    read.channels.insert(read.channels.end(), preroll.channels.begin(), preroll.channels.end());
    return read;
  }
};

TEST_F(DrivingLoopTest, OutputDoesNotDependOnTheBlockSize) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {BurstySignal(5000, 1)});
  const AudioRead reference = Envelope(Path("in.wav"), "reference", {});
  size_t non_zero = 0;
  for (float v : reference.channels[0]) non_zero += v != 0.0f;
  EXPECT_GT(non_zero, 1000u);  // the gate did open
  for (const char* block : {"1", "2", "3", "7", "31", "64", "127", "1000", "1025", "8192"}) {
    const AudioRead blocked =
        Envelope(Path("in.wav"), std::string("block") + block, {"--block", block});
    EXPECT_EQ(reference.channels, blocked.channels) << "--block " << block;
  }
}

TEST_F(DrivingLoopTest, EachChannelOfAStereoFileRunsAsIfItWereAlone) {
  const std::vector<float> left = BurstySignal(5000, 1);
  std::vector<float> right = BurstySignal(5000, 2);
  std::rotate(right.begin(), right.begin() + 333, right.end());
  WriteAudio(Path("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {left, right});
  WriteAudio(Path("left.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {left});
  WriteAudio(Path("right.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {right});
  const AudioRead both = Envelope(Path("stereo.wav"), "both", {});
  const AudioRead alone_left = Envelope(Path("left.wav"), "alone-left", {});
  const AudioRead alone_right = Envelope(Path("right.wav"), "alone-right", {});
  ASSERT_EQ(4u, both.channels.size());  // Output left, right; Preroll left, right
  EXPECT_EQ(alone_left.channels[0], both.channels[0]);
  EXPECT_EQ(alone_right.channels[0], both.channels[1]);
  EXPECT_EQ(alone_left.channels[1], both.channels[2]);
  EXPECT_EQ(alone_right.channels[1], both.channels[3]);
  EXPECT_NE(both.channels[0], both.channels[1]);
}

}  // namespace
}  // namespace levelhawk_tool_tests
