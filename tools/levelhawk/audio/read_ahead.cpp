/*
 * Overlaps decoding with the consumer's work through a one-chunk slot guarded by one mutex. A
 * thread fills the slot with samples, note, fraction and failure together, and the consumer
 * empties it; m_has_ready says whose turn it is. Swapping buffers at both ends keeps the sample
 * memory in circulation.
 */
#include "audio/read_ahead.h"

#include <cstdio>

#include "audio/audio_reader.h"
#include "base/console.h"

namespace levelhawk_tool {

ReadAhead::ReadAhead(AudioReader* input, size_t frames)
    : m_input(input),
      m_frames(frames),
      m_channels(static_cast<size_t>(input->Channels())),
      m_fraction(input->Fraction()) {
  m_input->HoldEndNote(true);
  m_thread = std::thread([this] { ReadAll(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_changed.notify_all();
  }
  // A read under way is not interrupted, so this can wait for it; only after the join is the input
  // free of the thread.
  m_thread.join();
  m_input->HoldEndNote(false);
}

void ReadAhead::ReadAll() {
  std::vector<float> chunk(m_frames * m_channels);
  for (;;) {
    size_t frames = 0;
    std::string note;
    double fraction = 0.0;
    std::exception_ptr failure;
    try {
      // Reads without the mutex, so the consumer can take the previous chunk meanwhile.
      frames = m_input->Read(chunk.data(), m_frames);
      note = m_input->TakeEndNote();
      fraction = m_input->Fraction();
    } catch (...) {
      failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_has_ready || m_stopping; });
    if (m_stopping) return;
    m_ready.swap(chunk);
    // The buffer the consumer gave back: its memory is reused.
    chunk.resize(m_frames * m_channels);
    m_ready_frames = frames;
    m_ready_note = std::move(note);
    m_ready_fraction = fraction;
    m_ready_failure = failure;
    m_has_ready = true;
    m_changed.notify_all();
    // A short chunk is the end; a failure ends the reading as it would
    // the consumer's.
    if (failure || frames < m_frames) return;
  }
}

size_t ReadAhead::Next(std::vector<float>* interleaved) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_ended) return 0;
  m_changed.wait(lock, [this] { return m_has_ready; });
  m_has_ready = false;
  // The woken thread cannot refill the slot until this call releases the mutex, so the fields read
  // below still belong to this chunk.
  m_changed.notify_all();
  if (m_ready_failure) {
    m_ended = true;
    std::rethrow_exception(m_ready_failure);
  }
  const size_t frames = m_ready_frames;
  interleaved->swap(m_ready);
  m_fraction = m_ready_fraction;
  if (frames < m_frames) m_ended = true;
  if (!m_ready_note.empty()) PrintToStderr(m_ready_note);
  return frames;
}

}  // namespace levelhawk_tool
