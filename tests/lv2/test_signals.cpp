/*
 * Makes seeded test signals and compares float magnitudes by their bits. A signal's randomness
 * comes from one 32-bit state that each draw advances, so order matters: at a switch the next
 * stretch's length is drawn first, then that sample's noise. An added or moved draw changes the
 * samples after it.
 */
#include "test_signals.h"

#include <cmath>
#include <cstring>

namespace levelhawk_lv2_test {
namespace {

uint32_t NextRandom(uint32_t* state) {
  // xorshift32: small and the same on every machine.
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return x;
}

float Uniform(uint32_t* state) {  // in [-1, 1)
  // The top 24 bits fit a float exactly: 0 gives -1, and 16777215 / 8388608 - 1 stays just below
  // 1.
  return static_cast<float>(NextRandom(state) >> 8) / 8388608.0f - 1.0f;
}

}  // namespace

std::vector<float> BurstsOverNoise(size_t frames, int sample_rate, uint32_t seed, float burst_level,
                                   float noise_level) {
  // Adding 1 keeps seed 0 off state 0, which xorshift would never leave.
  uint32_t state = seed * 2654435761u + 1u;
  std::vector<float> samples(frames);
  size_t next_change = 0;
  bool burst = false;
  double phase = 0.0;
  const double step = 2.0 * M_PI * (220.0 + 40.0 * (seed % 7)) / sample_rate;
  for (size_t i = 0; i < frames; ++i) {
    // Sample 0 switches too, so a signal starts with a burst. Each stretch must last at least one
    // sample, or this never matches again; 20 ms at 48000 Hz is 960.
    if (i == next_change) {
      burst = !burst;
      // Bursts and gaps of 20 to 300 ms.
      next_change = i + static_cast<size_t>(sample_rate) * (20 + NextRandom(&state) % 280) / 1000;
    }
    const double tone = burst ? burst_level * std::sin(phase) : 0.0;
    phase += step;
    samples[i] = static_cast<float>(tone + noise_level * Uniform(&state));
  }
  return samples;
}

std::vector<float> GatedMaterial(int sample_rate, uint32_t seed) {
  const size_t second = static_cast<size_t>(sample_rate);
  std::vector<float> samples = BurstsOverNoise(second, sample_rate, seed);
  const std::vector<float> gap = BurstsOverNoise(second * 3 / 2, sample_rate, seed + 1, 0.0f);
  const std::vector<float> more = BurstsOverNoise(second * 4 / 5 + 13, sample_rate, seed + 2);
  samples.insert(samples.end(), gap.begin(), gap.end());
  samples.insert(samples.end(), more.begin(), more.end());
  return samples;
}

float LargerMagnitude(float left, float right) {
  uint32_t a, b;
  std::memcpy(&a, &left, sizeof a);
  std::memcpy(&b, &right, sizeof b);
  a &= 0x7FFFFFFFu;
  b &= 0x7FFFFFFFu;
  // A NaN's bits exceed every magnitude's: refuse material that holds one.
  EXPECT_FALSE(a > 0x7F800000u || b > 0x7F800000u) << "NaN in the link oracle's material";
  const uint32_t larger = a < b ? b : a;
  float magnitude;
  std::memcpy(&magnitude, &larger, sizeof magnitude);
  return magnitude;
}

}  // namespace levelhawk_lv2_test
