// One audio-rate setting as the module's pin receives it: the same pin value
// on every sample, or per-sample pin values read from an audio file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio_file.h"
#include "option_values.h"

namespace levelhawk_tool {

class ControlSignal {
 public:
  enum class Unit { kLinear, kMilliseconds };

  ControlSignal() = default;
  static ControlSignal Constant(float pin_value);
  // From an option's source: its number or its file, in `unit`. A file must
  // be mono or have `input`'s channel count, have its sample rate and hold at
  // least one sample; its values are converted sample by sample. Throws
  // ToolError (kInputMissing or kInputUnsupported) for an unfit file.
  static ControlSignal FromSource(const std::string& option, const SettingSource& source, Unit unit,
                                  const AudioData& input);

  bool IsConstant() const { return m_per_sample.empty(); }
  float ConstantValue() const { return m_constant; }
  const std::string& FilePath() const { return m_path; }

  // Pin values for `channel`, samples [start, start + frames); past the end of
  // the file its last value holds.
  void Fill(int channel, size_t start, int32_t frames, float* out) const;

 private:
  float m_constant = 0.0f;
  std::vector<std::vector<float>> m_per_sample;  // one row, or one per channel
  std::string m_path;
};

}  // namespace levelhawk_tool
