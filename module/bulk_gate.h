// The gate over a stretch whose levels are known: while no ramp runs and the
// level stays on one side of the threshold, the outputs are filled in bulk;
// every other sample takes the gate step.
#pragma once

#include <cstdint>

#include "gate_step.h"
#include "quiet_span.h"

namespace levelhawk {

// The gate over n samples of one level. A gate that is open or closed
// with no ramp running, and stays so, costs a comparison of four
// thresholds at a time: a float peak is above a threshold exactly when
// it is in double.
inline void QuietGate(GateState& gate, float level, const float* threshold, float* output,
                      int32_t n, int32_t window, int32_t hold, int16_t mode) {
  const float open = mode == 0 ? level : 1.0f;
  for (int32_t k = 0; k < n;) {
    if (!gate.ramp_up && !gate.ramp_down) {
      const int32_t same = SameSide(threshold + k, n - k, level, gate.gate_open);
      if (same > 0) {
        const float value = gate.gate_open ? open : 0.0f;
        for (int32_t j = 0; j < same; ++j) output[k + j] = value;
        if (gate.gate_open) gate.below_count = 0;
        k += same;
        if (k == n) break;
      }
    }
    output[k] = static_cast<float>(GateStep(gate, level, threshold[k], window, hold, mode));
    ++k;
  }
}

// As SameSides, for the averaging measures' levels, which are doubles.
inline int32_t SameSides(const float* threshold, const double* level, int32_t n, bool above) {
  int32_t i = 0;
  while (i < n && (level[i] > static_cast<double>(threshold[i])) == above) ++i;
  return i;
}

// The gate over n samples of their own levels (float peaks or double
// averages), as QuietGate.
template <typename Level>
inline void LevelsGate(GateState& gate, const Level* levels, const float* threshold, float* output,
                       int32_t n, int32_t window, int32_t hold, int16_t mode) {
  for (int32_t k = 0; k < n;) {
    if (!gate.ramp_up && !gate.ramp_down) {
      const int32_t same = SameSides(threshold + k, levels + k, n - k, gate.gate_open);
      if (same > 0) {
        if (!gate.gate_open) {
          for (int32_t j = 0; j < same; ++j) output[k + j] = 0.0f;
        } else if (mode == 0) {
          for (int32_t j = 0; j < same; ++j) output[k + j] = static_cast<float>(levels[k + j]);
        } else {
          for (int32_t j = 0; j < same; ++j) output[k + j] = 1.0f;
        }
        if (gate.gate_open) gate.below_count = 0;
        k += same;
        if (k == n) break;
      }
    }
    output[k] = static_cast<float>(GateStep(gate, levels[k], threshold[k], window, hold, mode));
    ++k;
  }
}

}  // namespace levelhawk
