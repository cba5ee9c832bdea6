// The pin buffers of one run of samples, as the follower reads and writes
// them.
#pragma once

namespace levelhawk {

// The six pin buffers, each at the run's first sample.
struct RunPins {
  const float* in;
  const float* denoise;
  const float* width_pin;
  const float* nopump_pin;
  float* output;
  float* preroll;
};

}  // namespace levelhawk
