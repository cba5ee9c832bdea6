#include "audio/audio_writer.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/au_header.h"
#include "audio/audio_header.h"
#include "audio/sndfile_support.h"
#include "base/console.h"
#include "base/descriptors.h"
#include "base/tool_error.h"

namespace levelhawk_tool {

namespace {

// The cause of a failed write on `fd`, where libsndfile names only its own
// step ("problem with initialization of the flac decoder"): the errno of
// the failed write when it was kept or is still set, or a full file system.
std::string WriteCause(int fd, int kept_error, int error_now, const std::string& libsndfile_says) {
  if (kept_error != 0) return std::strerror(kept_error);
  if (error_now == ENOSPC || error_now == EDQUOT || error_now == EFBIG || error_now == EIO) {
    return std::strerror(error_now);
  }
  struct statvfs space;
  if (fstatvfs(fd, &space) == 0 && space.f_bavail == 0 && space.f_blocks > 0) {
    return std::strerror(ENOSPC);
  }
  return libsndfile_says;
}

}  // namespace

AudioWriter::AudioWriter(int fd, bool is_stream, const std::string& shown_path, int format,
                         int rate, int channels, int64_t expected_frames, bool dither)
    : m_fd(fd), m_shown_path(shown_path), m_channels(channels) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  const int container = format & SF_FORMAT_TYPEMASK;
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (container == SF_FORMAT_WAV) {
    // The header is ours, the samples libsndfile's, after it.
    m_wav = true;
    m_wav_layout.subtype = subtype;
    m_wav_layout.rate = rate;
    m_wav_layout.channels = channels;
    StreamOutput probe;
    StartStreamOutput(fd, &probe);
    m_wav_layout.reserve_ds64 = probe.seekable;
    m_header_offset = probe.base;
    m_wav_length_known = expected_frames >= 0;
    const std::string header = WavHeader(
        m_wav_layout, m_wav_length_known ? expected_frames * m_wav_layout.BlockAlign() : -1);
    if (header.empty()) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot write '" + shown_path + "': no WAV of this sample format");
    }
    int error = 0;
    if (WriteFully(fd, header.data(), header.size(), &error) != header.size()) {
      Failed("write", std::strerror(error != 0 ? error : ENOSPC));
    }
    info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
  } else if (container == SF_FORMAT_AU && AuEncoding(subtype) != 0) {
    // Likewise: a header of 28 bytes, which sox reads without a warning.
    m_au = true;
    m_au_subtype = subtype;
    m_au_rate = rate;
    StreamOutput probe;
    StartStreamOutput(fd, &probe);
    m_au_patch = probe.seekable;
    m_header_offset = probe.base;
    const std::string header =
        AuHeader(subtype, rate, channels,
                 expected_frames >= 0 ? expected_frames * channels * SampleBytes(subtype) : -1);
    int error = 0;
    if (WriteFully(fd, header.data(), header.size(), &error) != header.size()) {
      Failed("write", std::strerror(error != 0 ? error : ENOSPC));
    }
    info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_BIG;
  } else if (container == SF_FORMAT_RAW) {
    info.format = format | SF_ENDIAN_LITTLE;
  }
  if (m_wav || m_au || (is_stream && container != SF_FORMAT_AU)) {
    m_stream = std::make_unique<StreamOutput>();
    StartStreamOutput(fd, m_stream.get());
    m_stream->drop_after_failed_seek = container == SF_FORMAT_FLAC;
    m_file = sf_open_virtual(StreamOutputIo(), SFM_WRITE, &info, m_stream.get());
  } else {
    m_file = OpenOnDuplicate(fd, SFM_WRITE, &info);
  }
  if (m_file == nullptr) {
    const int error_now = errno;
    const std::string why =
        WriteCause(fd, m_stream ? m_stream->error : 0, error_now, sf_strerror(nullptr));
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write '" + shown_path + "': " + why +
                        (is_stream && why == sf_strerror(nullptr)
                             ? " (a stream takes --type wav, au, raw, flac or ogg)"
                             : ""));
  }
  // No PEAK chunk: it holds the time of writing, and the same input should
  // give the same bytes on every run.
  sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // libsndfile's own conversion of floats reads past its tables for
  // samples beyond full scale and NaN; from codes it reads within them.
  const int bits = IntegerCodeBits(subtype);
  m_logarithmic = subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW;
  // Dither is for PCM alone; u-law and A-law keep their own steps.
  if (bits != 0)
    m_quantizer = std::make_unique<PcmQuantizer>(bits, dither && IsPcmSubtype(subtype));
}

AudioWriter::~AudioWriter() {
  try {
    Drain();
  } catch (...) {  // NOLINT: a failed write is the caller's to report, and it has left
  }
  if (m_file != nullptr) sf_close(m_file);
}

