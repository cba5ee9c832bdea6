// The de-noiser's controls, as the LV2 Denoiser declares them in its .ttl
// files and as `levelhawk denoise` takes them: their ranges and defaults, and
// what they become on the module's pins and around them. One conversion, so
// that the two editions cannot drift.
#pragma once

#include <cstdint>

namespace levelhawk_denoise {

struct ControlRange {
  float lowest, highest, fallback;
};
// A live host cannot know the floor ahead, so the threshold is fixed there:
// -35 dBFS sits 10 dB over the 50 ms peaks of noise at -55 dBFS RMS, where
// --threshold auto puts it for ordinary recordings of speech.
constexpr ControlRange kThresholdDbRange = {-120.0f, 0.0f, -35.0f};
constexpr ControlRange kWidthMsRange = {0.1f, 1000.0f, 10.0f};
constexpr ControlRange kHoldMsRange = {0.0f, 10000.0f, 100.0f};
constexpr ControlRange kMeasureRange = {0.0f, 2.0f, 0.0f};
constexpr ControlRange kFloorDbRange = {-120.0f, 0.0f, -120.0f};  // the lowest is off
// How long a closing gate takes to fall from open to shut; 0 (or anything
// no longer than the window) leaves the window's own ramp.
constexpr ControlRange kReleaseMsRange = {0.0f, 10000.0f, 50.0f};
// The gain-reduction meter's range, in dB.
constexpr float kLowestGainDb = -120.0f;

// The controls as a host sets them.
struct Controls {
  float threshold_db = kThresholdDbRange.fallback;
  float width_ms = kWidthMsRange.fallback;
  float hold_ms = kHoldMsRange.fallback;
  float measure = kMeasureRange.fallback;
  float floor_db = kFloorDbRange.fallback;
  float release_ms = kReleaseMsRange.fallback;
};

// The controls as the module and the de-noiser around it receive them.
struct PinValues {
  float threshold = 0.0f;     // "Denoise": linear
  float width = 0.0f;         // "Width ms" pin value
  float hold = 0.0f;          // "Nopump ms" pin value
  int32_t math = 0;           // a Math list value
  float floor_ratio = 0.0f;   // 0 with the floor off
  float release_step = 0.0f;  // the gain's fall per sample; 0: no release
  int32_t latency = 0;        // W - 1 samples

  bool operator==(const PinValues& other) const;
};

// `controls` clamped to their ranges (NaN takes the default) at
// `sample_rate`.
PinValues PinValuesFor(float sample_rate, const Controls& controls);

// An enumeration control's value as a list number in [0, highest]:
// truncated, as hosts send whole numbers; NaN gives 0.
int32_t ListValueFromControl(float value, int32_t highest);

// `value` within [lowest, highest]; NaN gives `fallback`.
float ClampControl(float value, const ControlRange& range);

// The gain of `gain` (0..1, after the floor) in dB for a meter, never below
// kLowestGainDb.
float GainDb(float gain);

}  // namespace levelhawk_denoise
