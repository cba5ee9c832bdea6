#include "audio/audio_writer.h"

#include <cerrno>
#include <cstring>

#include "audio/sndfile_support.h"
#include "audio/wav_stream_header.h"
#include "base/descriptors.h"
#include "base/tool_error.h"

namespace levelhawk_tool {

namespace {

// Room for the header and the chunks libsndfile may add, below 4 GiB.
constexpr double kLargestWavData = 4294967295.0 - 1048576.0;

int BytesPerSample(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

}  // namespace

AudioWriter::AudioWriter(int fd, bool is_stream, const std::string& shown_path, int format,
                         int rate, int channels, int64_t expected_frames)
    : m_shown_path(shown_path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  const int container = format & SF_FORMAT_TYPEMASK;
  const int subtype = format & SF_FORMAT_SUBMASK;
  bool auto_downgrade = false;
  if (container == SF_FORMAT_WAV && is_stream) {
    // libsndfile writes no WAV to a pipe; the header is ours, the samples its.
    const std::string header = WavStreamHeader(subtype, rate, channels);
    if (header.empty()) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot write '" + shown_path + "': no WAV stream of this sample format");
    }
    if (WriteFully(fd, header.data(), header.size()) != header.size()) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot write '" + shown_path + "': " + std::strerror(errno));
    }
    info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
  } else if (container == SF_FORMAT_WAV &&
             (expected_frames < 0 ||
              static_cast<double>(expected_frames) * channels * BytesPerSample(subtype) >
                  kLargestWavData)) {
    info.format = SF_FORMAT_RF64 | subtype;
    auto_downgrade = true;
  } else if (container == SF_FORMAT_RAW) {
    info.format = format | SF_ENDIAN_LITTLE;
  }
  if (is_stream && container != SF_FORMAT_AU) {
    m_stream = std::make_unique<StreamOutput>();
    m_stream->fd = fd;
    m_stream->drop_after_failed_seek = container == SF_FORMAT_FLAC;
    m_file = sf_open_virtual(StreamOutputIo(), SFM_WRITE, &info, m_stream.get());
  } else {
    m_file = OpenOnDuplicate(fd, SFM_WRITE, &info);
  }
  if (m_file == nullptr) {
    const std::string why = sf_strerror(nullptr);
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write '" + shown_path + "': " + why +
                        (is_stream ? " (a stream takes --type wav, au, raw, flac or ogg)" : ""));
  }
  if (auto_downgrade) sf_command(m_file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // No PEAK chunk: it holds the time of writing, and the same input should
  // give the same bytes on every run.
  sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Float in [-1, 1) maps back to the PCM codes it came from; overs clip
  // rather than wrap.
  if (IsPcmSubtype(subtype)) sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (m_file != nullptr) sf_close(m_file);
}

void AudioWriter::Write(const float* interleaved, size_t frames) {
  if (frames == 0) return;
  const sf_count_t wrote = sf_writef_float(m_file, interleaved, static_cast<sf_count_t>(frames));
  if (wrote != static_cast<sf_count_t>(frames)) {
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write '" + m_shown_path + "': " + sf_strerror(m_file));
  }
}

void AudioWriter::Finish() {
  SNDFILE* file = m_file;
  m_file = nullptr;
  if (sf_close(file) != 0) {
    throw ToolError(ExitStatus::kOutputFailed, "cannot finish '" + m_shown_path + "'");
  }
}

}  // namespace levelhawk_tool
