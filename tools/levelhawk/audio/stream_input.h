// Virtual I/O from a stream: a FLAC stream, which libsndfile reads only
// through seeks back into its header, which a pipe cannot do; so the
// stream's first bytes are kept, and seeks within them, or forward, work.
// Also the samples of a WAV or AU stream whose header the tool parsed
// itself, read as RAW up to the data chunk's end. (libsndfile's own pipe
// mode is never used: it decodes past the end of a short stream.)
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
  sf_count_t limit = SF_COUNT_MAX;  // no read goes past it
  bool failed = false;
};

// The virtual I/O whose user data is a PipeInput.
SF_VIRTUAL_IO* PipeInputIo();

}  // namespace levelhawk_tool
