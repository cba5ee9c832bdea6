// Audio files through libsndfile: whole files read as float, one vector per
// channel, and written in a chosen container and sample format.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace levelhawk_tool {

struct AudioData {
  int sample_rate = 0;  // Hz
  int format = 0;       // libsndfile's SF_FORMAT_* word: container | sample format
  std::vector<std::vector<float>> channels;

  int ChannelCount() const { return static_cast<int>(channels.size()); }
  size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads the whole file. `role` names it in messages ("input", "--hold-ms
// file"). Throws ToolError: kInputMissing when it cannot be opened or read,
// kInputUnsupported when libsndfile does not know its contents.
AudioData ReadAudioFile(const std::string& path, const std::string& role);

enum class SampleFormatChoice { kKeepInput, kFloat, kPcm16, kPcm24 };

// Parses --format's text; throws ToolError(kUsage).
SampleFormatChoice ParseSampleFormat(const std::string& option, const std::string& text);

// The SF_FORMAT_* word for writing `path`: the container from its extension
// (.wav, .flac, .aif/.aiff, .ogg), the sample format from `choice` or else
// from `input_format`. Throws ToolError(kUsage) for an unknown extension or a
// combination the container cannot hold.
int ChooseOutputFormat(const std::string& path, int input_format, SampleFormatChoice choice);

// Writes `channels` (equal lengths) to the open descriptor `fd`, which stays
// open; PCM clips. `shown_path` names the file in messages. Throws
// ToolError(kOutputFailed).
void WriteAudioFile(int fd, const std::string& shown_path, int format, int sample_rate,
                    const std::vector<std::vector<float>>& channels);

}  // namespace levelhawk_tool
