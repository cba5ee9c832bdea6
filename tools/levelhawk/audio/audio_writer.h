// Writes audio through libsndfile a block at a time, to files and to
// streams.
#pragma once

#include <sndfile.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/pcm_quantizer.h"
#include "audio/stream_output.h"
#include "audio/wav_header.h"

namespace levelhawk_tool {

// Writes interleaved float frames to an open descriptor, which stays open.
// PCM, u-law and A-law are rounded to nearest and clipped by the tool itself
// (PcmQuantizer; u-law and A-law from 16-bit codes), NaN as 0, and Finish
// warns once, on stderr, of the samples clipped. WAV, to a file
// or a stream, gets a header of the tool's own (wav_header.h) and the
// samples through libsndfile's RAW mode: a seekable output has its sizes
// patched when it is finished, RF64 when the data passed 4 GiB; a stream
// gets the true sizes when its length is known, else 0xFFFFFFFF. AU, with
// the encodings WAV shares, does the same with its own header (au_header.h).
//
// The rounding and the writing run on a thread of their own, one block
// behind the caller: Write takes the block (by swapping buffers, or a copy)
// and returns once the previous one is taken. A failure to write is thrown by the next Write or by
// Finish, with the same message.
class AudioWriter {
 public:
  // `expected_frames`: the length when known, else -1. `dither`: TPDF
  // dither for PCM outputs. Throws ToolError(kOutputFailed), naming
  // `shown_path`.
  AudioWriter(int fd, bool is_stream, const std::string& shown_path, int format, int rate,
              int channels, int64_t expected_frames, bool dither = false);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void Write(const float* interleaved, size_t frames);
  // The same without a copy: the first `frames` frames of `interleaved`
  // are taken with its buffer, and it gets back one already written, of
  // any size.
  void Write(std::vector<float>* interleaved, size_t frames);
  // Completes the file. Throws ToolError(kOutputFailed).
  void Finish();

 private:
  // Rounds and writes one block, on the writing thread.
  void WriteNow(const float* interleaved, size_t frames);
  void WriteBehind();
  // Waits for every block to be written, ends the thread and throws its
  // failure, if any.
  void Drain();
  [[noreturn]] void Failed(const std::string& verb, const std::string& libsndfile_says) const;

  int m_fd;
  std::string m_shown_path;
  int m_channels;
  std::unique_ptr<StreamOutput> m_stream;  // the virtual I/O's state, for streams, WAV and AU
  SNDFILE* m_file = nullptr;
  std::unique_ptr<PcmQuantizer> m_quantizer;  // for PCM, u-law and A-law
  std::vector<int32_t> m_codes;
  bool m_logarithmic = false;  // u-law or A-law: written from 16-bit codes
  std::vector<short> m_shorts;
  // For WAV: the header's layout and where it starts on the descriptor.
  bool m_wav = false;
  bool m_wav_length_known = false;
  WavLayout m_wav_layout;
  int64_t m_header_offset = 0;
  // For AU (au_header.h): the header's fields, and whether its size is
  // patched when finished (a seekable output).
  bool m_au = false;
  bool m_au_patch = false;
  int m_au_subtype = 0;
  int m_au_rate = 0;
  // The hand-over to the writing thread: one block waits at most.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<float> m_waiting;
  std::vector<float> m_copied;  // Write's copy of a caller's block
  size_t m_waiting_frames = 0;
  bool m_has_waiting = false;
  bool m_closing = false;
  std::exception_ptr m_failure;
  std::thread m_thread;
};

}  // namespace levelhawk_tool
