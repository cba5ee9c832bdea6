// Decoded samples kept in a spool file for another pass over them: in the
// input's own depth where that is exact (8-, 16- and 24-bit PCM read as
// float are their codes over 2^(bits - 1), and go back to them without
// loss), else as the floats they read. Read back through libsndfile as RAW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/temp_files.h"

namespace levelhawk_tool {

class SampleSpool {
 public:
  // `format`: the input's SF_FORMAT_* word. Throws ToolError(kOutputFailed).
  SampleSpool(int format, int channels);

  // Appends `frames` interleaved frames. Throws ToolError(kOutputFailed).
  void Add(const float* interleaved, size_t frames);
  int64_t Frames() const { return m_frames; }
  // The SF_FORMAT_* subtype to read the spool as (little-endian RAW).
  int Subtype() const { return m_subtype; }
  // The file, at its start.
  std::unique_ptr<SpoolFile> Release();

 private:
  std::unique_ptr<SpoolFile> m_file;
  int m_bits;  // 0: floats
  int m_subtype;
  size_t m_channels;
  int64_t m_frames = 0;
  std::vector<int32_t> m_codes;
  std::vector<unsigned char> m_bytes;
};

}  // namespace levelhawk_tool
