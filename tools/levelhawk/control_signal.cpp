/*
 * Resolves one setting into pin values that can be asked for at any position. FromSource either
 * wraps a number as a constant or reads a whole audio file, checks it against the input and
 * converts it up front. Fill then only copies, and since it keeps no position, blocks may be
 * requested in any order.
 */
#include "control_signal.h"

#include <algorithm>

#include "pin_values.h"
#include "tool_error.h"

namespace levelhawk_tool {

using levelhawk_host::MillisecondsToPinValue;

ControlSignal ControlSignal::Constant(float pin_value) {
  ControlSignal control;
  control.m_constant = pin_value;
  return control;
}

ControlSignal ControlSignal::FromSource(const std::string& option, const SettingSource& source,
                                        Unit unit, const AudioData& input) {
  if (!source.from_file) {
    return Constant(unit == Unit::kMilliseconds ? MillisecondsToPinValue(source.number)
                                                : static_cast<float>(source.number));
  }
  const std::string role = option + " file";
  AudioData file = ReadAudioFile(source.path, role);
  const std::string named = role + " '" + source.path + "'";
  // A mono file drives every input channel; otherwise each channel needs its own row, which Fill
  // picks by channel index.
  if (file.ChannelCount() != 1 && file.ChannelCount() != input.ChannelCount()) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    named + " has " + std::to_string(file.ChannelCount()) +
                        " channels; it must be mono or have the input's " +
                        std::to_string(input.ChannelCount()));
  }
  if (file.sample_rate != input.sample_rate) {
    throw ToolError(ExitStatus::kInputUnsupported, named + " runs at " +
                                                       std::to_string(file.sample_rate) +
                                                       " Hz; it must run at the input's " +
                                                       std::to_string(input.sample_rate) + " Hz");
  }
  // Fill repeats the last value of a row past its end, so a row must never be empty. No rows at
  // all would also make IsConstant true.
  if (file.Frames() == 0) {
    throw ToolError(ExitStatus::kInputUnsupported, named + " holds no samples");
  }
  ControlSignal control;
  control.m_path = source.path;
  control.m_per_sample = std::move(file.channels);
  if (unit == Unit::kMilliseconds) {
    // Converting here, once, means m_per_sample holds pin values in either unit.
    for (std::vector<float>& row : control.m_per_sample) {
      for (float& value : row) value = MillisecondsToPinValue(static_cast<double>(value));
    }
  }
  return control;
}

void ControlSignal::Fill(int channel, size_t start, int32_t frames, float* out) const {
  if (IsConstant()) {
    std::fill_n(out, frames, m_constant);
    return;
  }
  const std::vector<float>& row =
      m_per_sample[m_per_sample.size() == 1 ? 0 : static_cast<size_t>(channel)];
  for (int32_t i = 0; i < frames; ++i) {
    const size_t index = start + static_cast<size_t>(i);
    // For a row of three values, start 2 and frames 3 give indices 2, 3 and 4: the third value is
    // written three times.
    out[i] = index < row.size() ? row[index] : row.back();
  }
}

}  // namespace levelhawk_tool
