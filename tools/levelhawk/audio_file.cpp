#include "audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "tool_error.h"

namespace levelhawk_tool {
namespace {

// Frames moved per libsndfile call.
constexpr sf_count_t kChunkFrames = 8192;

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool IsPcmSubtype(int subtype) {
  return subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8 ||
         subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

const char* SubtypeName(int subtype) {
  switch (subtype) {
    case SF_FORMAT_FLOAT:
      return "float";
    case SF_FORMAT_PCM_16:
      return "pcm16";
    case SF_FORMAT_PCM_24:
      return "pcm24";
    default:
      return "this sample format";
  }
}

}  // namespace

AudioData ReadAudioFile(const std::string& path, const std::string& role) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw ToolError(ExitStatus::kInputMissing,
                    "cannot open " + role + " '" + path + "': " + std::strerror(errno));
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    throw ToolError(ExitStatus::kInputMissing,
                    "cannot read " + role + " '" + path + "': not a regular file");
  }
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SndfileHandle file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
  if (!file) {
    const int code = sf_error(nullptr);
    if (code == SF_ERR_SYSTEM) {
      throw ToolError(ExitStatus::kInputMissing,
                      "cannot read " + role + " '" + path + "': " + sf_error_number(code));
    }
    throw ToolError(
        ExitStatus::kInputUnsupported,
        role + " '" + path + "' is not a supported audio file (" + sf_error_number(code) + ")");
  }
  if (info.channels < 1 || info.samplerate < 1) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    role + " '" + path + "' has no channels or no sample rate");
  }

  AudioData audio;
  audio.sample_rate = info.samplerate;
  audio.format = info.format;
  audio.channels.assign(static_cast<size_t>(info.channels), {});
  const size_t channel_count = static_cast<size_t>(info.channels);
  // The header's count is a hint only: a damaged file may promise more.
  const sf_count_t kLargestReserve = sf_count_t{1} << 24;
  for (std::vector<float>& samples : audio.channels) {
    samples.reserve(
        static_cast<size_t>(std::min(std::max<sf_count_t>(info.frames, 0), kLargestReserve)));
  }
  std::vector<float> interleaved(static_cast<size_t>(kChunkFrames) * channel_count);
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
    if (got <= 0) break;
    for (size_t c = 0; c < channel_count; ++c) {
      std::vector<float>& samples = audio.channels[c];
      for (sf_count_t i = 0; i < got; ++i) {
        samples.push_back(interleaved[static_cast<size_t>(i) * channel_count + c]);
      }
    }
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    throw ToolError(ExitStatus::kInputMissing,
                    "cannot read " + role + " '" + path + "': " + sf_strerror(file.get()));
  }
  return audio;
}

SampleFormatChoice ParseSampleFormat(const std::string& option, const std::string& text) {
  if (text == "float") return SampleFormatChoice::kFloat;
  if (text == "pcm16") return SampleFormatChoice::kPcm16;
  if (text == "pcm24") return SampleFormatChoice::kPcm24;
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not one of float|pcm16|pcm24");
}

int ChooseOutputFormat(const std::string& path, int input_format, SampleFormatChoice choice) {
  const std::string extension = LowerExtension(path);
  int container = 0;
  if (extension == "wav") {
    container = SF_FORMAT_WAV;
  } else if (extension == "flac") {
    container = SF_FORMAT_FLAC;
  } else if (extension == "aif" || extension == "aiff") {
    container = SF_FORMAT_AIFF;
  } else if (extension == "ogg") {
    container = SF_FORMAT_OGG;
  } else {
    throw ToolError(ExitStatus::kUsage, "'" + path +
                                            "': the extension names no container the tool "
                                            "writes (.wav, .flac, .aif, .aiff, .ogg)");
  }

  if (container == SF_FORMAT_OGG) {
    if (choice != SampleFormatChoice::kKeepInput) {
      throw ToolError(ExitStatus::kUsage,
                      "--format: Ogg holds Vorbis only, not float or PCM ('" + path + "')");
    }
    return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  }

  int subtype = 0;
  switch (choice) {
    case SampleFormatChoice::kFloat:
      subtype = SF_FORMAT_FLOAT;
      break;
    case SampleFormatChoice::kPcm16:
      subtype = SF_FORMAT_PCM_16;
      break;
    case SampleFormatChoice::kPcm24:
      subtype = SF_FORMAT_PCM_24;
      break;
    case SampleFormatChoice::kKeepInput: {
      const int input_subtype = input_format & SF_FORMAT_SUBMASK;
      // Compressed inputs decode to float, and that is what they keep.
      subtype = IsPcmSubtype(input_subtype) || input_subtype == SF_FORMAT_FLOAT ||
                        input_subtype == SF_FORMAT_DOUBLE
                    ? input_subtype
                    : SF_FORMAT_FLOAT;
      // 8-bit WAV is unsigned and 8-bit AIFF and FLAC are signed.
      if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8) {
        subtype = container == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
      }
      break;
    }
  }
  SF_INFO probe;
  std::memset(&probe, 0, sizeof probe);
  probe.format = container | subtype;
  probe.channels = 1;
  probe.samplerate = 44100;
  if (!sf_format_check(&probe)) {
    throw ToolError(
        ExitStatus::kUsage,
        std::string(choice == SampleFormatChoice::kKeepInput ? "the input's " : "--format ") +
            SubtypeName(subtype) + " cannot be written to '" + path +
            "'; choose another --format (float, pcm16, pcm24) or extension");
  }
  return container | subtype;
}

void WriteAudioFile(int fd, const std::string& shown_path, int format, int sample_rate,
                    const std::vector<std::vector<float>>& channels) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = sample_rate;
  info.channels = static_cast<int>(channels.size());
  info.format = format;
  SndfileHandle file(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
  if (!file) {
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write '" + shown_path + "': " + sf_strerror(nullptr));
  }
  // Float in [-1, 1) maps back to the PCM codes it came from; overs clip
  // rather than wrap.
  if (IsPcmSubtype(format & SF_FORMAT_SUBMASK)) {
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }

  const size_t channel_count = channels.size();
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<float> interleaved(static_cast<size_t>(kChunkFrames) * channel_count);
  for (size_t start = 0; start < frames; start += static_cast<size_t>(kChunkFrames)) {
    const size_t count = std::min(frames - start, static_cast<size_t>(kChunkFrames));
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < channel_count; ++c) {
        interleaved[i * channel_count + c] = channels[c][start + i];
      }
    }
    const sf_count_t wrote =
        sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(count));
    if (wrote != static_cast<sf_count_t>(count)) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot write '" + shown_path + "': " + sf_strerror(file.get()));
    }
  }
  SNDFILE* raw = file.release();
  if (sf_close(raw) != 0) {
    throw ToolError(ExitStatus::kOutputFailed, "cannot finish '" + shown_path + "'");
  }
}

}  // namespace levelhawk_tool
