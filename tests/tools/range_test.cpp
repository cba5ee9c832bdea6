// --from and --to: denoise writes only the range, and each of its samples
// is the one a run over the whole input gives, with a fixed threshold and
// with one that follows a floor that rises halfway; the gate's hold, the
// release and the kept start carry across the range's start.
#include <cmath>
#include <cstdio>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 8000;

// Bursts for 0.4 s of every second over noise at -60 dBFS that rises 12 dB
// at 8 s, in two channels, the second 12 dB down: 16 s.
Channels BurstsOverRisingNoise() {
  Channels x(2, std::vector<float>(16 * kRate));
  for (size_t c = 0; c < 2; ++c) {
    for (uint32_t i = 0; i < x[c].size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double noise = std::pow(10.0, (t >= 8.0 ? -48.0 : -60.0) / 20.0);
      const double burst = std::fmod(t, 1.0) < 0.4 ? 0.3 * std::sin(0.3 * i) : 0.0;
      x[c][i] = static_cast<float>((c == 0 ? 1.0 : 0.25) *
                                   (burst + noise * Noise(static_cast<uint32_t>(c) + 5, i)));
    }
  }
  return x;
}

class RangeTest : public ToolTest {};

TEST_F(RangeTest, DenoisesRangeIsThatStretchOfTheWholeRunToTheBit) {
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, BurstsOverRisingNoise());
  const struct {
    std::vector<std::string> settings;
    const char* from;  // empty: not given
    const char* to;
    size_t begin, end;  // the samples they name
  } cases[] = {
      // The automatic threshold, which here follows the floor up at 8 s;
      // the range starts inside a burst and crosses the step.
      {{}, "3.3s", "12.7s", 26400, 101600},
      {{}, "40001", "", 40001, 128000},
      {{}, "", "2500ms", 0, 20000},
      {{"--link", "off"}, "7.9s", "8.45s", 63200, 67600},
      // A fixed threshold, the range starting in the hold after a burst.
      {{"--threshold", "-30dB"}, "1.45s", "9.6s", 11600, 76800},
      {{"--threshold", "-30dB", "--release", "0", "--keep-start", "off"},
       "3203",
       "3204",
       3203,
       3204},
  };
  for (const auto& c : cases) {
    std::vector<std::string> whole{"denoise", "-q", Path("in.wav"), Path("whole.wav")};
    whole.insert(whole.end(), c.settings.begin(), c.settings.end());
    Succeed(whole);
    std::vector<std::string> part{"denoise", "-q", Path("in.wav"), Path("part.wav")};
    part.insert(part.end(), c.settings.begin(), c.settings.end());
    if (*c.from != '\0') part.insert(part.end(), {"--from", c.from});
    if (*c.to != '\0') part.insert(part.end(), {"--to", c.to});
    Succeed(part);
    const std::string where = CommandText(part);
    const Channels all = ReadAudio(Path("whole.wav")).channels;
    const Channels kept = ReadAudio(Path("part.wav")).channels;
    ASSERT_EQ(2u, kept.size()) << where;
    for (size_t ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(c.end - c.begin, kept[ch].size()) << where;
      size_t silenced = 0;
      for (size_t i = 0; i < kept[ch].size(); ++i) {
        ASSERT_EQ(all[ch][c.begin + i], kept[ch][i]) << where << ", channel " << ch << ", " << i;
        silenced += kept[ch][i] == 0.0f;
      }
      // The gate works in the range: not every sample passes unchanged.
      if (kept[ch].size() > 10000) {
        EXPECT_GT(silenced, 1000u) << where;
      }
    }
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
