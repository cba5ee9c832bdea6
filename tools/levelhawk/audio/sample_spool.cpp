#include "audio/sample_spool.h"

#include <sndfile.h>
#include <unistd.h>

#include "audio/pcm_lanes.h"
#include "audio/sndfile_support.h"
#include "base/tool_error.h"

namespace levelhawk_tool {

SampleSpool::SampleSpool(int format, int channels)
    : m_file(std::make_unique<SpoolFile>()), m_channels(static_cast<size_t>(channels)) {
  const int pcm_bits = PcmBits(format & SF_FORMAT_SUBMASK);
  m_bits = pcm_bits == 32 ? 0 : pcm_bits;  // 32 bits go as float, which they read
  m_subtype = m_bits == 8    ? SF_FORMAT_PCM_S8
              : m_bits == 16 ? SF_FORMAT_PCM_16
              : m_bits == 24 ? SF_FORMAT_PCM_24
                             : SF_FORMAT_FLOAT;
}

void SampleSpool::Add(const float* interleaved, size_t frames) {
  const size_t samples = frames * m_channels;
  m_frames += static_cast<int64_t>(frames);
  if (m_bits == 0) {
    // The floats as this machine lays them out, which is how RAW reads
    // them back (little-endian).
    m_file->Write(interleaved, samples * sizeof(float));
    return;
  }
  // The samples lie on the depth's grid, within full scale: the rounding
  // gives back their codes, and clips nothing.
  m_codes.resize(samples);
  uint64_t clipped = 0;
  uint64_t full_scale = 0;
  ConvertInFloatLanes(interleaved, m_codes.data(), samples, m_bits, &clipped, &full_scale);
  const size_t sample_bytes = static_cast<size_t>(m_bits / 8);
  const int shift = 32 - m_bits;
  m_bytes.resize(samples * sample_bytes);
  for (size_t i = 0; i < samples; ++i) {
    const uint32_t word = static_cast<uint32_t>(m_codes[i]) >> shift;
    for (size_t b = 0; b < sample_bytes; ++b) {
      m_bytes[i * sample_bytes + b] = static_cast<unsigned char>(word >> (8 * b));
    }
  }
  m_file->Write(m_bytes.data(), m_bytes.size());
}

std::unique_ptr<SpoolFile> SampleSpool::Release() {
  if (lseek(m_file->Descriptor(), 0, SEEK_SET) != 0) {
    throw ToolError(ExitStatus::kOutputFailed, "cannot rewind the spool file");
  }
  return std::move(m_file);
}

}  // namespace levelhawk_tool
