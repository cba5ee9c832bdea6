#include "audio/audio_reader.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/output_files.h"
#include "audio/sndfile_support.h"
#include "base/descriptors.h"
#include "base/tool_error.h"

namespace levelhawk_tool {

AudioReader::AudioReader(const std::string& path, const std::string& role,
                         const RawInputFormat& raw)
    : m_path(path), m_role(role) {
  if (path == kStandardStream) {
    m_fd = STDIN_FILENO;
  } else {
    m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
      throw ToolError(ExitStatus::kInputMissing,
                      "cannot open " + role + " '" + path + "': " + std::strerror(errno));
    }
    m_own_fd = true;
  }
  struct stat status;
  if (fstat(m_fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    const std::string why = S_ISDIR(status.st_mode) ? "it is a folder" : std::strerror(errno);
    if (m_own_fd) close(m_fd);
    throw ToolError(ExitStatus::kInputMissing, "cannot read " + role + " '" + path + "': " + why);
  }
  if (S_ISREG(status.st_mode)) m_file_bytes = static_cast<int64_t>(status.st_size);
  try {
    if (m_file_bytes < 0 && !raw.Given()) {
      OpenStream();
      return;
    }
    OpenSndfile(m_fd, raw);
  } catch (...) {
    StopRelay();
    if (m_own_fd) close(m_fd);
    throw;
  }
}

void AudioReader::OpenStream() {
  // The first bytes say whether it is FLAC; they cannot be put back, so
  // what libsndfile reads comes from the kept head or from a relay.
  char magic[4] = {};
  size_t got = 0;
  while (got < sizeof magic) {
    const ssize_t n = read(m_fd, magic + got, sizeof magic - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ReadFailed(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof magic && std::memcmp(magic, "fLaC", 4) == 0) {
    m_pipe = std::make_unique<PipeInput>();
    m_pipe->fd = m_fd;
    m_pipe->head.assign(magic, magic + got);
    m_pipe->read_end = static_cast<sf_count_t>(got);
    OpenSndfile(m_fd, {});
    return;
  }
  int relay[2];
  if (pipe2(relay, O_CLOEXEC) != 0) ReadFailed(std::strerror(errno));
  m_relay_fd = relay[0];
  const int source = m_fd;
  const int sink = relay[1];
  const std::string first(magic, got);
  m_relay = std::thread([source, sink, first] {
    // A reader that stops early makes the write fail; that is no signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::vector<char> buffer(65536);
    bool open = WriteFully(sink, first.data(), first.size()) == first.size();
    while (open) {
      const ssize_t n = read(source, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      open = WriteFully(sink, buffer.data(), static_cast<size_t>(n)) == static_cast<size_t>(n);
    }
    close(sink);
  });
  OpenSndfile(m_relay_fd, {});
}

void AudioReader::OpenSndfile(int fd, const RawInputFormat& raw) {
  std::memset(&m_info, 0, sizeof m_info);
  if (raw.Given()) {
    m_info.samplerate = raw.rate;
    m_info.channels = raw.channels;
    m_info.format = SF_FORMAT_RAW | raw.subtype | SF_ENDIAN_LITTLE;
  }
  const bool from_stream = m_file_bytes < 0 && (fd == m_fd || fd == m_relay_fd);
  if (m_pipe && fd == m_fd) {
    m_file = sf_open_virtual(PipeInputIo(), SFM_READ, &m_info, m_pipe.get());
  } else {
    m_file = OpenOnDuplicate(fd, SFM_READ, &m_info);
  }
  if (m_file == nullptr) {
    const int code = sf_error(nullptr);
    if (code == SF_ERR_SYSTEM) ReadFailed(sf_error_number(code));
    throw ToolError(
        ExitStatus::kInputUnsupported,
        m_role + " '" + m_path + "' is not a supported audio file (" + sf_error_number(code) + ")");
  }
  if (m_info.channels < 1 || m_info.samplerate < 1) {
    sf_close(m_file);
    m_file = nullptr;
    throw ToolError(ExitStatus::kInputUnsupported,
                    m_role + " '" + m_path + "' has no channels or no sample rate");
  }
  m_format = m_info.format;
  m_frames = !from_stream && m_info.seekable && m_info.frames >= 0 && m_info.frames < SF_COUNT_MAX
                 ? static_cast<int64_t>(m_info.frames)
                 : -1;
}

AudioReader::~AudioReader() {
  if (m_file != nullptr) sf_close(m_file);
  StopRelay();
  if (m_own_fd) close(m_fd);
}

void AudioReader::StopRelay() {
  if (m_relay_fd >= 0) close(m_relay_fd);  // a relay still writing stops
  m_relay_fd = -1;
  if (m_relay.joinable()) m_relay.join();
}

void AudioReader::ReadFailed(const std::string& why) const {
  throw ToolError(ExitStatus::kInputMissing, "cannot read " + m_role + " '" + m_path + "': " + why);
}

size_t AudioReader::Read(float* interleaved, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    const sf_count_t got =
        sf_readf_float(m_file, interleaved + done * static_cast<size_t>(m_info.channels),
                       static_cast<sf_count_t>(frames - done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < frames && sf_error(m_file) != SF_ERR_NO_ERROR) ReadFailed(sf_strerror(m_file));
  if (done < frames && m_pipe && m_pipe->failed) ReadFailed(std::strerror(errno));
  m_frames_read += static_cast<int64_t>(done);
  return done;
}

double AudioReader::Fraction() const {
  if (m_frames > 0) return std::min(1.0, static_cast<double>(m_frames_read) / m_frames);
  if (m_frames == 0) return 1.0;
  if (m_file_bytes > 0 && !m_spool) {
    const off_t at = lseek(m_fd, 0, SEEK_CUR);
    if (at >= 0) return std::min(1.0, static_cast<double>(at) / static_cast<double>(m_file_bytes));
  }
  return -1.0;
}

void AudioReader::MakeSeekable() {
  if (m_frames >= 0) return;
  auto spool = std::make_unique<SpoolFile>();
  const size_t channels = static_cast<size_t>(m_info.channels);
  std::vector<float> block(kChunkFrames * channels);
  for (;;) {
    const size_t got = Read(block.data(), kChunkFrames);
    if (got == 0) break;
    spool->Write(block.data(), got * channels * sizeof(float));
  }
  const int original_format = m_format;
  sf_close(m_file);
  m_file = nullptr;
  StopRelay();
  if (lseek(spool->Descriptor(), 0, SEEK_SET) != 0) ReadFailed("cannot rewind the spool file");
  RawInputFormat spooled;
  spooled.rate = m_info.samplerate;
  spooled.channels = m_info.channels;
  spooled.subtype = SF_FORMAT_FLOAT;
  OpenSndfile(spool->Descriptor(), spooled);
  m_format = original_format;
  m_frames = static_cast<int64_t>(spool->Size() / (channels * sizeof(float)));
  m_frames_read = 0;
  m_spool = std::move(spool);
}

void AudioReader::Rewind() {
  if (sf_seek(m_file, 0, SEEK_SET) != 0) ReadFailed("cannot go back to its start");
  m_frames_read = 0;
}

}  // namespace levelhawk_tool
