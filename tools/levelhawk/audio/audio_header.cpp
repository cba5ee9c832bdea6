/*
 * Reads the start of a WAV or AU stream and reports the format, the place and the length of its
 * samples as the header declares them. ReadAudioHeader picks the parser by the opening tag, and
 * both parsers pull their input through Bytes, which keeps what it reads in the caller's string. A
 * parser that cannot go on returns what it has with parsed still unset. OnlyChunks stands apart:
 * it checks by offset whether a stretch of a file is a plain run of chunks.
 */
#include "audio/audio_header.h"

#include <sndfile.h>

#include <algorithm>

namespace levelhawk_tool {
namespace {

// As a size word this means that the length is not stated, not that there are 4294967295 bytes.
constexpr uint32_t kUnstated = 0xFFFFFFFFu;

// A window on the stream that grows as needed. Little, Big, Tag and Byte do not check their range,
// so Have must first have succeeded for the bytes they touch. The read function and the string are
// borrowed and must outlive the object.
class Bytes {
 public:
  Bytes(const std::function<size_t(char*, size_t)>& read, std::string* consumed, size_t limit,
        int64_t stream_bytes)
      : m_read(read), m_consumed(consumed), m_limit(limit), m_stream_bytes(stream_bytes) {}

  // Makes the first `count` bytes available; false at the end or the limit.
  bool Have(uint64_t count) {
    // Tested before reading, so a huge size in a header fails at once instead of filling the
    // string.
    if (count > m_limit) return false;
    char buffer[4096];
    while (m_consumed->size() < count) {
      // Asks for no more than is missing, so bytes after the wanted range stay in the stream; a
      // short read just takes another turn.
      const size_t want = std::min(sizeof buffer, count - m_consumed->size());
      const size_t got = m_read(buffer, want);
      if (got == 0) return false;
      m_consumed->append(buffer, got);
    }
    return true;
  }
  uint32_t Little(size_t at, int size) const {
    uint32_t value = 0;
    // Starts from the last byte, the highest one: 2C 01 read with size 2 gives 0x012C, 300.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | Byte(at + static_cast<size_t>(i));
    return value;
  }
  uint32_t Big(size_t at) const {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | Byte(at + i);
    return value;
  }
  bool Tag(size_t at, const char* tag) const { return m_consumed->compare(at, 4, tag) == 0; }
  // Whether a chunk may end at `end`: within the stream, where its length
  // is known.
  bool Within(uint64_t end) const {
    return m_stream_bytes < 0 || end <= static_cast<uint64_t>(m_stream_bytes);
  }

 private:
  uint32_t Byte(size_t at) const { return static_cast<unsigned char>((*m_consumed)[at]); }

