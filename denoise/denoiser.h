// The de-noiser: OUT = Preroll x (r + (1 - r) x gain), gain being the
// module's Output after the release, r the floor. One class for every front
// end (the LV2 Denoiser, levelhawk's denoise, plot and envelope), so that
// none of them assembles the chain itself.
//
// It drives one measuring instance of the module. Mono, the instance gives
// both Output and Preroll. With two channels or more it measures the link,
// max(|x|) across the channels, and gives the one gain of every channel;
// each channel's Preroll then comes from a PrerollDelay that follows the
// instance's lengths, so that its rebuilds and fill phases are the
// instance's own, bit for bit.
//
// With a look-ahead (SetLookahead) every output comes that many samples
// later, and OUT meets the largest gain of the look-ahead's samples from
// each one on (denoise/look_ahead.h): the gate stands open as a soft start
// plays, and closes where it did.
//
// Set-up (Create, Reset, SetThreshold with a track, SetLookahead) allocates; the rest is
// noexcept and allocates nothing of its own: what the module allocates for
// its window is all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "denoise/gain_release.h"
#include "denoise/look_ahead.h"
#include "denoise/preroll_delay.h"
#include "denoise/threshold_track.h"
#include "instance_driver.h"

namespace levelhawk_denoise {

struct DenoiserSettings {
  // The module is told this block size, and no call to it is longer.
  int32_t block_size = 4096;
  // Samples the de-noiser handles at once, the length of its own buffers;
  // a longer Process runs in pieces of this many.
  size_t chunk = 4096;
  // List values that may wait at once (QueueListValue).
  int32_t event_capacity = 16;
};

// The module's pins the de-noiser drives, found by name in its table.
struct DenoiserPins {
  int32_t in = 0, denoise = 0, width = 0, hold = 0, output = 0, preroll = 0;
  int32_t math = 0, mode = 0;
  int32_t trapezoid = -1;  // the Mode list's value of "trapezoid"; -1 when it has none
};

// Per-sample values for one Process call in place of the ones set: each
// null, or an array of the call's length. width and hold hold one row per
// channel; the measuring instance takes channel 0's, each delay line its
// own channel's.
struct DenoiserRows {
  const float* threshold = nullptr;     // "Denoise", linear
  const float* const* width = nullptr;  // "Width ms" pin values
  const float* const* hold = nullptr;   // "Nopump ms" pin values
};

class Denoiser {
 public:
  Denoiser() = default;
  Denoiser(const Denoiser&) = delete;
  Denoiser& operator=(const Denoiser&) = delete;

  // The measuring instance from `main` at `sample_rate`, its pins read by
  // name, and the buffers and delay lines of `channels` (at least 1).
  // Allocates. False, with Error() saying why and nothing live, when the
  // module gives no instance, lacks a pin or memory runs out.
  bool Create(ModuleMainFunction main, float sample_rate, int channels,
              const DenoiserSettings& settings);
  // A fresh instance from clock 0, the delay lines and the release emptied;
  // the values set so far are sent again. Allocates, as the module's Open
  // does. False, with nothing live, when the module gives no instance.
  bool Reset();
  // Closes the instance.
  void Destroy() noexcept { m_driver.Destroy(); }
  bool Live() const noexcept { return m_driver.Live(); }
  const std::string& Error() const { return m_error; }
  // The module's first fault against the host's side, or null.
  const char* Fault() const noexcept { return m_driver.Fault(); }
  const DenoiserPins& Pins() const { return m_pins; }
  int Channels() const { return m_channels; }
  size_t Chunk() const { return m_chunk; }

