// Virtual I/O onto an output descriptor the tool writes in place: standard
// output, a FIFO, a device, or the samples after a WAV header of the tool's
// own. Writes go straight through, and the first failed write's errno is
// kept, so that a full disk is reported as such. A descriptor that cannot
// seek fails every seek: libsndfile's FLAC writer seeks only when it
// closes, to patch the header; it takes no notice of the failure and writes
// the patch at the end instead, where decoders find garbage. So for FLAC
// what comes after a failed seek is dropped. A seekable one (a regular file
// on standard output) seeks relative to where the output began. (AU has a
// pipe mode of libsndfile's own.)
#pragma once

#include <sndfile.h>

namespace levelhawk_tool {

// Where an output stands: its descriptor, where it began, and the bytes
// written.
struct StreamOutput {
  int fd = -1;
  bool seekable = false;
  sf_count_t base = 0;      // the descriptor's offset where the output began
  sf_count_t position = 0;  // from `base`
  sf_count_t end = 0;       // the furthest written
  bool seek_failed = false;
  bool drop_after_failed_seek = false;
  int error = 0;  // errno of the first failed write, or 0
};

// Makes `stream` write to `fd` from its current offset, seekable when `fd`
// is a regular file opened without O_APPEND.
void StartStreamOutput(int fd, StreamOutput* stream);

// The virtual I/O whose user data is a StreamOutput.
SF_VIRTUAL_IO* StreamOutputIo();

}  // namespace levelhawk_tool
