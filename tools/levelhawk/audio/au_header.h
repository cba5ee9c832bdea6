// The AU (Sun .snd) header the tool writes itself, for files and streams
// alike: 28 bytes, the six big-endian words and a 4-byte annotation of
// zeros, the smallest header that sox reads without complaint (libsndfile's
// own has no annotation, 24 bytes, and sox warns of every such file). A
// stream whose length is not known when it starts gets the data size
// 0xFFFFFFFF, AU's "unknown", which every reader takes as "up to the end";
// so does data of 4 GiB or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace levelhawk_tool {

constexpr size_t kAuHeaderBytes = 28;

// AU's encoding code of SF_FORMAT_* `subtype` (PCM_S8, PCM_16, PCM_24,
// PCM_32, FLOAT, DOUBLE, ULAW, ALAW), or 0 for one the tool leaves to
// libsndfile.
uint32_t AuEncoding(int subtype);

// The header for `data_bytes` bytes of samples, -1 for an unknown length;
// empty for a subtype without an AuEncoding.
std::string AuHeader(int subtype, int rate, int channels, int64_t data_bytes);

}  // namespace levelhawk_tool
