/*
 * Converts between one vector per channel and the interleaved frames that libsndfile reads and
 * writes. In both directions a file that cannot be opened or is only partly transferred ends in an
 * exception, so callers never go on with part of a signal.
 */
#include "float_wav.h"

#include <sndfile.h>

#include <stdexcept>

namespace levelhawk_lv2_test {

void WriteFloatWav(const std::string& path, int sample_rate, const Channels& channels) {
  SF_INFO info = {};
  info.samplerate = sample_rate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  // The first channel sets the frame count, so every other channel must be at least as long.
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<float> interleaved(frames * channels.size());
  // With two channels, frame 3 lands at indices 6 and 7.
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels.size(); ++c)
      interleaved[i * channels.size() + c] = channels[c][i];
  }
  const sf_count_t written =
      sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  // Closed before the check, so that the throw cannot leak the handle.
  sf_close(file);
  if (written != static_cast<sf_count_t>(frames)) throw std::runtime_error("short write: " + path);
}

Channels ReadWav(const std::string& path, int* sample_rate) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  // Float data comes back as stored; no normalisation applies to it.
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  if (got != info.frames) throw std::runtime_error("short read: " + path);
  if (sample_rate != nullptr) *sample_rate = info.samplerate;
  Channels channels(static_cast<size_t>(info.channels),
                    std::vector<float>(static_cast<size_t>(info.frames)));
  for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i) {
    for (size_t c = 0; c < channels.size(); ++c)
      channels[c][i] = interleaved[i * channels.size() + c];
  }
  return channels;
}

}  // namespace levelhawk_lv2_test
