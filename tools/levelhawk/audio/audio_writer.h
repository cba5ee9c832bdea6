// Writes audio through libsndfile a block at a time, to files and to
// streams.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/stream_output.h"

namespace levelhawk_tool {

// Writes interleaved float frames to an open descriptor, which stays open.
// PCM clips. A stream (a pipe, a FIFO) gets WAV through a header of our own
// with RIFF and data sizes of 0xFFFFFFFF, as sox and ffmpeg read it, then
// the samples through libsndfile's RAW mode. A WAV file that will pass
// 4 GiB, or whose length is not known, is written as RF64 that libsndfile
// turns back into WAV (WAVE_FORMAT_EXTENSIBLE) when it stays below.
class AudioWriter {
 public:
  // `expected_frames`: the length when known, else -1. Throws
  // ToolError(kOutputFailed), naming `shown_path`.
  AudioWriter(int fd, bool is_stream, const std::string& shown_path, int format, int rate,
              int channels, int64_t expected_frames);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void Write(const float* interleaved, size_t frames);
  // Completes the file. Throws ToolError(kOutputFailed).
  void Finish();

 private:
  std::string m_shown_path;
  std::unique_ptr<StreamOutput> m_stream;  // for a stream, the virtual I/O's state
  SNDFILE* m_file = nullptr;
};

}  // namespace levelhawk_tool
