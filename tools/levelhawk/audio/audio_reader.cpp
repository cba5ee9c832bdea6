#include "audio/audio_reader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_header.h"
#include "audio/ogg_chain.h"
#include "audio/output_files.h"
#include "audio/pcm_quantizer.h"
#include "audio/sndfile_support.h"
#include "base/console.h"
#include "base/tool_error.h"

// libsndfile gives no way to quiet libmpg123, which prints its own notes
// ("Note: Trying to resync...") beside the tool's one error line. Every
// decoder it makes comes from mpg123_new; this definition, found before
// libmpg123's own, makes each one quiet. Thread-safe, and nothing else of
// stderr is touched.
extern "C" {
struct mpg123_handle_struct;
__attribute__((visibility("default"))) mpg123_handle_struct* mpg123_new(const char* decoder,
                                                                        int* error) {
  using New = mpg123_handle_struct* (*)(const char*, int*);
  using Param = int (*)(mpg123_handle_struct*, int, long, double);
  static const New real_new = reinterpret_cast<New>(dlsym(RTLD_NEXT, "mpg123_new"));
  static const Param param = reinterpret_cast<Param>(dlsym(RTLD_NEXT, "mpg123_param"));
  if (real_new == nullptr) {
    if (error != nullptr) *error = -1;  // MPG123_ERR
    return nullptr;
  }
  mpg123_handle_struct* handle = real_new(decoder, error);
  constexpr int kAddFlags = 2;   // MPG123_ADD_FLAGS
  constexpr long kQuiet = 0x20;  // MPG123_QUIET
  if (handle != nullptr && param != nullptr) param(handle, kAddFlags, kQuiet, 0.0);
  return handle;
}

// libsndfile takes an MP3's length from mpg123_length, and reads no further.
// Without a Xing or LAME header that length is an estimate from the first
// frame's bit rate, a third of a VBR file that starts loud. A scan of every
// frame's header first makes it the length the decoder gives.
__attribute__((visibility("default"))) off_t mpg123_length(mpg123_handle_struct* handle) {
  using Length = off_t (*)(mpg123_handle_struct*);
  using Scan = int (*)(mpg123_handle_struct*);
  static const Length real_length = reinterpret_cast<Length>(dlsym(RTLD_NEXT, "mpg123_length"));
  static const Scan scan = reinterpret_cast<Scan>(dlsym(RTLD_NEXT, "mpg123_scan"));
  if (real_length == nullptr) return -1;  // MPG123_ERR
  // A failed scan leaves the estimate, as before.
  if (scan != nullptr) scan(handle);
  return real_length(handle);
}
}

