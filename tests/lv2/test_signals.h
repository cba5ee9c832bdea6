// Deterministic material for the plug-in tests: tone bursts over a low noise
// floor, so that the gate opens, holds and closes several times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "same_samples.h"

namespace levelhawk_lv2_test {

// `frames` samples at `sample_rate`: bursts of a tone at `burst_level` (peak)
// with gaps, over noise at `noise_level` (peak). `seed` varies the noise and
// the burst pattern.
std::vector<float> BurstsOverNoise(size_t frames, int sample_rate, uint32_t seed,
                                   float burst_level = 0.5f, float noise_level = 0.002f);

// Bursts, then a gap of noise alone long enough for any hold here to run
// out, then bursts again; an odd length, so that hosts end on a part block.
std::vector<float> GatedMaterial(int sample_rate, uint32_t seed);

// The stereo link's oracle: the larger of |left| and |right|, read from the
// bits (with the sign cleared, a float's bits order as its magnitude does).
// For material without NaN; the link's NaN rule has a test of its own.
float LargerMagnitude(float left, float right);

using levelhawk_test_support::SameSamples;

}  // namespace levelhawk_lv2_test
