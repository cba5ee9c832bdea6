/*
 * Turns raw control values into what the module's pins and the stages around it take. Each control
 * is clamped before it is converted, and the width's pin value then sets the window that both
 * release step and latency depend on.
 */
#include "denoise/controls.h"

#include <cmath>

#include "denoise/denoise_math.h"
#include "denoise/gain_release.h"
#include "pin_units.h"

namespace levelhawk_denoise {

float ClampControl(float value, const ControlRange& range) {
  // NaN alone differs from itself; without this test it would fail both comparisons below and be
  // returned.
  if (!(value == value)) return range.fallback;
  if (value < range.lowest) return range.lowest;
  if (value > range.highest) return range.highest;
  return value;
}

int32_t ListValueFromControl(float value, int32_t highest) {
  // Clamping first keeps the cast in range: with highest 2, 1.9 gives 1 and 7 gives 2.
  const float clamped = ClampControl(value, {0.0f, static_cast<float>(highest), 0.0f});
  return static_cast<int32_t>(clamped);
}

bool PinValues::operator==(const PinValues& other) const {
  return threshold == other.threshold && width == other.width && hold == other.hold &&
         math == other.math && floor_ratio == other.floor_ratio &&
         release_step == other.release_step && latency == other.latency;
}

PinValues PinValuesFor(float sample_rate, const Controls& controls) {
  using namespace levelhawk;
  PinValues values;
  values.threshold = DecibelsToLinear(ClampControl(controls.threshold_db, kThresholdDbRange));
  values.width = MillisecondsToPinValue(ClampControl(controls.width_ms, kWidthMsRange));
  values.hold = MillisecondsToPinValue(ClampControl(controls.hold_ms, kHoldMsRange));
  values.math = ListValueFromControl(controls.measure, static_cast<int32_t>(kMeasureRange.highest));
  const float floor = ClampControl(controls.floor_db, kFloorDbRange);
  // The lowest setting, -120 dB, means off, so it gives exactly 0 instead of the 0.000001 it
  // converts to.
  values.floor_ratio = floor <= kFloorDbRange.lowest ? 0.0f : FloorRatio(floor);
  const int32_t window = WindowSamples(sample_rate, values.width);
  values.release_step =
      ReleaseStep(ClampControl(controls.release_ms, kReleaseMsRange), sample_rate, window);
  values.latency = window - 1;
  return values;
}

float GainDb(float gain) {
  if (!(gain > 0.0f)) return kLowestGainDb;
  const double db = 20.0 * std::log10(static_cast<double>(gain));
  return db < kLowestGainDb ? kLowestGainDb : static_cast<float>(db);
}

}  // namespace levelhawk_denoise
