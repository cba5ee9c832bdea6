// What the audio readers and writers share of libsndfile: opening on a
// descriptor of its own, and the sample formats' facts.
#pragma once

#include <sndfile.h>

#include <cstddef>

namespace levelhawk_tool {

// Frames moved per libsndfile call when a whole stream is copied.
constexpr size_t kChunkFrames = 8192;

bool IsPcmSubtype(int subtype);

// libsndfile closes the descriptor of a file it fails to open, even when
// told not to: with threads, closing it again could close another thread's
// new file. So it gets a duplicate of its own, always.
SNDFILE* OpenOnDuplicate(int fd, int mode, SF_INFO* info);

}  // namespace levelhawk_tool
