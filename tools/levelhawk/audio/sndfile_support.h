// What the audio readers and writers share of libsndfile: opening on a
// descriptor of its own, and the sample formats' facts.
#pragma once

#include <sndfile.h>

#include <cstddef>

namespace levelhawk_tool {

// Frames moved per libsndfile call when a whole stream is copied.
constexpr size_t kChunkFrames = 8192;

// The bits of a PCM sample format (8, 16, 24 or 32), or 0 for any other.
int PcmBits(int subtype);
bool IsPcmSubtype(int subtype);

// The depth the tool rounds and clips a sample format's samples to before
// libsndfile sees them: PCM's own, 16 for u-law and A-law (which libsndfile
// codes from 16-bit samples, as sox does); 0 for float and the compressed
// formats, which take floats.
int IntegerCodeBits(int subtype);

// libsndfile closes the descriptor of a file it fails to open, even when
// told not to: with threads, closing it again could close another thread's
// new file. So it gets a duplicate of its own, always.
SNDFILE* OpenOnDuplicate(int fd, int mode, SF_INFO* info);

}  // namespace levelhawk_tool
