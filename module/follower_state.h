// The processing state that lives from one run to the next: the follower's
// copies of the module's fields, in their stored types, so that every value
// is rounded where it is stored. The module loads them before a run and
// writes them back once after it.
#pragma once

#include <cstdint>

#include "average_measure.h"
#include "gate_step.h"
#include "peak_measure.h"

namespace levelhawk {

// The window in force and the ring's progress through it.
struct WindowState {
  bool built;       // a window has been built since the last Open
  float width_ms;   // asked for at the last rebuild
  float hold_ms;    // asked for at the last rebuild
  int32_t window;   // W, samples
  int32_t hold;     // h, samples; any value
  int64_t written;  // samples written since the last rebuild
  // Ring slot of the oldest sample; reduced modulo W at each use, since it
  // can stand beyond a window that has just been shortened.
  int32_t write_pos;
  int32_t fill;  // samples entered since Open, counted up to W
  // The length pins' samples last seen to ask for the window in force; NaN
  // when none has since Open or since a rebuild failed.
  float steady_width_pin;
  float steady_nopump_pin;
};

struct FollowerState {
  WindowState window;
  AverageState average;
  PeakState peak;
  uint32_t rescan_count;  // samples since the last full pass; wraps
  GateState gate;
};

}  // namespace levelhawk
