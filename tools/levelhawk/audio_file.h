// Audio through libsndfile, a block at a time: readers for files, FIFOs,
// standard input and raw sample streams, and writers for files and streams.
// Memory stays bounded by the block, whatever the length.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output_formats.h"
#include "temp_files.h"

namespace levelhawk_tool {

// Where a stream output stands: its descriptor and the bytes written.
struct StreamOutput {
  int fd = -1;
  sf_count_t position = 0;
  bool seek_failed = false;
  bool drop_after_failed_seek = false;
};

// Where a stream input stands: its descriptor, its first bytes kept for
// seeks back into the header, and how far it has been read.
struct PipeInput {
  int fd = -1;
  std::vector<char> head;
  sf_count_t read_end = 0;
  sf_count_t position = 0;
  bool failed = false;
};

// Headerless input: what its bytes are. `subtype` is an SF_FORMAT_* sample
// format, little-endian.
struct RawInputFormat {
  int rate = 0;      // Hz
  int channels = 0;  //
  int subtype = 0;   // 0: the input has a header
  bool Given() const { return subtype != 0; }
};

// Parses --encoding's text: float, double, pcm8, u8, pcm16, pcm24, pcm32,
// ulaw, alaw. Throws ToolError(kUsage).
int ParseRawEncoding(const std::string& option, const std::string& text);

class AudioReader {
 public:
  // Opens `path` ("-": standard input) as `role` ("input", "--hold-ms
  // file"). A FIFO is opened for reading and so waits for its writer. Throws
  // ToolError: kInputMissing when it cannot be opened or read,
  // kInputUnsupported when libsndfile does not know its contents.
  AudioReader(const std::string& path, const std::string& role, const RawInputFormat& raw = {});
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  int SampleRate() const { return m_info.samplerate; }
  int Channels() const { return m_info.channels; }
  // The SF_FORMAT_* word of the input as it came, also after spooling.
  int Format() const { return m_format; }
  // Frames in all, or -1 when a stream does not say.
  int64_t Frames() const { return m_frames; }
  const std::string& Path() const { return m_path; }
  const std::string& Role() const { return m_role; }

  // Reads up to `frames` interleaved frames; fewer only at the end, 0 after
  // it. Throws ToolError(kInputMissing) on a read error.
  size_t Read(float* interleaved, size_t frames);
  // How much has been read: of the frames when their count is known, else
  // of the bytes of a regular file; -1 when neither is known.
  double Fraction() const;

  // For commands that need the length first or the input twice: a stream is
  // read to its end into a spool file and read from there on, so that
  // Frames() is known and Rewind() works. Call before the first Read.
  void MakeSeekable();
  // Back to the first frame. Throws ToolError(kInputMissing).
  void Rewind();

 private:
  void OpenStream();
  void OpenSndfile(int fd, const RawInputFormat& raw);
  void StopRelay();
  [[noreturn]] void ReadFailed(const std::string& why) const;

  std::string m_path;
  std::string m_role;
  int m_fd = -1;
  bool m_own_fd = false;
  SNDFILE* m_file = nullptr;
  SF_INFO m_info{};
  int m_format = 0;
  int64_t m_frames = -1;
  int64_t m_frames_read = 0;
  int64_t m_file_bytes = -1;  // a regular file's size
  std::unique_ptr<SpoolFile> m_spool;
  std::unique_ptr<PipeInput> m_pipe;  // for a FLAC stream, the virtual I/O's state
  int m_relay_fd = -1;                // for other streams, what libsndfile reads
  std::thread m_relay;                // copies the stream into m_relay_fd
};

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

// A whole file in memory, one vector per channel: for the demo's small
// files only.
struct AudioData {
  int sample_rate = 0;  // Hz
  int format = 0;       // SF_FORMAT_* word: container | sample format
  std::vector<std::vector<float>> channels;

  int ChannelCount() const { return static_cast<int>(channels.size()); }
  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};
AudioData ReadAudioFile(const std::string& path, const std::string& role);
void WriteAudioFile(int fd, const std::string& shown_path, int format, int sample_rate,
                    const std::vector<std::vector<float>>& channels);

}  // namespace levelhawk_tool
