// Reads audio through libsndfile a block at a time: files, FIFOs, standard
// input and raw sample streams. Memory stays bounded by the block, whatever
// the length. A stream is never read through libsndfile's own pipe mode,
// which decodes past the end of a short stream: FLAC goes through virtual
// I/O, WAV and AU with PCM or float samples are parsed here and their
// samples read as RAW, and anything else is spooled to a file first. An
// input that ends before its header says, or whose decoder fails on the
// way, is read up to there and noted once on stderr, as sox does.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/raw_input.h"
#include "audio/sample_spool.h"
#include "audio/stream_input.h"
#include "audio/temp_files.h"

namespace levelhawk_tool {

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
  // Frames in all, or -1 when a stream does not say; once a read has met an
  // early end, the frames there were.
  int64_t Frames() const { return m_frames; }
  const std::string& Path() const { return m_path; }

  // Reads up to `frames` interleaved frames; fewer only at the end, 0 after
  // it. Throws ToolError(kInputMissing) on a read error of the descriptor;
  // a decoder's error ends the input early instead.
  size_t Read(float* interleaved, size_t frames);
  // While held, the note of an early end is kept for TakeEndNote instead of
  // printed, for a reader thread to hand it over with its chunk.
  void HoldEndNote(bool hold) { m_hold_note = hold; }
  std::string TakeEndNote() {
    std::string note;
    note.swap(m_held_note);
    return note;
  }
  // Whether the input ended before its header said or its decoder failed;
  // known once Read has returned fewer frames than asked for.
  bool Truncated() const { return m_truncated; }
  // How much has been read: of the frames when their count is known, else
  // of the bytes of a regular file; -1 when neither is known.
  double Fraction() const;

  // For commands that need the length first or the input twice: a stream is
  // read to its end into a spool file and read from there on, so that
  // Frames() is known and Rewind() works. Call before the first Read.
  void MakeSeekable();
  // For a second pass over an input that would cost a second decode (a
  // compressed file, or a stream's bytes spooled as a file): what the pass
  // from here to the end reads is kept in a spool file (audio/sample_spool.h),
  // and Rewind() then reads that instead of decoding again. A PCM or float
  // file is cheaper to read again as it is, and keeps nothing. Call at the
  // start of a pass, before its first Read.
  void KeepForRewind();
  // Back to the first frame, for another pass that reads what the first
  // read, an early end included (noted once, and Truncated() stays).
  // Throws ToolError(kInputMissing).
  void Rewind();

 private:
  // Reads the spooled samples from here on, as the whole input.
  void ReadFromSpool(SampleSpool* spool);
  void OpenStream();
  bool OpenStatedZero();
  void NoteStatedZero() const;
  void SpoolStream(const std::string& consumed);
  void OpenSndfile(int fd, const RawInputFormat& raw, int endian = SF_ENDIAN_LITTLE);
  void ReadDeclaredLength();
  // libsndfile reads a chained Ogg's first stream alone: that is said.
  void WarnOfChainedOgg() const;
  void NoteEnd(const std::string& decoder_error);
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
  int64_t m_file_bytes = -1;       // a regular file's size
  int m_position_fd = -1;          // what libsndfile reads, for Fraction()
  int64_t m_declared_frames = -1;  // as the header states, when it does
  bool m_truncated = false;
  bool m_pass_ended = false;  // this pass has met the end; Rewind starts another
  bool m_end_noted = false;   // the early end was told, once for all passes
  // How libsndfile was opened last, to open it again where it cannot seek.
  RawInputFormat m_raw;
  int m_raw_endian = SF_ENDIAN_LITTLE;
  int64_t m_opened_at = -1;  // the descriptor's offset then
  bool m_hold_note = false;
  std::string m_held_note;
  std::unique_ptr<SpoolFile> m_spool;       // the samples, for MakeSeekable
  std::unique_ptr<SampleSpool> m_kept;      // this pass's samples, for Rewind
  std::unique_ptr<SpoolFile> m_byte_spool;  // a stream's bytes, read as a file
  std::unique_ptr<PipeInput> m_pipe;        // for a stream, the virtual I/O's state
  std::unique_ptr<FileWindow> m_window;     // for a file stating a data size of 0
};

}  // namespace levelhawk_tool
