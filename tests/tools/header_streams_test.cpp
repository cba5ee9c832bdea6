// WAV and AU headers the tool reads itself, built byte by byte, through a
// pipe and as a file: the same samples both ways, none taken from a chunk
// after the data, a stated data size of 0 read to the end with a note, and
// a chunk size that wraps in 32 bits refused at once rather than looped on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

void Little(std::string* bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Big(std::string* bytes, uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i)
    bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string ChunkHead(const char* tag, uint32_t size) {
  std::string chunk = tag;
  Little(&chunk, size, 4);
  return chunk;
}

std::string Fmt(uint32_t tag, uint32_t bits) {
  std::string chunk = ChunkHead("fmt ", 16);
  const uint32_t align = bits / 8;
  Little(&chunk, tag, 2);
  Little(&chunk, 1, 2);
  Little(&chunk, 8000, 4);
  Little(&chunk, 8000 * align, 4);
  Little(&chunk, align, 2);
  Little(&chunk, bits, 2);
  return chunk;
}

std::string Riff(const std::string& chunks) {
  std::string riff = "RIFF";
  Little(&riff, static_cast<uint32_t>(4 + chunks.size()), 4);
  return riff + "WAVE" + chunks;
}

// A LIST chunk of text, which read as samples would be loud.
std::string ListChunk() {
  static const char kText[] = "INFOISFT\x0e\0\0\0Lavf59.27.100";
  const std::string text(kText, sizeof kText);  // with the closing NUL: 26 bytes, even
  std::string chunk = ChunkHead("LIST", static_cast<uint32_t>(text.size()));
  return chunk + text;
}

constexpr uint32_t kFrames = 3001;

// A quiet tone as 16-bit codes, little- or big-endian, or as 8-bit offset codes.
std::string Codes(int bits, bool big_endian) {
  std::string bytes;
  for (uint32_t n = 0; n < kFrames; ++n) {
    const double value = 0.25 * std::sin(0.05 * n);
    if (bits == 8) {
      bytes.push_back(static_cast<char>(128 + static_cast<int>(std::lround(value * 127))));
    } else {
      const uint32_t code = static_cast<uint16_t>(static_cast<int16_t>(std::lround(value * 32767)));
      big_endian ? Big(&bytes, code, 2) : Little(&bytes, code, 2);
    }
  }
  return bytes;
}

// The tool on `input` through a real pipe (cat) or as the file itself,
// stopped after a minute, so that a loop shows as a failure, not a hang.
ToolRun RunOn(const std::string& folder, const std::string& input, bool through_pipe,
              const std::string& output) {
  const std::string err = folder + "/run.err";
  const std::string tool = std::string("timeout 60 '") + LEVELHAWK_TOOL_PATH + "' envelope -q ";
  const std::string command = "cd '" + folder + "' && " +
                              (through_pipe ? "cat '" + input + "' | " + tool + "- '" + output + "'"
                                            : tool + "'" + input + "' '" + output + "'") +
                              " 2>'" + err + "'";
  ToolRun run;
  const int status = std::system(command.c_str());
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadBytes(err);
  return run;
}

class HeaderStreamsTest : public ToolTest {};

TEST_F(HeaderStreamsTest, APipeAndAFileGiveTheSameSamplesAndNoneFromAfterTheData) {
  const std::string pcm16 = Codes(16, false);
  const std::string pcm8 = Codes(8, false);  // kFrames bytes: an odd data chunk
  std::string au_open = ".snd";
  Big(&au_open, 24, 4);
  Big(&au_open, 0xFFFFFFFF, 4);
  Big(&au_open, 3, 4);
  Big(&au_open, 8000, 4);
  Big(&au_open, 1, 4);
  std::string au_zero = au_open;
  au_zero.replace(8, 4, std::string(4, '\0'));
  const std::string note = "states a data size of 0; its samples are read to its end\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool noted;  // a data size of 0: one note, on the pipe and in the file
  };
  const Case cases[] = {
      {"list-after-data.wav",
       Riff(Fmt(1, 16) + ChunkHead("data", 2 * kFrames) + pcm16 + ListChunk()), false},
      {"odd-data-pad-list.wav",
       Riff(Fmt(1, 8) + ChunkHead("data", kFrames) + pcm8 + std::string(1, '\0') + ListChunk()),
       false},
      {"odd-chunk-before-data.wav",
       Riff(Fmt(1, 16) + ChunkHead("JUNK", 5) + "abcde" + std::string(1, '\0') +
            ChunkHead("data", 2 * kFrames) + pcm16),
       false},
      {"data-size-zero.wav", Riff(Fmt(1, 16) + ChunkHead("data", 0) + pcm16), true},
      {"au-size-open.au", au_open + Codes(16, true), false},
      {"au-size-zero.au", au_zero + Codes(16, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path(c.name), c.bytes);
    const ToolRun file = RunOn(folder, c.name, false, "file.wav");
    const ToolRun pipe = RunOn(folder, c.name, true, "pipe.wav");
    ASSERT_EQ(0, file.exit_status) << file.err;
    ASSERT_EQ(0, pipe.exit_status) << pipe.err;
    EXPECT_EQ(c.noted ? "note: input '" + std::string(c.name) + "' " + note : "", file.err);
    EXPECT_EQ(c.noted ? "note: input '-' " + note : "", pipe.err);
    const AudioRead from_file = ReadAudio(Path("file.wav"));
    const AudioRead from_pipe = ReadAudio(Path("pipe.wav"));
    ASSERT_EQ(1u, from_file.channels.size());
    EXPECT_EQ(kFrames, from_file.channels[0].size());
    EXPECT_EQ(from_file.channels, from_pipe.channels);
  }
}

// A data size of 0 with only metadata after it is an empty file, and is
// refused as one, not read as samples.
TEST_F(HeaderStreamsTest, AnEmptyDataChunkWithMetadataAfterItHoldsNoSamples) {
  WriteBytes(Path("empty.wav"), Riff(Fmt(1, 16) + ChunkHead("data", 0)));
  WriteBytes(Path("empty-list.wav"), Riff(Fmt(1, 16) + ChunkHead("data", 0) + ListChunk()));
  const ToolRun empty = RunOn(folder, "empty.wav", false, "out.wav");
  const ToolRun with_list = RunOn(folder, "empty-list.wav", false, "out.wav");
  EXPECT_NE(0, empty.exit_status);
  EXPECT_EQ(empty.exit_status, with_list.exit_status) << with_list.err;
  EXPECT_NE(std::string::npos, with_list.err.find("holds no samples")) << with_list.err;
  EXPECT_FALSE(Exists(Path("out.wav")));
}

TEST_F(HeaderStreamsTest, AChunkSizeThatWrapsIn32BitsIsRefusedAtOnce) {
  // 56 bytes: RIFF, a JUNK chunk of 0xFFFFFFF8 bytes (8 + size is 2^32),
  // fmt, and a data chunk of 0 with four bytes after it.
  std::string wrap = Riff(ChunkHead("JUNK", 0xFFFFFFF8) + Fmt(1, 16) + ChunkHead("data", 0));
  wrap += std::string(4, '\0');
  ASSERT_EQ(56u, wrap.size());
  WriteBytes(Path("wrap.wav"), wrap);
  for (bool through_pipe : {true, false}) {
    SCOPED_TRACE(through_pipe ? "pipe" : "file");
    const ToolRun run = RunOn(folder, "wrap.wav", through_pipe, "out.wav");
    EXPECT_EQ(4, run.exit_status) << run.err;
    EXPECT_EQ(0u, run.err.rfind("error: input ", 0)) << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    EXPECT_FALSE(Exists(Path("out.wav")));
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
