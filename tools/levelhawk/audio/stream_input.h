// Virtual I/O from a stream: a FLAC stream, which libsndfile reads only
// through seeks back into its header, which a pipe cannot do; so the
// stream's first bytes are kept, and seeks within them, or forward, work.
// Also the samples of a WAV or AU stream whose header the tool parsed
// itself, read as RAW up to the data chunk's end. (libsndfile's own pipe
// mode is never used: it decodes past the end of a short stream.) And a
// window on a regular file, for the samples of one whose header leaves
// their length open.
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

// A stretch of a regular file read as a file of its own: the samples of a
// WAV or AU file whose header states a data size of 0, from where they
// start to the file's end, read as RAW. Seekable, with its true length.
struct FileWindow {
  int fd = -1;
  sf_count_t offset = 0;  // where the stretch starts in the file
  sf_count_t length = 0;
  sf_count_t position = 0;  // within the stretch
  bool failed = false;      // a read of the file failed
};

// The virtual I/O whose user data is a FileWindow.
SF_VIRTUAL_IO* FileWindowIo();

}  // namespace levelhawk_tool
