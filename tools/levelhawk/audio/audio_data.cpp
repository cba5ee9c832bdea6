/*
 * Moves whole files between the interleaved blocks that the reader and writer use and one vector
 * per channel, a chunk of frames at a time.
 */
#include "audio/audio_data.h"

#include <algorithm>

#include "audio/audio_reader.h"
#include "audio/audio_writer.h"
#include "audio/sndfile_support.h"

namespace levelhawk_tool {

AudioData ReadAudioFile(const std::string& path, const std::string& role) {
  AudioReader reader(path, role);
  AudioData audio;
  audio.sample_rate = reader.SampleRate();
  audio.format = reader.Format();
  const size_t channels = static_cast<size_t>(reader.Channels());
  audio.channels.assign(channels, {});
  std::vector<float> block(kChunkFrames * channels);
  for (;;) {
    // Read counts frames, not samples, so the block holds got * channels values; 0 ends the loop.
    const size_t got = reader.Read(block.data(), kChunkFrames);
    if (got == 0) break;
    for (size_t c = 0; c < channels; ++c) {
      // In stereo, frame 3 of channel 1 is block[3 * 2 + 1], the eighth value.
      for (size_t i = 0; i < got; ++i) audio.channels[c].push_back(block[i * channels + c]);
    }
  }
  return audio;
}

void WriteAudioFile(int fd, const std::string& shown_path, int format, int sample_rate,
                    const std::vector<std::vector<float>>& channels) {
  // The length is taken from the first channel, here and for the loop below, so the other channels
  // must hold at least as many samples.
  AudioWriter writer(fd, false, shown_path, format, sample_rate, static_cast<int>(channels.size()),
                     channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()));
  const size_t count = channels.size();
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<float> block(kChunkFrames * count);
  for (size_t start = 0; start < frames; start += kChunkFrames) {
    // The last chunk may be shorter, and the writer is told its true length, so stale values in
    // the block are not written.
    const size_t n = std::min(frames - start, kChunkFrames);
    for (size_t i = 0; i < n; ++i) {
      for (size_t c = 0; c < count; ++c) block[i * count + c] = channels[c][start + i];
    }
    writer.Write(block.data(), n);
  }
  writer.Finish();
}

}  // namespace levelhawk_tool
