// What a WAV or AU header says, read by the tool itself: for a stream, so
// that its samples are read as RAW up to the data chunk's end and never
// decoded past it; for a file, so that one shorter than its header states
// is noticed, where libsndfile shortens the stated length to the file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace levelhawk_tool {

struct DeclaredAudio {
  bool parsed = false;  // a WAV or AU header, up to the start of its samples
  bool plain = false;   // samples readable as RAW: PCM, float, u-law or A-law
  int subtype = 0;      // SF_FORMAT_*, for plain samples
  int endian = 0;       // SF_ENDIAN_LITTLE or SF_ENDIAN_BIG
  int rate = 0;         // Hz
  int channels = 0;
  uint32_t block_align = 0;  // bytes per frame
  int64_t data_offset = 0;   // where the samples start
  int64_t data_bytes = -1;   // as stated; -1 when the header leaves it open
  // A data size of 0 stated, with the samples after it: written by a program
  // that could not go back to patch its header, and read to the end.
  bool stated_zero = false;

  // The frames the header states, or -1.
  int64_t DeclaredFrames() const {
    return plain && data_bytes >= 0 && block_align > 0 ? data_bytes / block_align : -1;
  }
};

// Reads the header through `read` (at most n bytes into the buffer; 0 at
// the end), appending every byte read to `*consumed`, which on return runs
// up to the first sample when the header was parsed. Stops at the first
// sign of another container, or beyond `limit` bytes of header: a chunk
// before the samples that claims more than that is never skipped. Sizes
// are added in 64 bits, so that none wraps. `stream_bytes`, the whole
// length when it is known (a file's), bounds the chunks before the
// samples: one that claims to run past the end leaves the header unparsed.
DeclaredAudio ReadAudioHeader(const std::function<size_t(char*, size_t)>& read,
                              std::string* consumed, size_t limit = 1 << 20,
                              int64_t stream_bytes = -1);

// Whether bytes `from` to `end` of a file, read through `read_at` (at most
// n bytes at an offset; fewer at the end), are whole RIFF chunks and
// nothing else: the metadata after a data chunk that is empty indeed, not
// samples after a data size of 0 that was never patched.
bool OnlyChunks(const std::function<size_t(char*, size_t, int64_t)>& read_at, int64_t from,
                int64_t end);

// Bytes of one stored sample of a PCM, float or companded libsndfile
// subtype: 1 for 8-bit PCM, u-law and A-law.
int SampleBytes(int subtype);

}  // namespace levelhawk_tool
