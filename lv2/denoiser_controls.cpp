/*
 * Turns raw control values into pin values: the dB and ms controls are clamped before conversion,
 * and the latency is derived from the converted width.
 */
#include "denoiser_controls.h"

#include "control_values.h"
#include "pin_values.h"

namespace levelhawk_lv2 {
namespace {

float Clamped(float value, const DenoiserRange& range) {
  return ClampControl(value, range.lowest, range.highest, range.fallback);
}

}  // namespace

// The floats are compared exactly, so the smallest change in a field counts.
bool DenoiserPinValues::operator==(const DenoiserPinValues& other) const {
  return threshold == other.threshold && width == other.width && hold == other.hold &&
         math == other.math && floor_ratio == other.floor_ratio && latency == other.latency;
}

DenoiserPinValues DenoiserPinValuesFor(float sample_rate, float threshold_db, float width_ms,
                                       float hold_ms, float measure, float floor_db) {
  using namespace levelhawk_host;
  DenoiserPinValues values;
  values.threshold = DecibelsToLinear(Clamped(threshold_db, kThresholdDbRange));
  values.width = MillisecondsToPinValue(Clamped(width_ms, kWidthMsRange));
  values.hold = MillisecondsToPinValue(Clamped(hold_ms, kHoldMsRange));
  values.math = ListValueFromControl(measure, static_cast<int32_t>(kMeasureRange.highest));
  const float floor = Clamped(floor_db, kFloorDbRange);
  // The bottom of the range, -120 dB, selects exactly 0, for which ApplyFloor returns the plain
  // product.
  values.floor_ratio = floor <= kFloorDbRange.lowest ? 0.0f : FloorRatio(floor);
  // Starts from the rounded pin value, not width_ms: 10 ms at 48000 Hz gives 480 - 1 = 479.
  values.latency = WindowSamples(sample_rate, values.width) - 1;
  return values;
}

}  // namespace levelhawk_lv2
