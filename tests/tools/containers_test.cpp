// Containers: the extension table, each entry checked against the stream's
// rate and channels with the reason when refused; WAV streams with a header
// of the tool's own; raw samples in and out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint16_t Little16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

class ContainerTest : public ToolTest {
 protected:
  // Bursts of noise on the 16-bit grid, `channels` channels at `rate`.
  std::string MakeInput(const std::string& name, int rate, int channels, int format) {
    Channels input(static_cast<size_t>(channels));
    for (size_t c = 0; c < input.size(); ++c) {
      for (uint32_t n = 0; n < 12000; ++n) {
        input[c].push_back(OnPcmGrid(
            (n % 4000 < 2000 ? 0.5 : 0.001) * Noise(static_cast<uint32_t>(c) + 7, n), 16));
      }
    }
    WriteAudio(Path(name), format, rate, input);
    return Path(name);
  }
};

TEST_F(ContainerTest, EveryExtensionOfTheTableWritesItsContainer) {
  const std::string pcm = MakeInput("in.wav", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  struct Case {
    const char* name;
    int format;  // container | codec as libsndfile reads it back; codec 0: the input's PCM
  };
  const Case cases[] = {
      {"o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"o.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"o.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"o.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"o.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
      {"o.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"o.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"o.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"o.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
  };
  for (const Case& c : cases) {
    Succeed({"denoise", pcm, Path(c.name)});
    const AudioRead read = ReadAudio(Path(c.name));
    EXPECT_EQ(c.format, read.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK)) << c.name;
    EXPECT_EQ(48000, read.rate) << c.name;
    ASSERT_EQ(2u, read.channels.size()) << c.name;
    // Lossy codecs may pad; the rest keep the length to the sample.
    const bool lossy = (c.format & SF_FORMAT_SUBMASK) >= SF_FORMAT_VORBIS;
    if (!lossy) {
      EXPECT_EQ(12000u, read.channels[0].size()) << c.name;
    }
  }
}

TEST_F(ContainerTest, EntriesTheStreamDoesNotFitAreRefusedWithTheReason) {
  const std::string at44 = MakeInput("in44.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string three = MakeInput("in3.wav", 48000, 3, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string at96 = MakeInput("in96.wav", 96000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{"denoise", at44, Path("o.opus")}, "Opus takes only 8, 12, 16, 24 and 48 kHz"},
      {{"denoise", three, Path("o.mp3")}, "MP3 takes at most 2 channels"},
      {{"denoise", at96, Path("o.mp3")}, "MP3 takes only 8 to 48 kHz"},
      {{"denoise", at96, Path("o.flac"), "--format", "float"}, "--format float cannot be written"},
      {{"denoise", at44, Path("o.xyz")}, "wav, flac, aif, aiff, ogg, oga, au, w64, rf64, caf"},
      {{"denoise", at44, "-", "--type", "mp4"}, "--type: 'mp4' is not one of"},
      {{"denoise", at44, Path("o.ogg"), "--format", "pcm16"}, "holds its own codec only"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(2, run.exit_status) << CommandText(c.arguments) << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << CommandText(c.arguments) << "\n"
                                                         << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    for (const std::string& name : FolderEntries(folder)) {
      EXPECT_EQ(0u, name.rfind("in", 0)) << "left behind: " << name;
    }
  }
}

TEST_F(ContainerTest, AWavStreamHasStreamingSizesAndExtensibleAboveTwoChannels) {
  struct Case {
    int channels;
    int format;
    uint16_t tag;      // in the fmt chunk
    uint16_t sub_tag;  // of the extensible sub-format, 0 for none
    uint32_t fmt_size;
    uint16_t bits;
    uint32_t mask;  // the speakers of an extensible stream
  };
  const Case cases[] = {
      {1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 0, 16, 16, 0},
      {2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 0, 18, 32, 0},
      // Front left, right and centre.
      {3, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0xFFFE, 1, 40, 24, 0x7},
      // Front left and right, back left and right.
      {4, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0xFFFE, 1, 40, 16, 0x33},
      // 5.1: front left, right, centre, low frequency, back left and right.
      {6, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0xFFFE, 3, 40, 32, 0x3F},
      // 7.1: 5.1 and side left and right.
      {8, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0xFFFE, 1, 40, 16, 0x63F},
  };
  for (const Case& c : cases) {
    const std::string input = MakeInput("in.wav", 44100, c.channels, c.format);
    Succeed({"envelope", input, Path("file.wav")});
    const ToolRun run = RunToolWithStreams({"envelope", "-", "-"}, input, Path("piped.wav"));
    ASSERT_EQ(0, run.exit_status) << run.err;
    const std::string bytes = ReadBytes(Path("piped.wav"));
    ASSERT_GT(bytes.size(), 68u);
    EXPECT_EQ("RIFF", bytes.substr(0, 4));
    EXPECT_EQ(0xFFFFFFFFu, Little32(bytes, 4));
    EXPECT_EQ("WAVEfmt ", bytes.substr(8, 8));
    EXPECT_EQ(c.fmt_size, Little32(bytes, 16));
    // The fmt chunk, field by field.
    const uint32_t block_align = static_cast<uint32_t>(c.channels) * c.bits / 8;
    EXPECT_EQ(c.tag, Little16(bytes, 20)) << c.channels;
    EXPECT_EQ(c.channels, Little16(bytes, 22)) << c.channels;
    EXPECT_EQ(44100u, Little32(bytes, 24)) << c.channels;
    EXPECT_EQ(44100u * block_align, Little32(bytes, 28)) << c.channels;
    EXPECT_EQ(block_align, Little16(bytes, 32)) << c.channels;
    EXPECT_EQ(c.bits, Little16(bytes, 34)) << c.channels;
    if (c.fmt_size >= 18) {
      EXPECT_EQ(c.fmt_size - 18, Little16(bytes, 36)) << c.channels;  // the extension's size
    }
    if (c.sub_tag != 0) {
      EXPECT_EQ(c.bits, Little16(bytes, 38)) << c.channels;  // valid bits
      EXPECT_EQ(c.mask, Little32(bytes, 40)) << c.channels;
      // The sub-format GUID: the tag, then KSDATAFORMAT's fixed tail.
      EXPECT_EQ(c.sub_tag, Little32(bytes, 44)) << c.channels;
      EXPECT_EQ(std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12),
                bytes.substr(48, 12))
          << c.channels;
    }
    const size_t data = 20 + c.fmt_size;
    EXPECT_EQ("data", bytes.substr(data, 4));
    EXPECT_EQ(0xFFFFFFFFu, Little32(bytes, data + 4));
    // The samples are the file's, byte for byte.
    const std::string file = ReadBytes(Path("file.wav"));
    const std::string samples = bytes.substr(data + 8);
    EXPECT_EQ(file.substr(file.size() - samples.size()), samples) << c.channels;
  }
}

uint32_t Big32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// What sox says on stderr when it reads `path` (its warnings among it).
std::string SoxReads(const std::string& path) {
  const std::string said = path + ".sox";
  const int status = std::system(("sox '" + path + "' -n stat 2> '" + said + "'").c_str());
  EXPECT_EQ(0, status) << path;
  return ReadBytes(said);
}

TEST_F(ContainerTest, AuFilesAndStreamsAreReadBySoxWithoutAWarning) {
  struct Case {
    const char* format;  // --format, or "" for the input's
    int input;           // the input's format
    uint32_t encoding;   // AU's code
    uint32_t sample_bytes;
  };
  const Case cases[] = {
      {"", SF_FORMAT_AU | SF_FORMAT_PCM_16, 3, 2},
      {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 3},
      {"float", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 4},
      {"", SF_FORMAT_AU | SF_FORMAT_ULAW, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string input = MakeInput("in.au", 44100, 2, c.input);
    std::vector<std::string> arguments{"envelope", input, Path("file.au")};
    if (*c.format != '\0') arguments.insert(arguments.end(), {"--format", c.format});
    Succeed(arguments);
    // Standard input does not say its length: AU's "unknown" size.
    arguments[1] = "-";
    arguments[2] = "-";
    arguments.insert(arguments.end(), {"--type", "au"});
    const ToolRun piped = RunToolWithStreams(arguments, input, Path("piped.au"));
    ASSERT_EQ(0, piped.exit_status) << piped.err;
    for (const char* name : {"file.au", "piped.au"}) {
      const bool piped = std::string(name) == "piped.au";
      const std::string bytes = ReadBytes(Path(name));
      ASSERT_GT(bytes.size(), 28u) << name;
      EXPECT_EQ(".snd", bytes.substr(0, 4)) << name;
      EXPECT_EQ(28u, Big32(bytes, 4)) << name;  // the header, its annotation of zeros
      EXPECT_EQ(piped ? 0xFFFFFFFFu : 12000u * 2 * c.sample_bytes, Big32(bytes, 8)) << name;
      EXPECT_EQ(c.encoding, Big32(bytes, 12)) << name;
      EXPECT_EQ(44100u, Big32(bytes, 16)) << name;
      EXPECT_EQ(2u, Big32(bytes, 20)) << name;
      EXPECT_EQ(std::string(4, '\0'), bytes.substr(24, 4)) << name;
      EXPECT_EQ(28u + 12000u * 2 * c.sample_bytes, bytes.size()) << name;
      EXPECT_EQ(std::string::npos, SoxReads(Path(name)).find("WARN")) << name;
    }
    // The samples are the same either way.
    EXPECT_TRUE(ReadBytes(Path("file.au")).substr(28) == ReadBytes(Path("piped.au")).substr(28));
  }
}

TEST_F(ContainerTest, RawSamplesInAndOut) {
  const std::string input = MakeInput("in.wav", 22050, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  Succeed({"denoise", input, Path("file.wav")});
  // The output's samples as raw bytes: the file's data chunk.
  const std::string file = ReadBytes(Path("file.wav"));
  const std::string data = file.substr(file.size() - 12000 * 2 * 2);
  ASSERT_EQ(
      0,
      RunToolWithStreams({"denoise", "-", "-", "--type", "raw"}, input, Path("o.raw")).exit_status);
  EXPECT_EQ(data, ReadBytes(Path("o.raw")));
  // And back in: the raw input gives the same output as the file.
  WriteBytes(Path("in.raw"), ReadBytes(input).substr(ReadBytes(input).size() - 12000 * 2 * 2));
  const ToolRun raw = RunToolWithStreams({"denoise", "--rate", "22050", "--channels", "2",
                                          "--encoding", "pcm16", "-", "-", "--type", "raw"},
                                         Path("in.raw"), Path("again.raw"));
  ASSERT_EQ(0, raw.exit_status) << raw.err;
  EXPECT_EQ(data, ReadBytes(Path("again.raw")));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"denoise", "--rate", "22050", Path("in.raw"), Path("x.wav")},
        std::vector<std::string>{"denoise", "--rate", "22050", "--channels", "2", "--encoding",
                                 "pcm12", Path("in.raw"), Path("x.wav")}}) {
    const ToolRun refused = RunTool(arguments);
    EXPECT_EQ(2, refused.exit_status) << CommandText(arguments) << "\n" << refused.err;
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
