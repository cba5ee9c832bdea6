// The tool's own reader of WAV and AU headers, on headers built byte by
// byte: where the samples start and how many the header states, for plain
// and extensible fmt chunks, odd chunks with their pad byte, sizes left
// open, and sizes that would wrap or run past the stream.
#include "audio/audio_header.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>

namespace levelhawk_tool {
namespace {

void Little(std::string* bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Big(std::string* bytes, uint32_t value) {
  for (int i = 3; i >= 0; --i) bytes->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Chunk(const char* tag, const std::string& body, bool pad = true) {
  std::string chunk = tag;
  Little(&chunk, static_cast<uint32_t>(body.size()), 4);
  chunk += body;
  if (pad && body.size() % 2 == 1) chunk.push_back('\0');
  return chunk;
}

// A chunk header alone, with any size.
std::string ChunkHead(const char* tag, uint32_t size) {
  std::string chunk = tag;
  Little(&chunk, size, 4);
  return chunk;
}

std::string Fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits) {
  std::string body;
  const uint32_t align = channels * bits / 8;
  Little(&body, tag, 2);
  Little(&body, channels, 2);
  Little(&body, rate, 4);
  Little(&body, rate * align, 4);
  Little(&body, align, 2);
  Little(&body, bits, 2);
  return Chunk("fmt ", body);
}

std::string Extensible(uint32_t real_tag, uint32_t channels, uint32_t rate, uint32_t bits) {
  std::string body = Fmt(0xFFFE, channels, rate, bits).substr(8);
  Little(&body, 22, 2);
  Little(&body, bits, 2);
  Little(&body, 0x3F, 4);
  Little(&body, real_tag, 4);
  body += std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
  return Chunk("fmt ", body);
}

std::string Riff(const std::string& chunks) {
  std::string riff = "RIFF";
  Little(&riff, static_cast<uint32_t>(4 + chunks.size()), 4);
  return riff + "WAVE" + chunks;
}

std::string Au(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate,
               uint32_t channels) {
  std::string au = ".snd";
  Big(&au, offset);
  Big(&au, size);
  Big(&au, encoding);
  Big(&au, rate);
  Big(&au, channels);
  au.resize(offset, '\0');
  return au;
}

struct Parsed {
  DeclaredAudio header;
  std::string consumed;
  size_t reads = 0;
};

// Feeds `bytes` in pieces of at most `piece` bytes, as a pipe gives them.
Parsed Parse(const std::string& bytes, int64_t stream_bytes = -1, size_t piece = 7) {
  Parsed parsed;
  size_t at = 0;
  const auto read = [&](char* out, size_t count) -> size_t {
    ++parsed.reads;
    const size_t n = std::min({count, piece, bytes.size() - at});
    bytes.copy(out, n, at);
    at += n;
    return n;
  };
  parsed.header = ReadAudioHeader(read, &parsed.consumed, 1 << 20, stream_bytes);
  return parsed;
}

TEST(AudioHeaderTest, WhereTheSamplesStartAndHowManyTheHeaderStates) {
  const std::string samples(40, '\x11');
  const std::string list_odd = Chunk("LIST", std::string(5, 'i'));  // 5 bytes and the pad
  struct Case {
    const char* what;
    std::string bytes;
    bool plain;
    int subtype;
    int channels;
    int64_t data_offset;
    int64_t data_bytes;
    bool stated_zero;
  };
  const Case cases[] = {
      {"plain 16-bit PCM", Riff(Fmt(1, 2, 44100, 16) + Chunk("data", samples)), true,
       SF_FORMAT_PCM_16, 2, 44, 40, false},
      {"an odd chunk and its pad before the data",
       Riff(Fmt(1, 1, 8000, 16) + list_odd + Chunk("data", samples)), true, SF_FORMAT_PCM_16, 1,
       36 + 14 + 8, 40, false},
      {"an odd chunk before fmt", Riff(list_odd + Fmt(3, 1, 8000, 32) + Chunk("data", samples)),
       true, SF_FORMAT_FLOAT, 1, 12 + 14 + 24 + 8, 40, false},
      {"extensible 24-bit PCM, six channels",
       Riff(Extensible(1, 6, 48000, 24) + Chunk("data", samples)), true, SF_FORMAT_PCM_24, 6,
       12 + 48 + 8, 40, false},
      {"extensible float", Riff(Extensible(3, 3, 48000, 32) + Chunk("data", samples)), true,
       SF_FORMAT_FLOAT, 3, 12 + 48 + 8, 40, false},
      {"u-law", Riff(Fmt(7, 1, 8000, 8) + Chunk("data", samples)), true, SF_FORMAT_ULAW, 1, 44, 40,
       false},
      {"a data size left open", Riff(Fmt(1, 1, 8000, 16) + ChunkHead("data", 0xFFFFFFFF) + samples),
       true, SF_FORMAT_PCM_16, 1, 44, -1, false},
      {"a data size of 0", Riff(Fmt(1, 1, 8000, 16) + ChunkHead("data", 0) + samples), true,
       SF_FORMAT_PCM_16, 1, 44, -1, true},
      {"IMA ADPCM: not plain", Riff(Fmt(0x11, 1, 8000, 4) + Chunk("data", samples)), false, 0, 1,
       44, 40, false},
      {"AU 16-bit", Au(24, 40, 3, 8000, 2) + samples, true, SF_FORMAT_PCM_16, 2, 24, 40, false},
      {"AU with a longer header", Au(32, 40, 6, 8000, 1) + samples, true, SF_FORMAT_FLOAT, 1, 32,
       40, false},
      {"AU with its size left open", Au(24, 0xFFFFFFFF, 2, 8000, 1) + samples, true,
       SF_FORMAT_PCM_S8, 1, 24, -1, false},
      {"AU with a size of 0", Au(24, 0, 27, 8000, 1) + samples, true, SF_FORMAT_ALAW, 1, 24, -1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed parsed = Parse(c.bytes);
    const DeclaredAudio& header = parsed.header;
    ASSERT_TRUE(header.parsed);
    EXPECT_EQ(c.plain, header.plain);
    EXPECT_EQ(c.subtype, header.subtype);
    EXPECT_EQ(c.channels, header.channels);
    EXPECT_EQ(c.data_offset, header.data_offset);
    EXPECT_EQ(c.data_bytes, header.data_bytes);
    EXPECT_EQ(c.stated_zero, header.stated_zero);
    // What was read runs up to the samples at least: a stream goes on from
    // there, with the samples read with the header kept.
    EXPECT_GE(parsed.consumed.size(), static_cast<size_t>(c.data_offset));
    EXPECT_EQ(c.bytes.substr(0, parsed.consumed.size()), parsed.consumed);
    if (c.plain && c.data_bytes >= 0) {
      EXPECT_EQ(c.data_bytes / header.block_align, header.DeclaredFrames());
    }
  }
}

// Headers that are not there, or that would make the reader go round or
// read without end: each is given up at once, unparsed.
TEST(AudioHeaderTest, SizesThatWrapOrRunPastTheStreamLeaveTheHeaderUnparsed) {
  const std::string fmt = Fmt(1, 1, 8000, 16);
  // 56 bytes: a chunk whose size plus its header is 2^32 in 32 bits.
  const std::string wrap =
      Riff(ChunkHead("JUNK", 0xFFFFFFF8) + fmt + ChunkHead("data", 0)) + std::string(4, '\0');
  ASSERT_EQ(56u, wrap.size());
  std::string au_inside = Au(24, 40, 3, 8000, 1);
  au_inside.replace(4, 4, std::string("\0\0\0\x08", 4));
  struct Case {
    const char* what;
    std::string bytes;
    int64_t stream_bytes;
  };
  const Case cases[] = {
      {"the 32-bit wrap on a stream", wrap, -1},
      {"the 32-bit wrap in a file", wrap, 56},
      {"the 32-bit wrap with the pad byte",
       Riff(ChunkHead("JUNK", 0xFFFFFFF7) + fmt + ChunkHead("data", 0)), -1},
      {"a chunk past a file's end", Riff(fmt + ChunkHead("LIST", 4000) + std::string(8, 'x')),
       12 + 24 + 16},
      {"a fmt chunk past a file's end", Riff(ChunkHead("fmt ", 1000) + std::string(16, 'x')),
       12 + 24},
      {"no data chunk", Riff(fmt), -1},
      {"data before fmt", Riff(Chunk("data", "abcd") + fmt), -1},
      {"a fmt chunk too short", Riff(Chunk("fmt ", "abcd") + Chunk("data", "abcd")), -1},
      {"another container", std::string("fLaC") + std::string(60, '\0'), -1},
      {"RIFF but not WAVE", std::string("RIFF\x10\0\0\0AVI ", 12) + std::string(8, '\0'), -1},
      {"AU whose samples would start inside its header", au_inside, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed parsed = Parse(c.bytes, c.stream_bytes);
    EXPECT_FALSE(parsed.header.parsed);
    EXPECT_FALSE(parsed.header.plain);
    // Never more than the stream, and a bounded number of reads.
    EXPECT_LE(parsed.consumed.size(), c.bytes.size());
    EXPECT_LE(parsed.reads, c.bytes.size() + 2);
  }
}

// A file's known length bounds only the chunks before the samples: a data
// chunk that states more than the file holds is a file cut short, which the
// reader must still see.
TEST(AudioHeaderTest, AFileCutShortStillStatesItsWholeLength) {
  const std::string bytes =
      Riff(Fmt(1, 1, 8000, 16) + ChunkHead("data", 8000)) + std::string(100, '\x22');
  const Parsed parsed = Parse(bytes, static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(parsed.header.plain);
  EXPECT_EQ(8000, parsed.header.data_bytes);
  EXPECT_EQ(4000, parsed.header.DeclaredFrames());
}

// After a data chunk of 0 bytes, whole chunks alone are metadata (the data
// is empty indeed); anything else is samples whose length was never patched.
TEST(AudioHeaderTest, OnlyWholeChunksAfterAnEmptyDataChunkAreMetadata) {
  std::string samples;
  for (int n = 0; n < 64; ++n) Little(&samples, static_cast<uint32_t>(1000 * n), 2);
  struct Case {
    const char* what;
    std::string bytes;
    bool only_chunks;
  };
  const Case cases[] = {
      {"nothing", "", true},
      {"one chunk", Chunk("LIST", "INFOabcd"), true},
      {"an odd chunk and its pad, then another", Chunk("LIST", "abc") + Chunk("id3 ", "xy"), true},
      {"an odd chunk last, without its pad", Chunk("LIST", "abc", false), true},
      {"16-bit samples", samples, false},
      {"a chunk that claims more than there is", ChunkHead("LIST", 100) + "abcd", false},
      {"a chunk, then samples", Chunk("LIST", "abcd") + samples, false},
      {"fewer bytes than a chunk header", "LIST", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = std::string(44, 'h') + c.bytes;
    const auto read_at = [&](char* out, size_t count, int64_t offset) -> size_t {
      return file.copy(out, count, static_cast<size_t>(offset));
    };
    EXPECT_EQ(c.only_chunks, OnlyChunks(read_at, 44, static_cast<int64_t>(file.size())));
  }
}

}  // namespace
}  // namespace levelhawk_tool
