#include "audio_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output_files.h"
#include "tool_error.h"
#include "wav_stream_header.h"

namespace levelhawk_tool {
namespace {

// Frames moved per libsndfile call by the whole-file helpers.
constexpr size_t kChunkFrames = 8192;

bool IsPcmSubtype(int subtype) {
  return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ||
         subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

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

// libsndfile closes the descriptor of a file it fails to open, even when
// told not to: with threads, closing it again could close another thread's
// new file. So it gets a duplicate of its own, always.
SNDFILE* OpenOnDuplicate(int fd, int mode, SF_INFO* info) {
  const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return nullptr;
  return sf_open_fd(duplicate, mode, info, SF_TRUE);
}

// Virtual I/O from a FLAC stream: libsndfile reads FLAC from a pipe only
// through seeks back into its header, which a pipe cannot do; so the
// stream's first bytes are kept, and seeks within them, or forward, work.
// (Other containers go through libsndfile's own pipe reading, which for
// WAV would otherwise skip the whole data chunk to look behind it.)
constexpr size_t kKeptHead = 1 << 20;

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
  // First what was kept, then the stream. What was read past the kept
  // head is gone: a read that would need it ends short.
  if (pipe.position < pipe.read_end) {
    const sf_count_t kept_end = static_cast<sf_count_t>(pipe.head.size());
    if (pipe.position >= kept_end) return 0;
    const sf_count_t kept = std::min<sf_count_t>(count, kept_end - pipe.position);
    std::memcpy(out, pipe.head.data() + pipe.position, static_cast<size_t>(kept));
    done = kept;
    pipe.position += kept;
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

bool WriteAll(int fd, const std::string& bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t wrote = write(fd, next, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    next += wrote;
    left -= static_cast<size_t>(wrote);
  }
  return true;
}

// Virtual I/O onto a stream: writes go straight through and seeks fail.
// libsndfile's FLAC writer seeks only when it closes, to patch the header;
// it takes no notice of the failure and writes the patch at the end
// instead, where decoders find garbage. So for FLAC what comes after a
// failed seek is dropped. (AU has a pipe mode of libsndfile's own.)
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
  const char* next = static_cast<const char*>(data);
  sf_count_t left = count;
  while (left > 0) {
    const ssize_t wrote = write(stream.fd, next, static_cast<size_t>(left));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    next += wrote;
    left -= wrote;
  }
  stream.position += count - left;
  return count - left;
}

sf_count_t StreamTell(void* state) {
  return static_cast<StreamOutput*>(state)->position;
}

}  // namespace

int ParseRawEncoding(const std::string& option, const std::string& text) {
  struct Entry {
    const char* name;
    int subtype;
  };
  constexpr Entry kEncodings[] = {
      {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"pcm8", SF_FORMAT_PCM_S8},
      {"u8", SF_FORMAT_PCM_U8},    {"pcm16", SF_FORMAT_PCM_16},  {"pcm24", SF_FORMAT_PCM_24},
      {"pcm32", SF_FORMAT_PCM_32}, {"ulaw", SF_FORMAT_ULAW},     {"alaw", SF_FORMAT_ALAW},
  };
  for (const Entry& entry : kEncodings) {
    if (text == entry.name) return entry.subtype;
  }
  throw ToolError(
      ExitStatus::kUsage,
      option + ": '" + text + "' is not one of float|double|pcm8|u8|pcm16|pcm24|pcm32|ulaw|alaw");
}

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
    bool open = WriteAll(sink, first);
    while (open) {
      const ssize_t n = read(source, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      open = WriteAll(sink, std::string(buffer.data(), static_cast<size_t>(n)));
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
    static SF_VIRTUAL_IO pipe_io{PipeLength, PipeSeek, PipeRead, PipeWrite, PipeTell};
    m_file = sf_open_virtual(&pipe_io, SFM_READ, &m_info, m_pipe.get());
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
    if (!WriteAll(fd, header)) {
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
    static SF_VIRTUAL_IO stream_io{StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
    m_file = sf_open_virtual(&stream_io, SFM_WRITE, &info, m_stream.get());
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

AudioData ReadAudioFile(const std::string& path, const std::string& role) {
  AudioReader reader(path, role);
  AudioData audio;
  audio.sample_rate = reader.SampleRate();
  audio.format = reader.Format();
  const size_t channels = static_cast<size_t>(reader.Channels());
  audio.channels.assign(channels, {});
  std::vector<float> block(kChunkFrames * channels);
  for (;;) {
    const size_t got = reader.Read(block.data(), kChunkFrames);
    if (got == 0) break;
    for (size_t c = 0; c < channels; ++c) {
      for (size_t i = 0; i < got; ++i) audio.channels[c].push_back(block[i * channels + c]);
    }
  }
  return audio;
}

void WriteAudioFile(int fd, const std::string& shown_path, int format, int sample_rate,
                    const std::vector<std::vector<float>>& channels) {
  AudioWriter writer(fd, false, shown_path, format, sample_rate, static_cast<int>(channels.size()),
                     channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()));
  const size_t count = channels.size();
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<float> block(kChunkFrames * count);
  for (size_t start = 0; start < frames; start += kChunkFrames) {
    const size_t n = std::min(frames - start, kChunkFrames);
    for (size_t i = 0; i < n; ++i) {
      for (size_t c = 0; c < count; ++c) block[i * count + c] = channels[c][start + i];
    }
    writer.Write(block.data(), n);
  }
  writer.Finish();
}

}  // namespace levelhawk_tool
