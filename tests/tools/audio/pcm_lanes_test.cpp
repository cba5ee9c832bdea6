// The float-lane quantizer against rounding in double, code for code and in
// its clipped count, at every depth it takes: on the values that decide a
// code (ties, full scale and just past it, NaN, infinities, subnormals) and
// on a sample of all float patterns. long_runs/quantizer_lanes.sh checks
// every pattern at 16 and 24 bits.
#include "audio/pcm_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/pcm_quantizer.h"

namespace {

using levelhawk_tool::ConvertInFloatLanes;
using levelhawk_tool::RoundHalfToEven;

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Round first in double, then clip and count: the conversion as written.
void InDouble(const std::vector<float>& samples, int bits, std::vector<int32_t>* codes,
              uint64_t* clipped) {
  const double scale = std::ldexp(1.0, bits - 1);
  for (float sample : samples) {
    double code = RoundHalfToEven(static_cast<double>(sample) * scale);
    if (std::isnan(sample)) {
      code = 0.0;
      ++*clipped;
    } else if (code > scale - 1.0) {
      code = scale - 1.0;
      ++*clipped;
    } else if (code < -scale) {
      code = -scale;
      ++*clipped;
    }
    codes->push_back(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(code)) << (32 - bits)));
  }
}

void ExpectSame(const std::vector<float>& samples, int bits) {
  std::vector<int32_t> expected;
  uint64_t expected_clipped = 0;
  InDouble(samples, bits, &expected, &expected_clipped);
  std::vector<int32_t> codes(samples.size());
  uint64_t clipped = 0;
  ConvertInFloatLanes(samples.data(), codes.data(), samples.size(), bits, &clipped);
  EXPECT_EQ(expected_clipped, clipped) << bits << " bits";
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(expected[i], codes[i])
        << bits << " bits, sample " << samples[i] << " (" << std::hexfloat << samples[i] << ")";
  }
}

TEST(FloatLaneQuantizer, DecidingValuesGiveTheDoubleRoundingsCodesAndCount) {
  for (int bits : {8, 12, 16, 20, 23, 24}) {
    const double scale = std::ldexp(1.0, bits - 1);
    std::vector<float> samples = {0.0f,
                                  -0.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  FromBits(1),
                                  FromBits(0x80000001u),
                                  1.0f,
                                  -1.0f};
    // Ties, codes and their neighbours at the ends and in the middle.
    for (double code :
         {0.0, 1.0, 2.0, scale / 2, scale - 2, scale - 1, scale, -scale + 1, -scale, -scale - 1}) {
      for (double offset : {-0.5, 0.0, 0.5, 1.5}) {
        const float at = static_cast<float>((code + offset) / scale);
        samples.push_back(at);
        samples.push_back(std::nextafter(at, 2.0f));
        samples.push_back(std::nextafter(at, -2.0f));
        samples.push_back(-at);
      }
    }
    // Lengths that leave the four lanes' tail to the scalar loop too.
    for (size_t length : {samples.size(), samples.size() - 1, size_t{3}}) {
      ExpectSame(std::vector<float>(samples.begin(), samples.begin() + length), bits);
    }
  }
}

TEST(FloatLaneQuantizer, ASampleOfAllFloatPatternsGivesTheDoubleRoundingsCodesAndCount) {
  std::mt19937 random(20261219u);
  std::vector<float> samples;
  for (int k = 0; k < 1 << 18; ++k) samples.push_back(FromBits(static_cast<uint32_t>(random())));
  // And the patterns of the samples that matter most: within full scale.
  for (int k = 0; k < 1 << 18; ++k) {
    samples.push_back(FromBits(static_cast<uint32_t>(random()) & 0xBF7FFFFFu));
  }
  for (int bits : {16, 24}) ExpectSame(samples, bits);
}

}  // namespace
