#include "signals.h"

#include <cmath>
#include <cstdint>

namespace levelhawk_bench {

void FillSignal(Signal signal, float* samples, size_t count) {
  uint32_t state = 0x1234567u;
  // Uniform in [-1, 1): the top 24 bits of a linear congruential sequence.
  auto white = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
           static_cast<float>(1 << 23);
  };
  const float quiet = std::ldexp(1.0f, -10);
  const float subnormal = std::ldexp(1.0f, -130);
  for (size_t k = 0; k < count; ++k) {
    switch (signal) {
      case Signal::NoiseBursts:
        samples[k] = white() * ((k / 7000) % 2 == 0 ? 0.5f : 0.001f);
        break;
      case Signal::Pcm16Bursts:
        // Rounded to a multiple of 2^-15, as a 16-bit code divided by 32768.
        samples[k] =
            std::nearbyint(white() * ((k / 7000) % 2 == 0 ? 0.5f : 0.001f) * 32768.0f) / 32768.0f;
        break;
      case Signal::Constant:
        samples[k] = 0.5f;
        break;
      case Signal::QuietNoise:
        samples[k] = white() * quiet;
        break;
      case Signal::SubnormalNoise:
        samples[k] = white() * subnormal;
        break;
    }
  }
}

}  // namespace levelhawk_bench
