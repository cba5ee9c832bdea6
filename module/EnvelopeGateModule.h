// Levelhawk2: an envelope follower with a noise gate.
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "average_measure.h"
#include "follower_state.h"
#include "peak_measure.h"
#include "se_pin_table.h"

class EnvelopeGateModule : public SEModule_base {
 public:
  // Pin numbers, in the order the module describes them.
  enum PinIndex : int32_t {
    kPinIn = 0,
    kPinDenoise,
    kPinWidthMs,
    kPinNopumpMs,
    kPinOutput,
    kPinPreroll,
    kPinMath,
    kPinMode,
    kPinCount
  };

  explicit EnvelopeGateModule(HostCallback host);
  ~EnvelopeGateModule() override;  // the ring is Close's to release

  // Does nothing: a list update lands in m_math or m_mode between runs, and
  // each run reads both once, at its start.
  void OnPinChanged(SEPin* pin) override;

  // Installs ProcessSamples, builds the pins, resets the processing state and
  // reports both outputs with status 2 at the clock just read.
  void Open() override;
  void Close() override;  // releases the ring
  bool GetModuleInfo(ModuleInfo* info) override;
  // Pins 0 to 7 as the pin table gives them; any other number writes nothing.
  bool GetPinInfo(int index, PinInfo* info) override;

  // The per-sample work over samples bufferOffset .. bufferOffset +
  // sampleFrames - 1 of every pin buffer.
  virtual void ProcessSamples(int32_t bufferOffset, int32_t sampleFrames);

 private:
  static const SEPinTable<EnvelopeGateModule, kPinCount> kPinTable;

  // Open's resets of the processing state, and nothing else: the lists, the
  // buffer addresses, the window and hold lengths, the ramp position, the
  // ring and its sample count keep what they hold.
  void ResetProcessingState();
  // The fields a run works on, as the follower's copy, and their write-back.
  levelhawk::FollowerState LoadFollowerState() const;
  void StoreFollowerState(const levelhawk::FollowerState& state);

  // Sets the window for width_ms and the hold for hold_ms, both at the
  // present sample rate, with every slot of the ring reading 0 until it is
  // written. Allocates only when the window is longer than any before since
  // the ring was last released. When the ring cannot be had the module is
  // left with none, m_window and m_nopump_samples keep their values, and the
  // answer is false.
  bool RebuildWindow(float width_ms, float hold_ms);
  void ReleaseRing();

  // Host-written buffer addresses, one per audio pin.
  float* m_in;
  float* m_denoise;
  float* m_width_ms;
  float* m_nopump_ms;
  float* m_output;
  float* m_preroll;
  int16_t m_mode;            // 0 continuous, 2 trapezoid, anything else rectangle
  int16_t m_math;            // 0 peak, 1 average absolute value, anything else RMS
  int32_t m_window;          // W, samples; 1 <= W <= whole part of the sample rate
  int32_t m_write_pos;       // ring slot of the oldest sample; reduced modulo W at each use
  int32_t m_nopump_samples;  // hold length h, samples; any value
  int32_t m_below_count;
  bool m_gate_open;
  float m_sum;  // running sum of magnitudes or squares over the window
  float m_peak;
  int32_t m_peak_pos;       // 0 oldest .. W - 1 newest; negative once the peak has left
  int32_t m_fill;           // samples entered since Open, counted up to W
  uint32_t m_rescan_count;  // samples since the last full pass; wraps
  bool m_sum_valid;
  bool m_ramp_up;
  bool m_ramp_down;
  int32_t m_ramp_pos;       // 1 on a ramp's first sample
  float m_last_width;       // ms, at the last rebuild
  float m_last_nopump;      // ms, at the last rebuild
  float* m_ring;            // owned; m_ring_capacity samples, then the pass folds
  bool m_window_built;      // a window has been built since the last Open
  int32_t m_ring_capacity;  // the longest window since the ring was allocated
  // Samples written since the last rebuild: the newest min(this, W)
  // positions of the window hold them, the others read as 0.
  int64_t m_ring_written;
  // The "Width ms" and "Nopump ms" samples last accepted without a change
  // of window; NaN when there are none.
  float m_steady_width_pin;
  float m_steady_nopump_pin;
  levelhawk::SlidingPeak m_sliding_peak;
  levelhawk::PassFolds m_pass_folds;
};
