/*
 * Gives libsndfile virtual I/O over two kinds of input: a pipe that cannot seek, and a byte range
 * of a file. The pipe callbacks keep the first bytes of the stream, so that seeks back into them
 * work, and go forward by reading and dropping. The window callbacks shift each position by the
 * window's offset and stop at its length. Both keep their place in the state object passed to each
 * callback, and a read error sets its `failed`, since the callback itself only returns a short
 * count.
 */
#include "audio/stream_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace levelhawk_tool {

namespace {

constexpr size_t kKeptHead = 1 << 20;

// A pipe's length is not known beforehand, so the largest count stands for it.
sf_count_t PipeLength(void*) {
  return SF_COUNT_MAX;
}

// Reads from the stream itself, past what has been read so far.
sf_count_t PipeFill(PipeInput& pipe, char* out, sf_count_t count) {
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t got = read(pipe.fd, out + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) pipe.failed = true;
      break;
    }
    // The head stays an unbroken prefix of the stream: with 1048000 bytes read and 4096 arriving,
    // only the first 576 are kept, and nothing after that.
    if (pipe.read_end < static_cast<sf_count_t>(kKeptHead)) {
      const size_t keep = std::min<size_t>(static_cast<size_t>(got),
                                           kKeptHead - static_cast<size_t>(pipe.read_end));
      pipe.head.insert(pipe.head.end(), out + done, out + done + keep);
    }
    pipe.read_end += got;
    done += got;
  }
  return done;
}

sf_count_t PipeRead(void* data, sf_count_t count, void* state) {
  PipeInput& pipe = *static_cast<PipeInput*>(state);
  char* out = static_cast<char*>(data);
  sf_count_t done = 0;
  // The inner min keeps the difference from going negative once the position has passed the limit;
  // the count is then 0.
  count = std::min(count, pipe.limit - std::min(pipe.limit, pipe.position));
  // First what was kept, then the stream. What was read past the kept
  // head is gone: a read that would need it ends short.
  if (pipe.position < pipe.read_end) {
    const sf_count_t kept_end = static_cast<sf_count_t>(pipe.head.size());
    if (pipe.position >= kept_end) return 0;
    const sf_count_t kept = std::min<sf_count_t>(count, kept_end - pipe.position);
    std::memcpy(out, pipe.head.data() + pipe.position, static_cast<size_t>(kept));
    done = kept;
    pipe.position += kept;
    // Bytes between the kept head and read_end are lost, so going on to the stream here would
    // splice later data onto the head.
    if (pipe.position < pipe.read_end) return done;
  }
  if (done < count) {
    const sf_count_t got = PipeFill(pipe, out + done, count - done);
    done += got;
    pipe.position += got;
  }
  return done;
}

sf_count_t PipeSeek(sf_count_t offset, int whence, void* state) {
  PipeInput& pipe = *static_cast<PipeInput*>(state);
  // Seeking from the end becomes -1 and is refused, as the end is unknown.
  const sf_count_t target = whence == SEEK_SET   ? offset
                            : whence == SEEK_CUR ? pipe.position + offset
                                                 : -1;
  if (target < 0) return -1;
  if (target <= pipe.read_end) {
    // Back into the kept head, or to where the stream stands.
    if (target < pipe.read_end && target >= static_cast<sf_count_t>(pipe.head.size())) return -1;
    pipe.position = target;
    return target;
  }
  // Forward: read and drop.
  pipe.position = pipe.read_end;
  std::vector<char> skipped(65536);
  while (pipe.position < target) {
    const sf_count_t want =
        std::min<sf_count_t>(target - pipe.position, static_cast<sf_count_t>(skipped.size()));
    const sf_count_t got = PipeFill(pipe, skipped.data(), want);
    pipe.position += got;
    if (got < want) return -1;
  }
  return pipe.position;
}

sf_count_t PipeWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t PipeTell(void* state) {
  return static_cast<PipeInput*>(state)->position;
}

sf_count_t WindowLength(void* state) {
  return static_cast<FileWindow*>(state)->length;
}

sf_count_t WindowSeek(sf_count_t offset, int whence, void* state) {
  FileWindow& window = *static_cast<FileWindow*>(state);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? window.position
                          : whence == SEEK_END ? window.length
                                               : -1;
  // Compares without adding first, so a huge offset cannot overflow. With length 100 and position
  // 40, SEEK_CUR takes offsets from -40 to 60.
  if (base < 0 || offset < -base || offset > window.length - base) return -1;
  window.position = base + offset;
  return window.position;
}

sf_count_t WindowRead(void* data, sf_count_t count, void* state) {
  FileWindow& window = *static_cast<FileWindow*>(state);
  char* out = static_cast<char*>(data);
  count = std::min(count, window.length - window.position);
  sf_count_t done = 0;
  while (done < count) {
    // pread leaves the descriptor's own offset alone, so the window's place depends only on its
    // `position`, which moves once the loop is done.
    const ssize_t got = pread(window.fd, out + done, static_cast<size_t>(count - done),
                              static_cast<off_t>(window.offset + window.position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) window.failed = true;
      break;
    }
    done += got;
  }
  window.position += done;
  return done;
}

sf_count_t WindowTell(void* state) {
  return static_cast<FileWindow*>(state)->position;
}

}  // namespace

SF_VIRTUAL_IO* PipeInputIo() {
  static SF_VIRTUAL_IO pipe_io{PipeLength, PipeSeek, PipeRead, PipeWrite, PipeTell};
  return &pipe_io;
}

SF_VIRTUAL_IO* FileWindowIo() {
  // PipeWrite serves here too: it uses no state and accepts no bytes, as a window is only read.
  static SF_VIRTUAL_IO window_io{WindowLength, WindowSeek, WindowRead, PipeWrite, WindowTell};
  return &window_io;
}

}  // namespace levelhawk_tool