  const std::function<size_t(char*, size_t)>& m_read;
  std::string* m_consumed;
  size_t m_limit;
  int64_t m_stream_bytes;
};

int WavSubtype(uint32_t tag, uint32_t bits) {
  if (tag == 1) {
    switch (bits) {
      case 8:
        return SF_FORMAT_PCM_U8;
      case 16:
        return SF_FORMAT_PCM_16;
      case 24:
        return SF_FORMAT_PCM_24;
      case 32:
        return SF_FORMAT_PCM_32;
      default:
        return 0;
    }
  }
  if (tag == 3) return bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0;
  if (tag == 6 && bits == 8) return SF_FORMAT_ALAW;
  if (tag == 7 && bits == 8) return SF_FORMAT_ULAW;
  return 0;
}

int AuSubtype(uint32_t encoding) {
  switch (encoding) {
    case 1:
      return SF_FORMAT_ULAW;
    case 2:
      return SF_FORMAT_PCM_S8;
    case 3:
      return SF_FORMAT_PCM_16;
    case 4:
      return SF_FORMAT_PCM_24;
    case 5:
      return SF_FORMAT_PCM_32;
    case 6:
      return SF_FORMAT_FLOAT;
    case 7:
      return SF_FORMAT_DOUBLE;
    case 27:
      return SF_FORMAT_ALAW;
    default:
      return 0;
  }
}

DeclaredAudio ReadWav(Bytes& bytes) {
  DeclaredAudio header;
  // The first chunk follows the 12 bytes of "RIFF", the size and "WAVE".
  uint64_t at = 12;
  bool have_fmt = false;
  uint32_t tag = 0;
  uint32_t bits = 0;
  while (bytes.Have(at + 8)) {
    const uint32_t size = bytes.Little(at + 4, 4);
    if (bytes.Tag(at, "data")) {
      // Samples without a format chunk before them cannot be described, so the header stays
      // unparsed.
      if (!have_fmt) return header;
      header.parsed = true;
      header.data_offset = static_cast<int64_t>(at + 8);
      header.data_bytes = size == kUnstated || size == 0 ? -1 : static_cast<int64_t>(size);
      header.stated_zero = size == 0;
      header.subtype = WavSubtype(tag, bits);
      // The block size must agree with the subtype: stereo 24-bit needs 2 * 3 = 6, so a file that
      // stores such samples in 4-byte slots (8) is parsed but not plain. Testing the subtype first
      // matters, as SampleBytes gives 1 even for 0.
      header.plain = header.subtype != 0 && header.channels > 0 && header.rate > 0 &&
                     header.block_align == static_cast<uint32_t>(header.channels) *
                                               static_cast<uint32_t>(SampleBytes(header.subtype));
      return header;
    }
    // A chunk before the samples ends within the stream, where its length
    // is known.
    const uint64_t end = at + 8 + size;
    if (!bytes.Within(end)) return header;
    if (bytes.Tag(at, "fmt ")) {
      // The whole chunk is loaded here, so the fields below, and the sub-format at 32 when size is
      // 40 or more, are in range.
      if (size < 16 || !bytes.Have(end)) return header;
      tag = bytes.Little(at + 8, 2);
      header.channels = static_cast<int>(bytes.Little(at + 10, 2));
      header.rate = static_cast<int>(bytes.Little(at + 12, 4));
      header.block_align = bytes.Little(at + 20, 2);
      bits = bytes.Little(at + 22, 2);
      // WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format GUID.
      if (tag == 0xFFFE) tag = size >= 40 ? bytes.Little(at + 32, 2) : 0;
      header.endian = SF_ENDIAN_LITTLE;
      have_fmt = true;
    }
    // A chunk without a stated size gives no place to look for the next one.
    if (size == kUnstated) return header;
    // Chunks start at even distances: one at 36 with 5 bytes ends at 49, and the next begins at
    // 50.
    at = end + (size & 1);
  }
  return header;
}

DeclaredAudio ReadAu(Bytes& bytes) {
  DeclaredAudio header;
  if (!bytes.Have(24)) return header;
  const uint32_t offset = bytes.Big(4);
  const uint32_t size = bytes.Big(8);
  // An offset under 24 would put the samples inside the six words. Loading up to the offset also
  // takes in the annotation, so reading goes on at the first sample.
  if (offset < 24 || !bytes.Have(offset)) return header;
  header.parsed = true;
  header.subtype = AuSubtype(bytes.Big(12));
  header.rate = static_cast<int>(bytes.Big(16));
  header.channels = static_cast<int>(bytes.Big(20));
  header.endian = SF_ENDIAN_BIG;
  header.data_offset = offset;
  header.data_bytes = size == kUnstated || size == 0 ? -1 : static_cast<int64_t>(size);
  header.stated_zero = size == 0;
  // A rate or channel count of 2^31 or more turns negative in the cast to int and fails here; the
  // bound on channels keeps the block size small.
  header.plain =
      header.subtype != 0 && header.rate > 0 && header.channels > 0 && header.channels < 1024;
  if (header.plain)
    header.block_align =
        static_cast<uint32_t>(header.channels) * static_cast<uint32_t>(SampleBytes(header.subtype));
  return header;
}

}  // namespace

// True when the bytes from `from` to `end` are chunks laid end to end, and also when there are
// none. With 13 bytes left and a size of 5, the chunk ends exactly at `end`, and the pad step past
// it ends the loop.
bool OnlyChunks(const std::function<size_t(char*, size_t, int64_t)>& read_at, int64_t from,
                int64_t end) {
  for (int64_t at = from; at < end;) {
    char head[8];
    if (end - at < 8 || read_at(head, sizeof head, at) != sizeof head) return false;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = static_cast<unsigned char>(head[i]);
      // A chunk's name must be printable ASCII, which tells chunks from sample data in many cases.
      if (c < 0x20 || c > 0x7E) return false;
    }
    uint32_t size = 0;
    for (int i = 7; i >= 4; --i) size = size << 8 | static_cast<unsigned char>(head[i]);
    // Added in 64 bits, so a size near 4 GiB cannot wrap and slip under `end`.
    const int64_t next = at + 8 + int64_t{size};
    // The last chunk's pad byte may be missing.
    if (next > end) return false;
    at = next + (size & 1);
  }
  return true;
}

DeclaredAudio ReadAudioHeader(const std::function<size_t(char*, size_t)>& read,
                              std::string* consumed, size_t limit, int64_t stream_bytes) {
  Bytes bytes(read, consumed, limit, stream_bytes);
  if (!bytes.Have(4)) return {};
  if (bytes.Tag(0, ".snd")) return ReadAu(bytes);
  // The further 8 bytes are read only after "RIFF" has matched, so input of another kind loses no
  // more than its first 4 bytes to `consumed`.
  if (bytes.Tag(0, "RIFF") && bytes.Have(12) && bytes.Tag(8, "WAVE")) return ReadWav(bytes);
  return {};
}

// The default covers the one-byte formats (8-bit PCM, u-law, A-law) but also unknown subtypes, so
// callers rule out 0 themselves.
int SampleBytes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

}  // namespace levelhawk_tool
