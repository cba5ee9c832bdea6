// Virtual I/O from a FLAC stream: libsndfile reads FLAC from a pipe only
// through seeks back into its header, which a pipe cannot do; so the
// stream's first bytes are kept, and seeks within them, or forward, work.
// (Other containers go through libsndfile's own pipe reading, which for
// WAV would otherwise skip the whole data chunk to look behind it.)
#pragma once

#include <sndfile.h>

#include <vector>

namespace levelhawk_tool {

// Where a stream input stands: its descriptor, its first bytes kept for
// seeks back into the header, and how far it has been read.
struct PipeInput {
  int fd = -1;
  std::vector<char> head;
  sf_count_t read_end = 0;
  sf_count_t position = 0;
  bool failed = false;
};

// The virtual I/O whose user data is a PipeInput.
SF_VIRTUAL_IO* PipeInputIo();

}  // namespace levelhawk_tool
