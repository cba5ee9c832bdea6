// The float-lane quantizer against rounding in double, code for code and in
// its clipped and full-scale counts, at every depth it takes: on the values
// that decide a code (ties, full scale and just past it, NaN, infinities,
// subnormals) and on a sample of all float patterns; and the check itself
// against kernels with one fault each, which it must see.
// long_runs/quantizer_lanes.sh checks every pattern at 16 and 24 bits.
#include "audio/pcm_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "audio/double_rounding.h"

namespace {

using levelhawk_test::PcmCounts;
using levelhawk_test::QuantizeInDouble;
using levelhawk_tool::ConvertInFloatLanes;

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

using Kernel = std::function<void(const float*, int32_t*, size_t, int, PcmCounts*)>;

void Lanes(const float* samples, int32_t* codes, size_t count, int bits, PcmCounts* counts) {
  ConvertInFloatLanes(samples, codes, count, bits, &counts->clipped, &counts->full_scale);
}

struct Differences {
  size_t codes = 0;
  size_t first = 0;  // the first differing sample, when codes > 0
  bool clipped = false;
  bool full_scale = false;
  bool Any() const { return codes > 0 || clipped || full_scale; }
};

Differences Compare(const Kernel& kernel, const std::vector<float>& samples, int bits) {
  PcmCounts expected_counts;
  PcmCounts counts;
  std::vector<int32_t> codes(samples.size());
  kernel(samples.data(), codes.data(), samples.size(), bits, &counts);
  Differences differences;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (QuantizeInDouble(samples[i], bits, &expected_counts) != codes[i]) {
      if (differences.codes++ == 0) differences.first = i;
    }
  }
  differences.clipped = expected_counts.clipped != counts.clipped;
  differences.full_scale = expected_counts.full_scale != counts.full_scale;
  return differences;
}

void ExpectSame(const std::vector<float>& samples, int bits) {
  const Differences differences = Compare(Lanes, samples, bits);
  EXPECT_FALSE(differences.clipped) << bits << " bits: the clipped count";
  EXPECT_FALSE(differences.full_scale) << bits << " bits: the full-scale count";
  if (differences.codes > 0) {
    const float sample = samples[differences.first];
    ADD_FAILURE() << bits << " bits: " << differences.codes << " codes differ, the first at "
                  << sample << " (" << std::hexfloat << sample << ")";
  }
}

std::vector<float> DecidingValues(int bits) {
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
  // Full scale again, so that more than one lane and the tail count it.
  for (int k = 0; k < 5; ++k) samples.push_back(1.0f);
  return samples;
}

std::vector<float> SampledPatterns() {
  std::mt19937 random(20261219u);
  std::vector<float> samples;
  for (int k = 0; k < 1 << 18; ++k) samples.push_back(FromBits(static_cast<uint32_t>(random())));
  // And the patterns of the samples that matter most: within full scale.
  for (int k = 0; k < 1 << 18; ++k) {
    samples.push_back(FromBits(static_cast<uint32_t>(random()) & 0xBF7FFFFFu));
  }
  // A random sample holds 1.0 about never; a stretch of gated audio holds
  // it often, in any lane.
  for (size_t k = 3; k < samples.size(); k += 4099) samples[k] = 1.0f;
  return samples;
}

TEST(FloatLaneQuantizer, DecidingValuesGiveTheDoubleRoundingsCodesAndCounts) {
  for (int bits : {2, 8, 12, 16, 20, 23, 24}) {
    const std::vector<float> samples = DecidingValues(bits);
    // Lengths that leave the four lanes' tail to the scalar loop too.
    for (size_t length : {samples.size(), samples.size() - 1, size_t{3}}) {
      ExpectSame(std::vector<float>(samples.begin(), samples.begin() + length), bits);
    }
    // One at a time: the tail's loop alone.
    for (float sample : samples) ExpectSame({sample}, bits);
  }
}

TEST(FloatLaneQuantizer, ASampleOfAllFloatPatternsGivesTheDoubleRoundingsCodesAndCounts) {
  const std::vector<float> samples = SampledPatterns();
  for (int bits : {16, 24}) ExpectSame(samples, bits);
}

// Scalar float kernels with one fault each, in the lanes' own form.
enum class Fault { kFullScaleAsOver, kBoundOneUp, kTruncated };

Kernel Faulty(Fault fault) {
  return [fault](const float* samples, int32_t* codes, size_t count, int bits, PcmCounts* counts) {
    const float scale = std::ldexp(1.0f, bits - 1);
    const float largest = scale - 1.0f;
    const float smallest = -scale;
    // The fault kBoundOneUp misses ties at the top, which round out of range.
    const float above = fault == Fault::kBoundOneUp ? scale : largest + 0.5f;
    const float below = static_cast<float>(static_cast<double>(smallest) - 0.5);
    for (size_t i = 0; i < count; ++i) {
      const float scaled = samples[i] * scale;
      const bool top = scaled == scale && fault != Fault::kFullScaleAsOver;
      counts->clipped += !top && (!(scaled < above) || scaled < below);
      counts->full_scale += top;
      float code = scaled > largest ? largest : scaled;
      code = code < smallest ? smallest : code;
      code = code == code ? code : 0.0f;
      const int32_t whole = fault == Fault::kTruncated ? static_cast<int32_t>(code)
                                                       : static_cast<int32_t>(std::nearbyint(code));
      codes[i] = static_cast<int32_t>(static_cast<uint32_t>(whole) << (32 - bits));
    }
  };
}

TEST(FloatLaneQuantizer, TheChecksSeeAKernelWithOneFault) {
  struct Case {
    Fault fault;
    const char* name;
    bool codes;
    bool clipped;
    bool full_scale;
  };
  const Case cases[] = {
      {Fault::kFullScaleAsOver, "1.0 counted as clipped", false, true, true},
      {Fault::kBoundOneUp, "the upper bound one LSB up", false, true, false},
      {Fault::kTruncated, "truncated, not rounded", true, false, false},
  };
  for (const Case& c : cases) {
    for (int bits : {16, 24}) {
      // The suite's samples, both sets: what the two tests above check.
      std::vector<float> samples = DecidingValues(bits);
      const std::vector<float> sampled = SampledPatterns();
      samples.insert(samples.end(), sampled.begin(), sampled.end());
      const Differences seen = Compare(Faulty(c.fault), samples, bits);
      EXPECT_EQ(c.codes, seen.codes > 0) << c.name << ", " << bits << " bits";
      EXPECT_EQ(c.clipped, seen.clipped) << c.name << ", " << bits << " bits";
      EXPECT_EQ(c.full_scale, seen.full_scale) << c.name << ", " << bits << " bits";
    }
  }
}

}  // namespace