namespace levelhawk_tool {
namespace {

// Reads up to `count` bytes, going on after EINTR; fewer only at the end.
// Returns -1 on an error.
ssize_t ReadSome(int fd, char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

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
  m_position_fd = m_fd;
  struct stat status;
  std::string why;
  if (fstat(m_fd, &status) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    why = "it is a folder";
  }
  if (!why.empty()) {
    if (m_own_fd) close(m_fd);
    throw ToolError(ExitStatus::kInputMissing, "cannot read " + role + " '" + path + "': " + why);
  }
  if (S_ISREG(status.st_mode)) m_file_bytes = static_cast<int64_t>(status.st_size);
  try {
    if (m_file_bytes < 0 && !raw.Given()) {
      OpenStream();
      return;
    }
    if (!raw.Given() && OpenStatedZero()) return;
    OpenSndfile(m_fd, raw);
    if (!raw.Given()) ReadDeclaredLength();
  } catch (...) {
    if (m_file != nullptr) sf_close(m_file);
    m_file = nullptr;
    if (m_own_fd) close(m_fd);
    throw;
  }
}

void AudioReader::OpenStream() {
  std::string consumed;
  bool failed = false;
  const auto read_stream = [this, &failed](char* out, size_t count) -> size_t {
    const ssize_t got = ReadSome(m_fd, out, count);
    if (got < 0) failed = true;
    return got < 0 ? 0 : static_cast<size_t>(got);
  };
  const DeclaredAudio header = ReadAudioHeader(read_stream, &consumed);
  if (failed) ReadFailed(std::strerror(errno));
  if (header.plain && header.stated_zero) NoteStatedZero();
  m_pipe = std::make_unique<PipeInput>();
  m_pipe->fd = m_fd;
  if (consumed.compare(0, 4, "fLaC") == 0) {
    // libFLAC reads a stream to its end and no further.
    m_pipe->head.assign(consumed.begin(), consumed.end());
    m_pipe->read_end = static_cast<sf_count_t>(consumed.size());
    OpenSndfile(m_fd, {});
    // STREAMINFO's count, when the encoder knew it.
    if (m_info.frames > 0 && m_info.frames < SF_COUNT_MAX) m_declared_frames = m_info.frames;
    return;
  }
  if (!header.plain) {
    m_pipe.reset();
    SpoolStream(consumed);
    return;
  }
  // Samples from here on: those read with the header first, then the
  // stream, up to the data chunk's stated end.
  m_pipe->head.assign(consumed.begin() + static_cast<ptrdiff_t>(header.data_offset),
                      consumed.end());
  m_pipe->read_end = static_cast<sf_count_t>(m_pipe->head.size());
  if (header.data_bytes >= 0) m_pipe->limit = static_cast<sf_count_t>(header.data_bytes);
  m_declared_frames = header.DeclaredFrames();
  RawInputFormat samples;
  samples.rate = header.rate;
  samples.channels = header.channels;
  samples.subtype = header.subtype;
  OpenSndfile(m_fd, samples, header.endian);
  // The container it came in, as a file of it would say.
  m_format = (consumed.compare(0, 4, ".snd") == 0 ? SF_FORMAT_AU : SF_FORMAT_WAV) | header.subtype;
}

bool AudioReader::OpenStatedZero() {
  // libsndfile takes a stated data size of 0 at its word, and reads no
  // samples; they are read here as RAW, from where they start to the end.
  const int fd = m_fd;
  off_t at = 0;
  const auto read_file = [fd, &at](char* out, size_t count) -> size_t {
    const ssize_t got = pread(fd, out, count, at);
    if (got <= 0) return 0;
    at += got;
    return static_cast<size_t>(got);
  };
  std::string consumed;
  const DeclaredAudio header = ReadAudioHeader(read_file, &consumed, 1 << 20, m_file_bytes);
  if (!header.plain || !header.stated_zero || header.data_offset >= m_file_bytes) return false;
  const auto read_at = [fd](char* out, size_t count, int64_t offset) -> size_t {
    const ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
    return got <= 0 ? 0 : static_cast<size_t>(got);
  };
  const bool wav = consumed.compare(0, 4, ".snd") != 0;
  if (wav && OnlyChunks(read_at, header.data_offset, m_file_bytes)) return false;
  m_window = std::make_unique<FileWindow>();
  m_window->fd = m_fd;
  m_window->offset = header.data_offset;
  m_window->length = m_file_bytes - header.data_offset;
  RawInputFormat samples;
  samples.rate = header.rate;
  samples.channels = header.channels;
  samples.subtype = header.subtype;
  OpenSndfile(m_fd, samples, header.endian);
  m_format = (wav ? SF_FORMAT_WAV : SF_FORMAT_AU) | header.subtype;
  m_declared_frames = m_frames;
  NoteStatedZero();
  return true;
}

void AudioReader::NoteStatedZero() const {
  PrintToStderr("note: " + m_role + " '" + m_path +
                "' states a data size of 0; its samples are read to its end\n");
}

void AudioReader::SpoolStream(const std::string& consumed) {
  // A compressed stream is read whole into a file, which libsndfile then
  // reads as it reads any file, with its end where the stream's was.
  auto spool = std::make_unique<SpoolFile>();
  spool->Write(consumed.data(), consumed.size());
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t got = ReadSome(m_fd, buffer.data(), buffer.size());
    if (got < 0) ReadFailed(std::strerror(errno));
    if (got == 0) break;
    spool->Write(buffer.data(), static_cast<size_t>(got));
  }
  if (lseek(spool->Descriptor(), 0, SEEK_SET) != 0) ReadFailed("cannot rewind the spool file");
  m_file_bytes = static_cast<int64_t>(spool->Size());
  m_position_fd = spool->Descriptor();
  m_byte_spool = std::move(spool);
  OpenSndfile(m_position_fd, {});
  ReadDeclaredLength();
}

void AudioReader::OpenSndfile(int fd, const RawInputFormat& raw, int endian) {
  std::memset(&m_info, 0, sizeof m_info);
  if (raw.Given()) {
    m_info.samplerate = raw.rate;
    m_info.channels = raw.channels;
    m_info.format = SF_FORMAT_RAW | raw.subtype | endian;
  }
  const bool from_stream = m_file_bytes < 0 && fd == m_fd;
  m_raw = raw;
  m_raw_endian = endian;
  m_opened_at = static_cast<int64_t>(lseek(fd, 0, SEEK_CUR));
  if (m_pipe && fd == m_fd) {
    m_file = sf_open_virtual(PipeInputIo(), SFM_READ, &m_info, m_pipe.get());
  } else if (m_window && fd == m_fd) {
    m_file = sf_open_virtual(FileWindowIo(), SFM_READ, &m_info, m_window.get());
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

void AudioReader::ReadDeclaredLength() {
  // libsndfile shortens a WAV's or AU's stated length to what the file
  // holds; what the header said is read here. Other containers' counts are
  // libsndfile's.
  m_declared_frames = m_frames;
  const int container = m_info.format & SF_FORMAT_TYPEMASK;
  if (container == SF_FORMAT_OGG) WarnOfChainedOgg();
  if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_AU) {
    return;
  }
  const int fd = m_position_fd;
  off_t at = 0;
  const auto read_file = [fd, &at](char* out, size_t count) -> size_t {
    const ssize_t got = pread(fd, out, count, at);
    if (got <= 0) return 0;
    at += got;
    return static_cast<size_t>(got);
  };
  std::string consumed;
  const DeclaredAudio header = ReadAudioHeader(read_file, &consumed, 1 << 20, m_file_bytes);
  if (header.plain && header.DeclaredFrames() > m_frames)
    m_declared_frames = header.DeclaredFrames();
}

void AudioReader::WarnOfChainedOgg() const {
  const int links = OggChainLinks(m_position_fd);
  if (links < 2) return;
  const std::string text = "warning: " + m_role + " '" + m_path + "' is a chained Ogg of " +
                           std::to_string(links) +
                           " streams one after another; only the first is read (" +
                           std::to_string(m_frames) + " frames)\n";
  PrintToStderr(text);
}

AudioReader::~AudioReader() {
  if (m_file != nullptr) sf_close(m_file);
  if (m_own_fd) close(m_fd);
}

void AudioReader::ReadFailed(const std::string& why) const {
  throw ToolError(ExitStatus::kInputMissing, "cannot read " + m_role + " '" + m_path + "': " + why);
}

void AudioReader::NoteEnd(const std::string& decoder_error) {
  if (m_pass_ended) return;
  m_pass_ended = true;
  const int64_t missing = m_declared_frames >= 0 ? m_declared_frames - m_frames_read : -1;
  if (decoder_error.empty() && missing <= 0) return;
  m_truncated = true;
  // The length is what there is: a later pass, or a picture, spans that.
  if (m_frames > m_frames_read) m_frames = m_frames_read;
  // Every pass meets the same end; the user hears of it once.
  if (m_end_noted) return;
  m_end_noted = true;
  std::string text = "warning: " + m_role + " '" + m_path + "' ends early";
  char figures[160];
  if (missing > 0) {
    std::snprintf(figures, sizeof figures,
                  ": %" PRId64 " of %" PRId64 " frames (%.3f s) are missing", missing,
                  m_declared_frames, static_cast<double>(missing) / m_info.samplerate);
  } else {
    std::snprintf(figures, sizeof figures, " after %" PRId64 " frames", m_frames_read);
  }
  text += figures;
  if (!decoder_error.empty()) text += " (" + decoder_error + ")";
  text += "; the output holds what was read\n";
  if (m_hold_note) {
    m_held_note = text;
  } else {
    PrintToStderr(text);
  }
}

size_t AudioReader::Read(float* interleaved, size_t frames) {
  // A failed decoder may give more after its error: the pass ends there.
  if (m_pass_ended && m_truncated && m_spool == nullptr) return 0;
  size_t done = 0;
  std::string decoder_error;
  while (done < frames) {
    const sf_count_t got =
        sf_readf_float(m_file, interleaved + done * static_cast<size_t>(m_info.channels),
                       static_cast<sf_count_t>(frames - done));
    // libsndfile clears a decoder's error on the next call: it is read after
    // every one.
    if (sf_error(m_file) != SF_ERR_NO_ERROR) {
      if ((m_pipe && m_pipe->failed) || (m_window && m_window->failed)) {
        ReadFailed(std::strerror(errno));
      }
      if (sf_error(m_file) == SF_ERR_SYSTEM) ReadFailed(sf_strerror(m_file));
      decoder_error = sf_strerror(m_file);
      if (got > 0) done += static_cast<size_t>(got);
      break;
    }
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < frames && ((m_pipe && m_pipe->failed) || (m_window && m_window->failed))) {
    ReadFailed(std::strerror(errno));
  }
  m_frames_read += static_cast<int64_t>(done);
  if (m_kept) m_kept->Add(interleaved, done);
  if (done < frames || !decoder_error.empty()) NoteEnd(decoder_error);
  return done;
}

double AudioReader::Fraction() const {
  if (m_frames > 0) return std::min(1.0, static_cast<double>(m_frames_read) / m_frames);
  if (m_frames == 0) return 1.0;
  if (m_file_bytes > 0 && !m_spool) {
    const off_t at = lseek(m_position_fd, 0, SEEK_CUR);
    if (at >= 0) return std::min(1.0, static_cast<double>(at) / static_cast<double>(m_file_bytes));
  }
  return -1.0;
}

void AudioReader::MakeSeekable() {
  if (m_frames >= 0) return;
  SampleSpool spool(m_format, m_info.channels);
  std::vector<float> block(kChunkFrames * static_cast<size_t>(m_info.channels));
  for (;;) {
    const size_t got = Read(block.data(), kChunkFrames);
    if (got == 0) break;
    spool.Add(block.data(), got);
  }
  ReadFromSpool(&spool);
}

void AudioReader::ReadFromSpool(SampleSpool* spool) {
  const int original_format = m_format;
  const int subtype = spool->Subtype();
  const int64_t frames = spool->Frames();
  std::unique_ptr<SpoolFile> file = spool->Release();
  sf_close(m_file);
  m_file = nullptr;
  m_pipe.reset();
  RawInputFormat spooled;
  spooled.rate = m_info.samplerate;
  spooled.channels = m_info.channels;
  spooled.subtype = subtype;
  OpenSndfile(file->Descriptor(), spooled);
  m_format = original_format;
  m_frames = frames;
  m_frames_read = 0;
  m_pass_ended = false;
  m_spool = std::move(file);
  // A compressed stream's bytes are not read again.
  m_position_fd = m_spool->Descriptor();
  m_byte_spool.reset();
}

void AudioReader::KeepForRewind() {
  const int container = m_format & SF_FORMAT_TYPEMASK;
  const int subtype = m_format & SF_FORMAT_SUBMASK;
  const bool plain =
      container != SF_FORMAT_FLAC && container != SF_FORMAT_OGG &&
      (IsPcmSubtype(subtype) || subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE);
  // A plain file, or samples spooled already, read again as they are.
  if (m_spool || (plain && !m_pipe && !m_byte_spool)) return;
  m_kept = std::make_unique<SampleSpool>(m_format, m_info.channels);
}

void AudioReader::Rewind() {
  if (m_kept) {
    std::unique_ptr<SampleSpool> kept = std::move(m_kept);
    // A pass that met the end kept all there is; one cut short is read
    // again from the input.
    if (m_pass_ended) {
      ReadFromSpool(kept.get());
      return;
    }
  }
  m_frames_read = 0;
  m_pass_ended = false;
  if (sf_seek(m_file, 0, SEEK_SET) == 0) return;
  // A decoder that failed on a cut file may not seek back: the file is
  // opened anew, from where it began.
  if (m_spool || m_pipe || m_opened_at < 0 ||
      lseek(m_position_fd, static_cast<off_t>(m_opened_at), SEEK_SET) < 0) {
    ReadFailed("cannot go back to its start");
  }
  const int format = m_format;
  const int64_t frames = m_frames;
  sf_close(m_file);
  m_file = nullptr;
  OpenSndfile(m_position_fd, m_raw, m_raw_endian);
  m_format = format;
  m_frames = frames;
}

}  // namespace levelhawk_tool
