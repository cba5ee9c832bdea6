// libFuzzer target for the tool's own WAV and AU header reader. The first
// byte chooses how the rest is read: in pieces of 1 to 16 bytes (a pipe),
// with or without the stream's length known (a file), with a small or the
// tool's header limit. Whatever the bytes, the reader ends (a loop shows as
// a timeout), reads only what it keeps, stays within the stream, and finds
// the same header however the bytes arrive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio_header.h"

namespace {

using levelhawk_tool::DeclaredAudio;
using levelhawk_tool::ReadAudioHeader;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "header reader: %s\n", what);
  std::abort();
}

struct Reading {
  DeclaredAudio header;
  std::string consumed;
};

Reading Read(const std::string& bytes, size_t piece, size_t limit, int64_t stream_bytes) {
  Reading reading;
  size_t at = 0;
  const auto read = [&](char* out, size_t count) -> size_t {
    const size_t n = std::min({count, piece, bytes.size() - at});
    bytes.copy(out, n, at);
    at += n;
    return n;
  };
  reading.header = ReadAudioHeader(read, &reading.consumed, limit, stream_bytes);
  if (reading.consumed.size() != at) Fail("kept other bytes than it read");
  return reading;
}

bool Same(const DeclaredAudio& a, const DeclaredAudio& b) {
  return a.parsed == b.parsed && a.plain == b.plain && a.subtype == b.subtype &&
         a.endian == b.endian && a.rate == b.rate && a.channels == b.channels &&
         a.block_align == b.block_align && a.data_offset == b.data_offset &&
         a.data_bytes == b.data_bytes && a.stated_zero == b.stated_zero;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t piece = 1 + (choice & 15u);
  const int64_t stream_bytes = (choice & 16u) ? static_cast<int64_t>(bytes.size()) : -1;
  const size_t limit = (choice & 32u) ? 64 : size_t{1} << 20;

  const Reading reading = Read(bytes, piece, limit, stream_bytes);
  const DeclaredAudio& header = reading.header;
  if (bytes.compare(0, reading.consumed.size(), reading.consumed) != 0) Fail("changed bytes");
  if (reading.consumed.size() > limit) Fail("read past its limit");
  if (header.plain && !header.parsed) Fail("plain without a header");
  if (header.parsed) {
    if (header.data_offset < 8 || static_cast<size_t>(header.data_offset) > reading.consumed.size())
      Fail("samples start outside what was read");
    if (header.data_bytes < -1) Fail("a negative data size");
    if (header.stated_zero && header.data_bytes != -1) Fail("a stated 0 not read to the end");
  }
  if (header.plain) {
    if (header.block_align == 0 || header.channels <= 0 || header.rate <= 0 || header.subtype == 0)
      Fail("plain samples without a frame");
    if (header.DeclaredFrames() < -1) Fail("negative frames");
  }
  // The same bytes all at once find the same header.
  const Reading whole = Read(bytes, bytes.size() + 1, limit, stream_bytes);
  if (!Same(header, whole.header)) Fail("the header depends on how the bytes arrive");
  return 0;
}
