/*
 * Gives libsndfile callbacks that write straight to an output descriptor and keep their
 * bookkeeping in the StreamOutput passed as user data. StartStreamOutput sets the descriptor, base
 * and seekability, and has to run before the first callback does. Offsets libsndfile sees count
 * from base, which is added only for lseek.
 */
#include "audio/stream_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/descriptors.h"

namespace levelhawk_tool {

namespace {

sf_count_t StreamLength(void* state) {
  return static_cast<StreamOutput*>(state)->end;
}

sf_count_t StreamSeek(sf_count_t offset, int whence, void* state) {
  StreamOutput& stream = *static_cast<StreamOutput*>(state);
  const sf_count_t target = whence == SEEK_SET   ? offset
                            : whence == SEEK_CUR ? stream.position + offset
                                                 : stream.end + offset;
  // Needs no lseek, so a pipe can answer SEEK_CUR with 0 without setting seek_failed.
  if (target == stream.position) return stream.position;
  if (stream.seekable && target >= 0 &&
      lseek(stream.fd, static_cast<off_t>(stream.base + target), SEEK_SET) >= 0) {
    stream.position = target;
    return target;
  }
  stream.seek_failed = true;
  return -1;
}

sf_count_t StreamRead(void*, sf_count_t, void*) {
  return 0;
}

sf_count_t StreamWrite(const void* data, sf_count_t count, void* state) {
  StreamOutput& stream = *static_cast<StreamOutput*>(state);
  // Claims the full count, so libsndfile sees a success, while position and end stay put.
  if (stream.seek_failed && stream.drop_after_failed_seek) return count;
  int error = 0;
  const sf_count_t wrote =
      static_cast<sf_count_t>(WriteFully(stream.fd, data, static_cast<size_t>(count), &error));
  if (wrote < count && stream.error == 0) stream.error = error != 0 ? error : ENOSPC;
  stream.position += wrote;
  // After a seek back, position falls behind end: 1000 bytes, then 4 written at offset 4, leave
  // position 8 and end 1000.
  stream.end = std::max(stream.end, stream.position);
  return wrote;
}

sf_count_t StreamTell(void* state) {
  return static_cast<StreamOutput*>(state)->position;
}

}  // namespace

void StartStreamOutput(int fd, StreamOutput* stream) {
  stream->fd = fd;
  struct stat status;
  const int flags = fcntl(fd, F_GETFL);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  // With O_APPEND each write lands at the file's end whatever lseek set, so a header patch would
  // miss its place.
  stream->seekable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
                     (flags & O_APPEND) == 0 && at >= 0;
  stream->base = stream->seekable ? static_cast<sf_count_t>(at) : 0;
}

SF_VIRTUAL_IO* StreamOutputIo() {
  static SF_VIRTUAL_IO stream_io{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
  return &stream_io;
}

}  // namespace levelhawk_tool
