// Reads an input one chunk ahead of its consumer, on a thread of its own, so
// that decoding overlaps the work on the chunk before. Memory: two chunks,
// handed over by swapping buffers, never copied. What the consumer sees is
// what reading in its place would give: the same chunks, the same failure at
// the same chunk, the input's "ends early" note printed when the chunk that
// met the end is handed over, and Fraction() as it stood after that chunk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace levelhawk_tool {

class AudioReader;

class ReadAhead {
 public:
  // Reads `input` (which must outlive this) `frames` at a time, from where
  // it stands. The reading stops after the first chunk shorter than that.
  ReadAhead(AudioReader* input, size_t frames);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk's interleaved frames, swapped into `interleaved` (whose
  // buffer the reading takes for a later chunk); it holds room for `frames`
  // frames after the call, and the chunk at its start: fewer only at the
  // end, 0 after it. Throws what AudioReader::Read threw for that chunk.
  size_t Next(std::vector<float>* interleaved);
  // The input's Fraction() after the chunk Next gave last.
  double Fraction() const { return m_fraction; }

 private:
  void ReadAll();

  AudioReader* m_input;
  size_t m_frames;
  size_t m_channels;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // The chunk read and not yet taken; once taken, the consumer's buffer,
  // for the reading to fill next.
  std::vector<float> m_ready;
  size_t m_ready_frames = 0;
  std::string m_ready_note;
  double m_ready_fraction = 0.0;
  std::exception_ptr m_ready_failure;
  bool m_has_ready = false;
  bool m_stopping = false;
  bool m_ended = false;  // the consumer has had the last chunk
  double m_fraction = 0.0;
  std::thread m_thread;
};

}  // namespace levelhawk_tool
