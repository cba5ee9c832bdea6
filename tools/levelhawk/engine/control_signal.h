// One audio-rate setting as the module's pin receives it: the same pin value
// on every sample, or per-sample pin values streamed from an audio file
// beside the input, a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "denoise/threshold_track.h"
#include "engine/settings.h"

namespace levelhawk_tool {

class ControlSignal {
 public:
  enum class Unit { kLinear, kMilliseconds };

  ControlSignal() = default;
  static ControlSignal Constant(float pin_value);
  // From an option's source: its number, or its file in `unit`, opened now.
  // A file must be mono or have the input's `channels`, run at its
  // `sample_rate` and hold at least one sample; its values are converted
  // sample by sample. Throws ToolError (kInputMissing or kInputUnsupported)
  // for an unfit file.
  static ControlSignal FromSource(const std::string& option, const SettingSource& source, Unit unit,
                                  int sample_rate, int channels);

  // A threshold that follows the noise: one track, or one per channel.
  static ControlSignal Tracks(std::vector<levelhawk_denoise::ThresholdTrack> tracks);

  bool IsConstant() const { return m_reader == nullptr && m_tracks.empty(); }
  bool FollowsTracks() const { return !m_tracks.empty(); }
  // With FollowsTracks: the track of `channel` (the one track for every
  // channel when there is one).
  const levelhawk_denoise::ThresholdTrack& Track(int channel) const {
    return m_tracks[m_tracks.size() == 1 ? 0 : static_cast<size_t>(channel)];
  }
  float ConstantValue() const { return m_constant; }
  // The file's channel count, else 1 or the tracks' count.
  int SourceChannels() const;
  // The pin value at the stream's first sample (a file's first is read
  // ahead and kept for Advance). Throws ToolError as Advance does.
  float StartValue(int channel);
  // Fills the rows for `frames` samples with the start values, moving
  // nothing on: for samples fed ahead of the stream.
  void HoldStart(size_t frames);

  // Reads the pin values of the stream's next `frames` samples; past the end
  // of the file its last value holds. Then Row(c) holds them for channel c.
  // Throws ToolError.
  void Advance(size_t frames);
  const float* Row(int channel) const;

 private:
  float m_constant = 0.0f;
  Unit m_unit = Unit::kLinear;
  std::string m_path;
  std::string m_option;
  std::shared_ptr<AudioReader> m_reader;  // null for a constant
  std::vector<levelhawk_denoise::ThresholdTrack> m_tracks;
  uint64_t m_position = 0;  // of the tracks, in stream samples
  int m_channels = 1;       // rows needed: the input's channels
  bool m_ended = false;
  bool m_any = false;                      // a value was read
  std::vector<float> m_ahead;              // a file's first frame, read ahead; empty when not
  std::vector<float> m_last;               // per file channel
  std::vector<float> m_interleaved;        // as read
  std::vector<std::vector<float>> m_rows;  // per input channel, or one
};

}  // namespace levelhawk_tool
