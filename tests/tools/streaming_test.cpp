// The streaming tool against the whole-file reference: the same outputs, bit
// for bit, over file lengths around the window and the tool's chunk, channel
// counts, block sizes, alignments, list changes and setting files; and the
// same again when the input comes through a pipe and the output goes to one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "pin_units.h"
#include "tool_test_support.h"
#include "whole_file_reference.h"

namespace levelhawk_tool_tests {
namespace {

// Each case is turned into two descriptions of the same run: command-line options for the tool,
// and ReferenceSettings for RunWholeFile, which processes the same input from memory.
// StreamingTest::SetUp builds both from one StreamCase and writes the WAV files, then the three
// parameterised tests compare envelope, denoise and piped output bit for bit. The two descriptions
// must stay in step, because a difference between them looks just like a fault in the tool. Files
// are 32-bit float, so samples pass through them without rounding. A last test, outside the table,
// compares one thread with six.
struct StreamCase {
  const char* name;
  size_t frames;
  int channels;
  int rate;
  int32_t block;
  // Kept as text because it goes to the command line unchanged; SetUp parses the same text for the
  // reference.
  const char* width_ms;
  bool raw;
  // The second half is the sample, the pin and the item number, written by hand to match the text:
  // "16383:math=avgabs" is {16383, 6, 1}, as Math is pin 6 and Mode pin 7. A time may lie past the
  // last input sample, as 50439 does with 50000 frames.
  std::vector<std::pair<std::string, ReferenceChange>> changes;  // --set text, as resolved
  bool threshold_file;  // per channel, shorter than the input
  bool hold_file;       // mono
  bool width_file;      // mono: the raw stream
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

// Around W = 441 (10 ms at 44.1 kHz), the tool's chunk of 65536 samples and
// a quarter of it.
const StreamCase kCases[] = {
    {"OneSample", 1, 1, 44100, 1024, "10", false, {}, false, false, false},
    {"ShorterThanTheWindow", 440, 2, 44100, 64, "10", false, {}, false, false, false},
    {"OneWindow", 441, 1, 44100, 1024, "10", false, {}, false, false, false},
    {"OneChunkLessOne", 16383, 1, 44100, 1024, "10", false, {}, false, false, false},
    {"OneChunkAndOne", 16385, 3, 44100, 1000, "10", false, {}, false, false, false},
    {"OneWholeChunkLessOne", 65535, 1, 44100, 1024, "10", false, {}, false, false, false},
    {"OneWholeChunkAndOne", 65537, 2, 44100, 1000, "10", false, {}, false, false, false},
    {"BlockOfOne", 3000, 1, 8000, 1, "2", false, {}, false, false, false},
    {"BlockLargerThanTheChunk", 210001, 2, 48000, 100000, "10", false, {}, false, false, false},
    {"OddBlockRaw", 40000, 2, 44100, 777, "10", true, {}, false, false, false},
    {"WindowOfOneSample", 20000, 1, 8000, 512, "0.05", false, {}, false, false, false},
    {"WideWindow", 60000, 1, 48000, 4096, "500", false, {}, false, false, false},
    {"ChangesInAndAcrossChunks",
     50000,
     2,
     44100,
     1024,
     "10",
     false,
     {{"0:math=rms", {0, 6, 2}},
      {"16383:math=avgabs", {16383, 6, 1}},
      {"16384:math=peak", {16384, 6, 0}},
      {"20000:mode=rectangle", {20000, 7, 1}},
      {"32768:mode=continuous", {32768, 7, 0}},
      {"32768:math=rms", {32768, 6, 2}},
      {"32768:math=avgabs", {32768, 6, 1}},
      {"49990:math=peak", {49990, 6, 0}},
      {"50439:math=rms", {50439, 6, 2}}},
     false,
     false,
     false},
    {"ChangesAcrossTheWholeChunk",
     70000,
     1,
     44100,
     1024,
     "10",
     false,
     {{"65535:math=peak", {65535, 6, 0}}, {"65536:mode=rectangle", {65536, 7, 1}}},
     false,
     false,
     false},
    {"SettingFiles", 45000, 2, 44100, 1024, "10", false, {}, true, true, false},
    {"WidthFromAFile", 30000, 1, 44100, 1024, "10", false, {}, false, false, true},
    {"EightChannels",
     20000,
     8,
     44100,
     1024,
     "10",
     false,
     {{"5000:math=rms", {5000, 6, 2}}},
     false,
     false,
     false},
};

// Bursts of noise over a low noise floor, different on every channel.
Channels MakeInput(size_t frames, int channels) {
  Channels input(static_cast<size_t>(channels));
  for (size_t c = 0; c < input.size(); ++c) {
    // Channel 0 repeats after 2500 samples and bursts for the first 1250, channel 1 after 3200 and
    // 1600. Gates therefore open at different times, and swapped or mixed channels cannot go
    // unnoticed.
    const uint32_t period = 2500u + 700u * static_cast<uint32_t>(c);
    for (uint32_t n = 0; n < frames; ++n) {
      const bool burst = n % period < period / 2;
      const double value = (burst ? 0.6 : 0.002) * Noise(static_cast<uint32_t>(c) + 11, n);
      input[c].push_back(static_cast<float>(value));
    }
  }
  return input;
}

// Bit for bit, NaN and signed zeros included.
void ExpectSameBits(const Channels& expected, const Channels& actual, const std::string& what) {
  // The sizes are checked before anything is indexed. A failed ASSERT_ leaves only this function,
  // so the calling test goes on to its next comparison.
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (size_t c = 0; c < expected.size(); ++c) {
    ASSERT_EQ(expected[c].size(), actual[c].size()) << what << " channel " << c;
    for (size_t i = 0; i < expected[c].size(); ++i) {
      // Comparing floats with == would fail for two equal NaNs and pass for 0 against -0, so the
      // bits are compared as integers.
      uint32_t a = 0, b = 0;
      std::memcpy(&a, &expected[c][i], 4);
      std::memcpy(&b, &actual[c][i], 4);
      ASSERT_EQ(a, b) << what << " channel " << c << " sample " << i << ": " << expected[c][i]
                      << " != " << actual[c][i];
    }
  }
}

// Prepares one case for the three tests below: the input in memory and as in.wav, the settings for
// the reference, and the matching options for the tool.
class StreamingTest : public ToolTest, public ::testing::WithParamInterface<StreamCase> {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    const StreamCase& c = GetParam();
    input = MakeInput(c.frames, c.channels);
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.rate, input);
    settings.block = c.block;
    settings.raw = c.raw;
    // The reference takes pin values, not milliseconds. A plain number becomes one channel with
    // one sample, the same shape that a setting file gets further down.
    settings.width = {{levelhawk::MillisecondsToPinValue(std::stod(c.width_ms))}};
    for (const auto& change : c.changes) settings.changes.push_back(change.second);
    // The order matters: the width file branch below removes --width-ms and its number by
    // position, as items 2 and 3. Anything new belongs after these four.
    options = {"--block", std::to_string(c.block), "--width-ms", c.width_ms};
    if (c.raw) options.push_back("--raw");
    for (const auto& change : c.changes) options.insert(options.end(), {"--set", change.first});
    if (c.threshold_file) {
      Channels thresholds(static_cast<size_t>(c.channels));
      for (size_t ch = 0; ch < thresholds.size(); ++ch) {
        // Half as long as the input, so the last threshold has to hold for the rest: with 45000
        // frames the file ends after 22500 samples. Dividing n by 300 keeps each value for 300
        // samples.
        for (uint32_t n = 0; n < c.frames / 2; ++n) {
          thresholds[ch].push_back(static_cast<float>(0.03 + 0.02 * Noise(90 + ch, n / 300)));
        }
      }
      WriteAudio(Path("threshold.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.rate, thresholds);
      settings.threshold = thresholds;
      options.insert(options.end(), {"--threshold", Path("threshold.wav")});
    }
    if (c.hold_file) {
      Channels holds(1);
      // One channel for all input channels, and 1000 samples longer than the input, so the surplus
      // must not lengthen the output. The hold drops from 50 ms to 5 ms at sample 20000.
      for (uint32_t n = 0; n < c.frames + 1000; ++n) holds[0].push_back(n < 20000 ? 50.0f : 5.0f);
      WriteAudio(Path("hold.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.rate, holds);
      settings.hold = {{}};
      for (float ms : holds[0]) {
        // The file holds milliseconds, as the option expects; the reference needs the same values
        // converted for the pin.
        settings.hold[0].push_back(levelhawk::MillisecondsToPinValue(ms));
      }
      options.insert(options.end(), {"--hold-ms", Path("hold.wav")});
    }
    if (c.width_file) {
      // Steady stretches, so that the window fills between the changes.
      Channels widths(1);
      // At 44.1 kHz the width goes from 441 samples to about 132 at sample 12000.
      for (uint32_t n = 0; n < c.frames; ++n) widths[0].push_back(n < 12000 ? 10.0f : 3.0f);
      WriteAudio(Path("width.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.rate, widths);
      settings.width = {{}};
      for (float ms : widths[0]) {
        settings.width[0].push_back(levelhawk::MillisecondsToPinValue(ms));
      }
      // Takes out --width-ms and its number, so that the option is given once, with the file.
      options.erase(options.begin() + 2, options.begin() + 4);
      options.insert(options.end(), {"--width-ms", Path("width.wav")});
    }
  }

  // Puts the case's options after the command and its file names. The pipe test does not use it
  // for its second run, since there the options have to come first.
  std::vector<std::string> With(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }

  Channels input;
  // The same case as options below, in the form RunWholeFile takes; a change to one needs the same
  // change to the other.
  ReferenceSettings settings;
  std::vector<std::string> options;
};

TEST_P(StreamingTest, EnvelopeAndPrerollMatchTheWholeFileRun) {
  Succeed(With({"envelope", Path("in.wav"), Path("out.wav"), "--preroll", Path("pre.wav")}));
  const ReferenceStreams expected =
      RunWholeFile(LEVELHAWK_MODULE_PATH, GetParam().rate, input, settings);
  ExpectSameBits(expected.output, ReadAudio(Path("out.wav")).channels, "Output");
  ExpectSameBits(expected.preroll, ReadAudio(Path("pre.wav")).channels, "Preroll");
}

TEST_P(StreamingTest, DenoiseMatchesTheWholeFileProduct) {
  // denoise has no --mode; only the Math changes apply to it.
  std::vector<std::string> arguments = With({"denoise", Path("in.wav"), Path("out.wav")});
  ReferenceSettings trapezoid = settings;
  // Item 2 of Mode is trapezoid. It is set by hand because denoise offers no choice of mode, and
  // it must hold for the whole run.
  trapezoid.mode = 2;
  trapezoid.changes.clear();
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--set" && arguments[i + 1].find("mode=") != std::string::npos) {
      arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                      arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      // The next pair has moved into position i, so i steps back for the loop to look there again.
      // In ChangesInAndAcrossChunks the mode changes at 20000 and 32768 follow each other, and the
      // second would otherwise be skipped.
      --i;
    }
  }
  for (const ReferenceChange& change : settings.changes) {
    // Pin 6 is Math. The filter keeps the order, which decides between changes at the same sample,
    // such as the two at 32768.
    if (change.pin == 6) trapezoid.changes.push_back(change);
  }
  // The reference is the module's product per channel: each channel its own
  // gate, no release, the window filled from the first sample, no look-ahead.
  arguments.insert(arguments.end(),
                   {"--link", "off", "--release", "0", "--keep-start", "off", "--lookahead", "0"});
  // denoise's own defaults are not the pins'; the reference has the pins'.
  for (const char* option : {"--threshold", "--hold-ms"}) {
    // A case with setting files already has these options, and its values must stand. Otherwise
    // the pins' defaults are added: the third character, t or h, tells the threshold of 0.01 from
    // the hold of 1000 ms.
    if (std::find(arguments.begin(), arguments.end(), option) == arguments.end()) {
      arguments.insert(arguments.end(), {option, option[2] == 't' ? "0.01" : "1000"});
    }
  }
  Succeed(arguments);
  const ReferenceStreams streams =
      RunWholeFile(LEVELHAWK_MODULE_PATH, GetParam().rate, input, trapezoid);
  Channels expected = streams.preroll;
  for (size_t c = 0; c < expected.size(); ++c) {
    for (size_t i = 0; i < expected[c].size(); ++i) {
      // The product of two floats is exact in double, so the cast back to float is the only
      // rounding.
      expected[c][i] = static_cast<float>(static_cast<double>(streams.preroll[c][i]) *
                                          static_cast<double>(streams.output[c][i]));
    }
  }
  ExpectSameBits(expected, ReadAudio(Path("out.wav")).channels, "denoised");
}

TEST_P(StreamingTest, APipeInAndOutGivesTheSameSamples) {
  // The file result is the yardstick here. The first test already compares it with the reference,
  // so agreement between file and pipe is enough.
  Succeed(With({"envelope", Path("in.wav"), Path("file.wav")}));
  // The options first, this time: "-" must not be taken for an option's value.
  std::vector<std::string> arguments{"envelope", "--quiet"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-", "-"});
  // in.wav goes to the tool's standard input, and its standard output is collected in piped.wav,
  // which can then be read like any other result.
  const ToolRun piped = RunToolWithStreams(arguments, Path("in.wav"), Path("piped.wav"));
  ASSERT_EQ(0, piped.exit_status) << piped.err;
  ExpectSameBits(ReadAudio(Path("file.wav")).channels, ReadAudio(Path("piped.wav")).channels,
                 "piped Output");
}

// Runs the three tests above once for each entry of the table. The names are used as they stand
// and must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Streams, StreamingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, ChannelsInParallelGiveTheSameBitsAsOneThread) {
  // Six channels, so that -j 6 can give each its own thread. Their signals differ, which makes a
  // result stored under the wrong channel show up as well.
  const Channels input = MakeInput(40000, 6);
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, input);
  Succeed(
      {"envelope", Path("in.wav"), Path("one.wav"), "--preroll", Path("one_pre.wav"), "-j", "1"});
  Succeed(
      {"envelope", Path("in.wav"), Path("six.wav"), "--preroll", Path("six_pre.wav"), "-j", "6"});
  // The samples, not the bytes: the PEAK chunk carries the time of writing.
  ExpectSameBits(ReadAudio(Path("one.wav")).channels, ReadAudio(Path("six.wav")).channels,
                 "Output");
  ExpectSameBits(ReadAudio(Path("one_pre.wav")).channels, ReadAudio(Path("six_pre.wav")).channels,
                 "Preroll");
}

}  // namespace
}  // namespace levelhawk_tool_tests
