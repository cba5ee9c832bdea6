// Whole audio files in memory, for the demo's small files only.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_tool {

// A whole file, one vector per channel.
struct AudioData {
  int sample_rate = 0;  // Hz
  int format = 0;       // SF_FORMAT_* word: container | sample format
  std::vector<std::vector<float>> channels;

  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};
AudioData ReadAudioFile(const std::string& path, const std::string& role);
void WriteAudioFile(int fd, const std::string& shown_path, int format, int sample_rate,
                    const std::vector<std::vector<float>>& channels);

}  // namespace levelhawk_tool