void AudioWriter::Failed(const std::string& verb, const std::string& libsndfile_says) const {
  const int error_now = errno;
  throw ToolError(ExitStatus::kOutputFailed,
                  "cannot " + verb + " '" + m_shown_path + "': " +
                      WriteCause(m_fd, m_stream ? m_stream->error : 0, error_now, libsndfile_says));
}

void AudioWriter::Write(const float* interleaved, size_t frames) {
  if (frames == 0) return;
  m_copied.assign(interleaved, interleaved + frames * static_cast<size_t>(m_channels));
  Write(&m_copied, frames);
}

void AudioWriter::Write(std::vector<float>* interleaved, size_t frames) {
  if (frames == 0) return;
  if (!m_thread.joinable()) m_thread = std::thread([this] { WriteBehind(); });
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_has_waiting || m_failure; });
  if (m_failure) std::rethrow_exception(m_failure);
  m_waiting.swap(*interleaved);
  m_waiting_frames = frames;
  m_has_waiting = true;
  m_changed.notify_all();
}

void AudioWriter::WriteBehind() {
  std::vector<float> block;
  for (;;) {
    size_t frames = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return m_has_waiting || m_closing; });
      if (!m_has_waiting) return;
      block.swap(m_waiting);
      frames = m_waiting_frames;
      m_has_waiting = false;
      m_changed.notify_all();
    }
    try {
      WriteNow(block.data(), frames);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_failure = std::current_exception();
      m_changed.notify_all();
      return;
    }
  }
}

void AudioWriter::Drain() {
  if (!m_thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    m_changed.notify_all();
  }
  m_thread.join();
  if (m_failure) std::rethrow_exception(m_failure);
}

void AudioWriter::WriteNow(const float* interleaved, size_t frames) {
  sf_count_t wrote = 0;
  if (m_quantizer) {
    m_codes.resize(frames * static_cast<size_t>(m_channels));
    m_quantizer->Convert(interleaved, m_codes.data(), m_codes.size());
    if (m_logarithmic) {
      // libsndfile's integer path codes INT_MIN, the 16-bit -32768, as the
      // largest positive sample; its 16-bit path takes every code.
      m_shorts.resize(m_codes.size());
      for (size_t i = 0; i < m_codes.size(); ++i) {
        m_shorts[i] = static_cast<short>(m_codes[i] >> 16);
      }
      wrote = sf_writef_short(m_file, m_shorts.data(), static_cast<sf_count_t>(frames));
    } else {
      wrote = sf_writef_int(m_file, m_codes.data(), static_cast<sf_count_t>(frames));
    }
  } else {
    wrote = sf_writef_float(m_file, interleaved, static_cast<sf_count_t>(frames));
  }
  if (wrote != static_cast<sf_count_t>(frames)) Failed("write", sf_strerror(m_file));
}

void AudioWriter::Finish() {
  Drain();
  SNDFILE* file = m_file;
  m_file = nullptr;
  if (sf_close(file) != 0) Failed("finish", "libsndfile could not close it");
  if (m_stream && m_stream->error != 0) Failed("write", "");
  if (m_wav) {
    const int64_t data_bytes = static_cast<int64_t>(m_stream->end);
    // RIFF chunks are padded to an even length; a stream of unknown
    // length has no end to pad.
    if ((data_bytes & 1) != 0 && (m_wav_layout.reserve_ds64 || m_wav_length_known)) {
      const char pad = 0;
      int error = 0;
      if (WriteFully(m_fd, &pad, 1, &error) != 1) Failed("write", std::strerror(error));
    }
    if (m_wav_layout.reserve_ds64) {
      const std::string header = WavHeader(m_wav_layout, data_bytes);
      const ssize_t wrote =
          pwrite(m_fd, header.data(), header.size(), static_cast<off_t>(m_header_offset));
      if (wrote != static_cast<ssize_t>(header.size())) Failed("finish", std::strerror(errno));
    }
  }
  if (m_au && m_au_patch) {
    // The true data size, now known, over the first header's.
    const std::string header =
        AuHeader(m_au_subtype, m_au_rate, m_channels, static_cast<int64_t>(m_stream->end));
    const ssize_t wrote =
        pwrite(m_fd, header.data(), header.size(), static_cast<off_t>(m_header_offset));
    if (wrote != static_cast<ssize_t>(header.size())) Failed("finish", std::strerror(errno));
  }
  if (m_quantizer && m_quantizer->AtFullScale() > 0) {
    PrintToStderr("note: '" + m_shown_path + "': " + std::to_string(m_quantizer->AtFullScale()) +
                  " samples of exactly 1.0 written as the largest PCM code, which PCM has for "
                  "full scale; --format float keeps them exact\n");
  }
  if (m_quantizer && m_quantizer->Clipped() > 0) {
    PrintToStderr("warning: '" + m_shown_path + "': " + std::to_string(m_quantizer->Clipped()) +
                  " samples clipped at full scale\n");
  }
}

}  // namespace levelhawk_tool
