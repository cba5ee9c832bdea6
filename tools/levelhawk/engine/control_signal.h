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

  bool IsConstant() const { return m_reader == nullptr; }
  float ConstantValue() const { return m_constant; }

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
  int m_channels = 1;                     // rows needed: the input's channels
  bool m_ended = false;
  bool m_any = false;                      // a value was read
  std::vector<float> m_last;               // per file channel
  std::vector<float> m_interleaved;        // as read
  std::vector<std::vector<float>> m_rows;  // per input channel, or one
};

}  // namespace levelhawk_tool
