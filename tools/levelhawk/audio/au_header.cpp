/*
 * Builds an AU header as a string of bytes: the subtype is mapped to its encoding code first, and
 * without one the result is empty before anything is written.
 */
#include "audio/au_header.h"

#include <sndfile.h>

namespace levelhawk_tool {
namespace {

// Shifting the word fixes the byte order whatever the host's own is: 28 is appended as 00 00 00
// 1C.
void PutBigEndian(std::string* bytes, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes->push_back(static_cast<char>((word >> shift) & 0xff));
  }
}

}  // namespace

uint32_t AuEncoding(int subtype) {
  switch (subtype) {
    case SF_FORMAT_ULAW:
      return 1;
    case SF_FORMAT_PCM_S8:
      return 2;
    case SF_FORMAT_PCM_16:
      return 3;
    case SF_FORMAT_PCM_24:
      return 4;
    case SF_FORMAT_PCM_32:
      return 5;
    case SF_FORMAT_FLOAT:
      return 6;
    case SF_FORMAT_DOUBLE:
      return 7;
    case SF_FORMAT_ALAW:
      return 27;
    default:
      return 0;
  }
}

std::string AuHeader(int subtype, int rate, int channels, int64_t data_bytes) {
  const uint32_t encoding = AuEncoding(subtype);
  if (encoding == 0) return "";
  constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
  // Compared in 64 bits before the cast, so a large length cannot wrap to a small one: 4294967294
  // is stated as it is, 4294967295 becomes the unknown mark.
  const uint32_t size = data_bytes < 0 || data_bytes >= static_cast<int64_t>(kUnknownSize)
                            ? kUnknownSize
                            : static_cast<uint32_t>(data_bytes);
  std::string header = ".snd";
  // This word is where the samples start, so it must match what is appended: 4 + 5 * 4 + 4 = 28.
  PutBigEndian(&header, static_cast<uint32_t>(kAuHeaderBytes));
  PutBigEndian(&header, size);
  PutBigEndian(&header, encoding);
  PutBigEndian(&header, static_cast<uint32_t>(rate));
  PutBigEndian(&header, static_cast<uint32_t>(channels));
  header.append(4, '\0');  // the annotation
  return header;
}

}  // namespace levelhawk_tool
