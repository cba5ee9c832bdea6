// The Denoiser's controls: their ranges and defaults (as its .ttl files
// declare them), and what they become on the module's pins.
#pragma once

#include <cstdint>

namespace levelhawk_lv2 {

struct DenoiserRange {
  float lowest, highest, fallback;
};
constexpr DenoiserRange kThresholdDbRange = {-120.0f, 0.0f, -40.0f};
constexpr DenoiserRange kWidthMsRange = {0.1f, 1000.0f, 10.0f};
constexpr DenoiserRange kHoldMsRange = {0.0f, 10000.0f, 100.0f};
constexpr DenoiserRange kMeasureRange = {0.0f, 2.0f, 0.0f};
constexpr DenoiserRange kFloorDbRange = {-120.0f, 0.0f, -120.0f};  // the lowest is off

// The Denoiser's settings as the module receives them.
struct DenoiserPinValues {
  float threshold = 0.0f;  // "Denoise": linear
  float width = 0.0f;      // "Width ms" pin value
  float hold = 0.0f;       // "Nopump ms" pin value
  int32_t math = 0;
  float floor_ratio = 0.0f;  // 0 with the floor off
  int32_t latency = 0;       // W - 1 samples

  bool operator==(const DenoiserPinValues& other) const;
};

// Control values (clamped here; NaN takes the default) at `sample_rate`.
DenoiserPinValues DenoiserPinValuesFor(float sample_rate, float threshold_db, float width_ms,
                                       float hold_ms, float measure, float floor_db);

}  // namespace levelhawk_lv2
