#include "audio/stream_output.h"

#include "base/descriptors.h"

namespace levelhawk_tool {

namespace {

sf_count_t StreamLength(void* state) {
  return static_cast<StreamOutput*>(state)->position;
}

sf_count_t StreamSeek(sf_count_t offset, int whence, void* state) {
  StreamOutput& stream = *static_cast<StreamOutput*>(state);
  if ((whence == SEEK_CUR && offset == 0) || (whence == SEEK_SET && offset == stream.position)) {
    return stream.position;
  }
  stream.seek_failed = true;
  return -1;
}

sf_count_t StreamRead(void*, sf_count_t, void*) {
  return 0;
}

sf_count_t StreamWrite(const void* data, sf_count_t count, void* state) {
  StreamOutput& stream = *static_cast<StreamOutput*>(state);
  if (stream.seek_failed && stream.drop_after_failed_seek) return count;
  const sf_count_t wrote =
      static_cast<sf_count_t>(WriteFully(stream.fd, data, static_cast<size_t>(count)));
  stream.position += wrote;
  return wrote;
}

sf_count_t StreamTell(void* state) {
  return static_cast<StreamOutput*>(state)->position;
}

}  // namespace

SF_VIRTUAL_IO* StreamOutputIo() {
  static SF_VIRTUAL_IO stream_io{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
  return &stream_io;
}

}  // namespace levelhawk_tool