  // The threshold from the next sample on: a constant, or a track. A track
  // is read from its sample 0 at the de-noiser's sample `lead`, counted from
  // Create or Reset; before it, its sample 0 holds. Copies the track:
  // allocates.
  void SetThreshold(float linear) noexcept;
  void SetThreshold(const ThresholdTrack& track, uint64_t lead = 0);
  // The "Width ms" and "Nopump ms" pin values from the next sample on.
  void SetWidth(float pin_value) noexcept;
  void SetHold(float pin_value) noexcept;
  // Math and Mode values at the next Process call's first sample.
  void SetMath(int32_t value) noexcept;
  void SetMode(int32_t value) noexcept;
  // A list value due at sample `sample`, counted from Create or Reset. False
  // when the queue is full or `pin` is no list.
  bool QueueListValue(uint64_t sample, int32_t pin, int32_t value) noexcept {
    return m_driver.QueueListValue(sample, pin, value);
  }
  // The gain's fall per sample (0: none) and the floor ratio r (0: silent
  // gaps), from the next sample on.
  void SetReleaseStep(float step) noexcept { m_release.SetStep(step); }
  void SetFloorRatio(float ratio) noexcept { m_floor_ratio = ratio; }
  // The look-ahead in samples (0: none, as after Create), with an empty
  // history: before the first Process. Allocates; false, with none, when
  // memory runs out.
  bool SetLookahead(int32_t samples) noexcept;
  int32_t Lookahead() const noexcept { return m_lookahead.Samples(); }

  // `frames` samples of every channel of `in` into `out`, which may be
  // null (the gain and Preroll only) and may share `in`'s buffers; `rows`
  // may be null. False, with the outputs 0, when nothing is live or the
  // instance would not run.
  bool Process(const float* const* in, float* const* out, size_t frames,
               const DenoiserRows* rows = nullptr) noexcept;

  // Of the last Process call's last piece (all of it when it held at most
  // Chunk() samples): the gain, the same for every channel (the module's
  // Output after the release), and channel c's Preroll, both delayed by the
  // look-ahead; and the gain OUT met, the largest of the gain over the
  // look-ahead (the gain itself without one).
  const float* Gain() const noexcept { return m_gain.data(); }
  const float* AppliedGain() const noexcept {
    return Lookahead() > 0 ? m_applied.data() : m_gain.data();
  }
  const float* Preroll(int channel) const noexcept {
    return m_preroll[static_cast<size_t>(channel)].data();
  }
  // The gain OUT met on the last sample processed; 0 before any.
  float LastGain() const noexcept { return m_last_gain; }

 private:
  void ReadPins();
  void SendValues() noexcept;
  bool RunPiece(const float* const* in, float* const* out, size_t offset, size_t length,
                const DenoiserRows* rows) noexcept;
  void FillThreshold(size_t length) noexcept;

  levelhawk_host::InstanceDriver m_driver;
  ModuleMainFunction m_main = nullptr;
  levelhawk_host::DriverSettings m_driver_settings;
  std::string m_error;
  DenoiserPins m_pins;
  int m_channels = 1;
  size_t m_chunk = 0;
  std::vector<PrerollDelay> m_delays;  // linked only, one per channel
  GainRelease m_release;
  GainLookahead m_lookahead;
  float m_floor_ratio = 0.0f;

  float m_threshold = 0.0f, m_width = 0.0f, m_hold = 0.0f;
  int32_t m_math = -1, m_mode = -1;  // -1: never set
  ThresholdTrack m_track;
  bool m_follow_track = false;
  uint64_t m_track_lead = 0;
  uint64_t m_position = 0;  // samples since Create or Reset
  // Which of the three pins is bound to a caller's row or the track's
  // buffer rather than to the driver's constant.
  bool m_threshold_bound = false, m_width_bound = false, m_hold_bound = false;

  // Buffers of m_chunk samples.
  std::vector<float> m_gain, m_linked, m_discard, m_threshold_row;
  std::vector<float> m_applied;  // with a look-ahead
  std::vector<std::vector<float>> m_preroll;
  std::vector<float*> m_preroll_rows;      // m_preroll's rows, for the look-ahead
  std::vector<const float*> m_channel_in;  // linked: this piece of each channel
  float m_last_gain = 0.0f;
};

}  // namespace levelhawk_denoise
