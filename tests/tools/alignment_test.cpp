// The output's timing: --raw gives the module's stream with its delay of
// W - 1 samples, and by default the output lines up with the input. PCM goes
// through Preroll code for code in every container and sample format.
#include <gtest/gtest.h>

#include <ostream>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

struct FormatCase {
  const char* name;
  const char* extension;
  int format;
  int bits;  // 0 for float
  int rate;
  int channels;
  const char* width_ms;  // nullptr: the default, 10 ms
  size_t window;         // W as the module computes it
};

// Test names show the case.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

const FormatCase kFormatCases[] = {
    {"Pcm16WavAtTheDefaultWidth", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 44100, 1, nullptr,
     441},
    {"Pcm24WavAtOneMillisecond", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 44100, 1, "1", 44},
    {"FloatWavAtTwoMilliseconds", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 44100, 1, "2", 88},
    {"StereoPcm16WavAt48kHz", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 48000, 2, nullptr, 480},
    {"Pcm16FlacAt48kHz", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 48000, 1, "1", 48},
    {"StereoPcm24Aiff", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 44100, 2, "3", 132},
    {"FloatWavAtAWidthBelowOneSample", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 8000, 1, "0.05",
     1},
};

class AlignmentTest : public ToolTest, public ::testing::WithParamInterface<FormatCase> {
 protected:
  // Noise of large amplitude, on the format's grid, different per channel.
  std::string MakeInput() {
    const FormatCase& c = GetParam();
    Channels channels(static_cast<size_t>(c.channels));
    for (size_t ch = 0; ch < channels.size(); ++ch) {
      for (uint32_t n = 0; n < 5000; ++n) {
        const double value = 0.9 * Noise(static_cast<uint32_t>(ch) + 1, n);
        channels[ch].push_back(c.bits == 0 ? static_cast<float>(value) : OnPcmGrid(value, c.bits));
      }
    }
    const std::string path = Path(std::string("in.") + c.extension);
    WriteAudio(path, c.format, c.rate, channels);
    return path;
  }

  std::vector<std::string> EnvelopeArguments(const std::string& input, bool raw) {
    const FormatCase& c = GetParam();
    std::vector<std::string> arguments{"envelope", input, Path(std::string("out.") + c.extension),
                                       "--preroll", Path(std::string("pre.") + c.extension)};
    if (c.width_ms != nullptr) arguments.insert(arguments.end(), {"--width-ms", c.width_ms});
    if (raw) arguments.push_back("--raw");
    return arguments;
  }

  void ExpectSameLayout(const AudioRead& in, const AudioRead& written) {
    EXPECT_EQ(in.format, written.format);
    EXPECT_EQ(in.rate, written.rate);
    ASSERT_EQ(in.channels.size(), written.channels.size());
    EXPECT_EQ(in.channels[0].size(), written.channels[0].size());
  }
};

TEST_P(AlignmentTest, RawPrerollIsTheInputDelayedByTheWindowMinusOneCodeForCode) {
  const std::string input = MakeInput();
  Succeed(EnvelopeArguments(input, true));
  const AudioRead in = ReadAudio(input);
  const AudioRead preroll = ReadAudio(Path(std::string("pre.") + GetParam().extension));
  ExpectSameLayout(in, preroll);
  ExpectSameLayout(in, ReadAudio(Path(std::string("out.") + GetParam().extension)));
  const size_t window = GetParam().window;
  for (size_t c = 0; c < in.codes.size(); ++c) {
    const std::vector<int32_t>& original = in.codes[c];
    const std::vector<int32_t>& delayed = preroll.codes[c];
    ASSERT_EQ(original.size(), delayed.size());
    // The first W samples fill the window; the very first input sample has
    // left it by the time the first level is measured.
    for (size_t k = 0; k < window && k < delayed.size(); ++k) ASSERT_EQ(0, delayed[k]) << k;
    for (size_t k = window; k < delayed.size(); ++k) {
      ASSERT_EQ(original[k - (window - 1)], delayed[k]) << "channel " << c << " sample " << k;
    }
  }
}

TEST_P(AlignmentTest, AlignedOutputHasTheInputsLengthAndPrerollLinesUpWithIt) {
  const std::string input = MakeInput();
  Succeed(EnvelopeArguments(input, false));
  const AudioRead in = ReadAudio(input);
  const AudioRead preroll = ReadAudio(Path(std::string("pre.") + GetParam().extension));
  ExpectSameLayout(in, preroll);
  ExpectSameLayout(in, ReadAudio(Path(std::string("out.") + GetParam().extension)));
  for (size_t c = 0; c < in.codes.size(); ++c) {
    EXPECT_EQ(0, preroll.codes[c][0]);  // left the window during the fill
    for (size_t i = 1; i < in.codes[c].size(); ++i) {
      ASSERT_EQ(in.codes[c][i], preroll.codes[c][i]) << "channel " << c << " sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AlignmentTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levelhawk_tool_tests
