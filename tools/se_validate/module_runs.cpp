/*
 * Runs one fresh module instance over a fixed signal and returns its outputs and faults, so that
 * checks can compare runs bit by bit. RunModule ties the rest together: it fills the first Audio
 * input from TestSignal unless the plan replaces it, queues each settable pin's DefaultValue at
 * clock 0, adds the plan's updates, then processes block by block. OtherValues supplies values for
 * such updates, and FirstDifference puts into words where two results part. Both results must come
 * from the same pin table and the same number of frames.
 */
#include "module_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "module_harness.h"

namespace se_validate {

using levelhawk_harness::ModuleHarness;
using levelhawk_host::PinDescriptionCopy;
using levelhawk_host::PinTable;

std::vector<float> TestSignal(int32_t frames) {
  // Levels of 1024-sample stretches: loud, quiet, silent, so that gates and
  // followers open and close.
  static const double kLevels[] = {0.0, 0.5, 0.02, 0.8, 0.0, 0.1, 0.3, 0.0};
  constexpr double kPi = 3.14159265358979323846;
  std::vector<float> signal(static_cast<size_t>(frames));
  uint32_t noise = 12345u;
  for (int32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits scale to [0, 1), so the noise stays within 0.001 either side of zero. The
    // start value is fixed and unsigned arithmetic wraps, so each call yields the same samples.
    const double dither = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.002;
    const double level = kLevels[(i / 1024) % 8];
    signal[static_cast<size_t>(i)] =
        static_cast<float>(level * std::sin(2.0 * kPi * 220.0 * i / kSampleRate) + dither);
  }
  return signal;
}

bool IsAudioInput(const PinDescriptionCopy& pin) {
  return pin.datatype == ToCode(PinDataType::Audio) && pin.direction != ToCode(PinDirection::Out);
}

bool IsSettable(const PinDescriptionCopy& pin) {
  return pin.direction != ToCode(PinDirection::Out) &&
         (pin.datatype == ToCode(PinDataType::List) || pin.datatype == ToCode(PinDataType::Bool) ||
          pin.datatype == ToCode(PinDataType::Int32));
}

int32_t DefaultValue(const PinTable& table, int32_t pin) {
  const PinDescriptionCopy& description = table.At(pin);
  if (description.datatype == ToCode(PinDataType::List)) {
    return table.List(description.name).default_value;
  }
  double value = 0.0;
  if (!levelhawk_host::ReadDecimal(description.default_value, &value)) return 0;
  // Clamping comes before the cast because converting an out-of-range double is undefined: 3e9
  // becomes 2147483647. A fraction is cut toward zero, 2.7 to 2.
  return static_cast<int32_t>(std::max(-2147483648.0, std::min(2147483647.0, value)));
}

std::vector<std::pair<int32_t, std::string>> OtherValues(const PinTable& table, int32_t pin) {
  const PinDescriptionCopy& description = table.At(pin);
  const int32_t start = DefaultValue(table, pin);
  std::vector<std::pair<int32_t, std::string>> values;
  if (description.datatype == ToCode(PinDataType::List)) {
    // A list whose only item is the default yields nothing, so callers must cope with an empty
    // result.
    for (const levelhawk_host::ListItem& item : table.List(description.name).items) {
      if (item.value != start) values.emplace_back(item.value, item.name);
    }
  } else if (description.datatype == ToCode(PinDataType::Bool)) {
    values.emplace_back(start != 0 ? 0 : 1, start != 0 ? "0" : "1");
  } else {
    const int32_t other = start == INT32_MAX ? start - 1 : start + 1;
    values.emplace_back(other, std::to_string(other));
  }
  return values;
}

RunResult RunModule(const ModuleUnderTest& module, const RunPlan& plan) {
  const PinTable& table = module.table;
  ModuleHarness host(module.library->Main());
  // plan.blocks must not be empty, and its lengths must be positive or the process loop would not
  // advance. The longest is announced before Open, so no later block exceeds it.
  const int32_t longest = *std::max_element(plan.blocks.begin(), plan.blocks.end());
  host.SetSampleRate(kSampleRate);
  host.SetBlockSize(longest);
  host.Open();
  host.AllocateBuffers(plan.frames);

  const std::vector<float> signal = TestSignal(plan.frames);
  bool signal_given = false;
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    const PinDescriptionCopy& description = table.At(pin);
    if (!IsAudioInput(description)) continue;
    float* buffer = host.Buffer(pin);
    const auto given = plan.inputs.find(pin);
    if (given != plan.inputs.end()) {
      std::copy(given->second.begin(), given->second.end(), buffer);
    } else if (!signal_given) {
      std::copy(signal.begin(), signal.end(), buffer);
    } else {
      double value = 0.0;
      levelhawk_host::ReadDecimal(description.default_value, &value);
      std::fill_n(buffer, plan.frames, static_cast<float>(value));
    }
    // Set for a replaced input too: when the plan supplies the first Audio input, the second gets
    // its default, not the test signal.
    signal_given = true;
  }
  uint32_t last_update = 0;
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    if (IsSettable(table.At(pin))) host.QueueListValue(0, pin, DefaultValue(table, pin));
  }
  for (const PinUpdate& update : plan.updates) {
    host.QueueListValue(update.clock, update.pin, update.value);
    last_update = std::max(last_update, update.clock);
  }

  RunResult result;
  int32_t done = 0;
  for (size_t b = 0; done < plan.frames; ++b) {
    // With 8192 frames and blocks {1000, 4096} the calls cover 1000, 4096 and then the remaining
    // 3096 samples.
    const int32_t length =
        std::min(plan.blocks[std::min(b, plan.blocks.size() - 1)], plan.frames - done);
    if (plan.around_process) plan.around_process(static_cast<int32_t>(b), true);
    host.Process(done, length);
    if (plan.around_process) plan.around_process(static_cast<int32_t>(b), false);
    done += length;
  }
  // An update at or past the end may rightly still be queued, so leftovers count only when the
  // last update's clock was processed.
  result.events_left = host.NoPendingEvents() == 0 && last_update < static_cast<uint32_t>(done);
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    const PinDescriptionCopy& description = table.At(pin);
    if (description.datatype != ToCode(PinDataType::Audio) ||
        description.direction != ToCode(PinDirection::Out)) {
      continue;
    }
    const float* buffer = host.Buffer(pin);
    result.outputs[pin].assign(buffer, buffer + plan.frames);
  }
  host.Close();
  result.faults = host.Faults();
  return result;
}

std::string FirstDifference(const PinTable& table, const RunResult& a, const RunResult& b) {
  for (const auto& [pin, samples] : a.outputs) {
    const std::vector<float>& other = b.outputs.at(pin);
    for (size_t i = 0; i < samples.size(); ++i) {
      // Comparing bytes tells 0.0 from -0.0 and lets NaNs of equal bits match, neither of which ==
      // would do.
      if (std::memcmp(&samples[i], &other[i], sizeof(float)) != 0) {
        std::ostringstream text;
        text.precision(9);
        text << table.At(pin).name << " differs first at sample " << i << " (" << samples[i]
             << " against " << other[i] << ")";
        return text.str();
      }
    }
  }
  return "";
}

}  // namespace se_validate
