// The benchmark's input signals, deterministic from a fixed seed.
#pragma once

#include <cstddef>

namespace levelhawk_bench {

enum class Signal {
  NoiseBursts,     // white noise, 7000 samples at 0.5 then 7000 at 0.001, repeating
  Pcm16Bursts,     // the same bursts on the 16-bit grid, as decoded from 16-bit PCM
  Constant,        // 0.5 throughout: a held control voltage, a clipped recording
  QuietNoise,      // white noise below 2^-10: normal floats, the gate closed
  SubnormalNoise,  // white noise below 2^-130: every nonzero sample subnormal
};

void FillSignal(Signal signal, float* samples, size_t count);

}  // namespace levelhawk_bench
