// Virtual I/O onto a stream: writes go straight through and seeks fail.
// libsndfile's FLAC writer seeks only when it closes, to patch the header;
// it takes no notice of the failure and writes the patch at the end
// instead, where decoders find garbage. So for FLAC what comes after a
// failed seek is dropped. (AU has a pipe mode of libsndfile's own.)
#pragma once

#include <sndfile.h>

namespace levelhawk_tool {

// Where a stream output stands: its descriptor and the bytes written.
struct StreamOutput {
  int fd = -1;
  sf_count_t position = 0;
  bool seek_failed = false;
  bool drop_after_failed_seek = false;
};

// The virtual I/O whose user data is a StreamOutput.
SF_VIRTUAL_IO* StreamOutputIo();

}  // namespace levelhawk_tool
