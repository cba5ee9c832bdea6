// The noise gate: threshold test with a hold count, and the output shape
// with opening and closing ramps exactly as long as the analysis window.
#pragma once

#include <cstdint>
#include <limits>

namespace levelhawk {

// The gate's fields, as the module stores them. Closed, Opening, Open and
// Closing follow from the three flags; ramp_up and ramp_down are never both
// set, and ramp_down only on an open gate.
struct GateState {
  int32_t below_count;  // consecutive samples not above the threshold while open
  bool gate_open;       // stays set during the closing ramp
  bool ramp_up;
  bool ramp_down;
  int32_t ramp_pos;  // 1 on a ramp's first sample
};

// Mode 0 (continuous) and 2 (trapezoid) ramp; 1 and every other value is a
// rectangle, which opens and closes at once.
inline bool ModeHasRamps(int16_t mode) {
  return mode == 0 || mode == 2;
}

// The ramp position after p. Once p has reached the window the ramp ends and
// the position is not read again until a new ramp sets it, so holding it at
// the top of the range changes nothing visible.
inline int32_t NextRampPosition(int32_t p) {
  return p < std::numeric_limits<int32_t>::max() ? p + 1 : p;
}

// One sample of the gate. level is the measured level (double, never
// rounded), threshold the raw "Denoise" sample, window the ramp length
// (>= 1), hold the hold length in samples (any value). Returns the "Output"
// value before its one rounding to float.
inline double GateStep(GateState& gate, double level, float threshold, int32_t window, int32_t hold,
                       int16_t mode) {
  // Ramp advance, on the position as it was before its increment.
  if (gate.ramp_up) {
    const int32_t p = gate.ramp_pos;
    gate.ramp_pos = NextRampPosition(p);
    if (p >= window) gate.ramp_up = false;
  } else if (gate.ramp_down) {
    const int32_t p = gate.ramp_pos;
    gate.ramp_pos = NextRampPosition(p);
    if (p >= window) {
      gate.gate_open = false;
      gate.ramp_down = false;
    }
  }

  // Strictly above; NaN on either side is not above.
  if (level > static_cast<double>(threshold)) {
    if (!gate.gate_open && ModeHasRamps(mode)) {
      gate.ramp_up = true;
      gate.ramp_down = false;
      gate.ramp_pos = 1;
    }
    gate.gate_open = true;
    gate.below_count = 0;
  } else if (gate.gate_open && !gate.ramp_down) {
    // No overflow: a count that reaches the int32 limit is >= any hold and
    // closes the gate, and only a level above the threshold reopens it.
    ++gate.below_count;
    if (gate.below_count >= hold) {
      if (ModeHasRamps(mode)) {
        gate.ramp_down = true;
        gate.ramp_up = false;
        gate.ramp_pos = 1;
      } else {
        gate.gate_open = false;
      }
    }
  }

  const double base = !gate.gate_open ? 0.0 : (mode == 0 ? level : 1.0);
  const double length = static_cast<double>(window);
  if (gate.ramp_up) return base * (static_cast<double>(gate.ramp_pos) / length);
  if (gate.ramp_down) return base * (1.0 - static_cast<double>(gate.ramp_pos) / length);
  return base;
}

}  // namespace levelhawk
