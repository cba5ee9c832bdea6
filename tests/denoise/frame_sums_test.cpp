// The frames' sums added a stretch at a time in lanes against the chain of
// steps in sample order, bit for bit: the kernel alone on PCM, float and
// adversarial material, the lanes without their guards as the negative
// control, and the estimator's frame levels against the levels as written.
#include "denoise/frame_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "denoise/frame_levels.h"

namespace levelhawk_denoise {
namespace {

struct Material {
  const char* name;
  std::vector<float> samples;
  bool always_taken;  // every stretch of every kind in lanes
};

std::vector<Material> Materials() {
  std::mt19937 random(20261219u);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const size_t length = 200000;
  const auto make = [&](auto sample) {
    std::vector<float> samples(length);
    for (size_t i = 0; i < length; ++i) samples[i] = sample(i);
    return samples;
  };
  // Bursts and pauses, loud and near silence, as speech goes.
  const auto envelope = [](size_t i) { return (i / 6000) % 3 == 0 ? 0.9 : 0.002; };
  const auto on_grid = [](double value, int bits) {
    const double scale = std::ldexp(1.0, bits - 1);
    return static_cast<float>(std::min(scale - 1.0, std::round(value * scale)) / scale);
  };
  std::vector<Material> materials;
  materials.push_back({"16-bit bursts",
                       make([&](size_t i) { return on_grid(envelope(i) * uniform(random), 16); }),
                       true});
  materials.push_back(
      {"16-bit full scale",
       make([&](size_t i) { return i % 2 == 0 ? -1.0f : on_grid(uniform(random), 16); }), true});
  materials.push_back({"24-bit bursts",
                       make([&](size_t i) { return on_grid(envelope(i) * uniform(random), 24); }),
                       false});
  materials.push_back(
      {"24-bit quiet", make([&](size_t) { return on_grid(0.01 * uniform(random), 24); }), true});
  materials.push_back(
      {"float bursts",
       make([&](size_t i) { return static_cast<float>(envelope(i) * uniform(random)); }), false});
  // Every exponent, tiny terms after huge ones.
  materials.push_back({"full-exponent floats", make([&](size_t) {
                         const uint32_t bits = static_cast<uint32_t>(random()) & 0xff7fffffu;
                         float value;
                         std::memcpy(&value, &bits, sizeof value);
                         return value;
                       }),
                       false});
  // On the 24-bit grid but louder than 1, and off it by one bit below.
  materials.push_back(
      {"grid edges", make([&](size_t i) {
         const float base = on_grid(0.5 * uniform(random), 16);
         return i % 97 == 0 ? 1.5f : i % 89 == 0 ? std::nextafter(base, 2.0f) : base;
       }),
       false});
  // Each short frame opens with floats of many bits, then 16-bit samples:
  // the sum so far is off the grid when the grid's stretches come.
  materials.push_back({"floats, then 16-bit, in each frame", make([&](size_t i) {
                         const double value = uniform(random);
                         return i % 441 < 40
                                    ? static_cast<float>(value *
                                                         std::ldexp(1.0, -static_cast<int>(i % 40)))
                                    : on_grid(0.8 * value, 16);
                       }),
                       false});
  std::vector<float> holes = materials[0].samples;
  for (size_t i = 1234; i < holes.size(); i += 7919) {
    holes[i] = (i / 7919) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                   : -std::numeric_limits<float>::infinity();
  }
  materials.push_back({"16-bit with NaN and infinities", holes, false});
  return materials;
}

// The chain as the estimator's frames take it: each finite sample's term
// added in order.
void Chain(SumKind kind, const float* samples, size_t count, StretchSums* frame,
           StretchSums* reach) {
  for (size_t i = 0; i < count; ++i) {
    const double x = samples[i];
    if (!std::isfinite(x)) continue;
    const double magnitude = std::fabs(x);
    if (kind == SumKind::kPeak) {
      frame->peak = std::max(frame->peak, magnitude);
      reach->peak = std::max(reach->peak, magnitude);
    } else {
      const double term = kind == SumKind::kSquares ? x * x : magnitude;
      frame->sum += term;
      reach->sum += term;
    }
  }
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* KindName(SumKind kind) {
  return kind == SumKind::kPeak ? "peak" : kind == SumKind::kMagnitudes ? "|x|" : "x^2";
}

TEST(FrameSums, StretchesInLanesGiveTheChainsSumsBitForBit) {
  for (const Material& material : Materials()) {
    for (SumKind kind : {SumKind::kPeak, SumKind::kMagnitudes, SumKind::kSquares}) {
      std::mt19937 lengths(7u);
      StretchSums frame, reach, frame_chain, reach_chain;
      size_t taken = 0, stretches = 0;
      size_t frame_left = 2205, reach_left = 441;
      for (size_t i = 0; i < material.samples.size();) {
        // Stretches as the estimator cuts them, and odd ones besides.
        size_t n = std::min({frame_left, reach_left, material.samples.size() - i});
        if (lengths() % 3 == 0) n = std::min<size_t>(n, 1 + lengths() % 13);
        const float* at = material.samples.data() + i;
        StretchSums frame_lanes = frame, reach_lanes = reach;
        Chain(kind, at, n, &frame_chain, &reach_chain);
        if (AddStretch(kind, at, n, &frame_lanes, &reach_lanes)) {
          ++taken;
          ASSERT_TRUE(SameBits(frame_chain.sum, frame_lanes.sum) &&
                      SameBits(reach_chain.sum, reach_lanes.sum) &&
                      SameBits(frame_chain.peak, frame_lanes.peak) &&
                      SameBits(reach_chain.peak, reach_lanes.peak))
              << material.name << ", " << KindName(kind) << ", samples " << i << " to " << i + n
              << ": " << std::hexfloat << frame_chain.sum << " != " << frame_lanes.sum;
        }
        frame = frame_chain;
        reach = reach_chain;
        ++stretches;
        i += n;
        frame_left -= n;
        reach_left -= n;
        if (reach_left == 0) {
          reach_left = 441;
          reach = reach_chain = StretchSums{};
        }
        if (frame_left == 0) {
          frame_left = 2205;
          frame = frame_chain = StretchSums{};
        }
      }
      // The lanes must be the path PCM takes, or this checks nothing.
      if (material.always_taken) {
        EXPECT_EQ(stretches, taken) << material.name << ", " << KindName(kind);
      }
    }
  }
}

TEST(FrameSums, TheCheckSeesTheLanesWithoutTheirGuards) {
  // Summed in lanes regardless, float material gives other sums than the
  // chain, which the comparison above must see: with full-exponent floats
  // the terms' bits spread wider than a double.
  for (const Material& material : Materials()) {
    const std::string name = material.name;
    if (name != "full-exponent floats") continue;
    for (SumKind kind : {SumKind::kMagnitudes, SumKind::kSquares}) {
      size_t differing = 0;
      for (size_t i = 0; i + 441 <= material.samples.size(); i += 441) {
        StretchSums frame, reach;
        Chain(kind, material.samples.data() + i, 441, &frame, &reach);
        const double lanes = SumInLanes(kind, material.samples.data() + i, 441);
        differing += !SameBits(frame.sum, lanes);
      }
      EXPECT_GT(differing, 0u) << name << ", " << KindName(kind);
    }
  }
}

// The estimator's steps as written: each detector's frames filled sample by
// sample, skipping what is not finite.
std::vector<LevelStep> StepsAsWritten(const std::vector<float>& samples, Measure measure,
                                      size_t frame_samples) {
  std::vector<LevelStep> steps;
  double peak = 0.0, sum = 0.0;
  size_t count = 0;
  const auto level = [&] {
    if (count == 0) return 0.0;
    const double mean = sum / static_cast<double>(count);
    return measure == Measure::kRms               ? std::sqrt(mean)
           : measure == Measure::kAverageAbsolute ? mean
                                                  : peak;
  };
  for (float sample : samples) {
    const double x = sample;
    if (!std::isfinite(x)) continue;
    peak = std::max(peak, std::fabs(x));
    sum += measure == Measure::kRms ? x * x : std::fabs(x);
    if (++count == frame_samples) {
      steps.push_back(NoiseFloorEstimator::StepOf(level()));
      peak = sum = 0.0;
      count = 0;
    }
  }
  if (count * 2 >= frame_samples) steps.push_back(NoiseFloorEstimator::StepOf(level()));
  return steps;
}

TEST(FrameSums, TheEstimatorsFrameLevelsAreTheLevelsAsWrittenForAnySplit) {
  for (const Material& material : Materials()) {
    for (Measure measure : {Measure::kPeak, Measure::kAverageAbsolute, Measure::kRms}) {
      for (size_t split : {size_t{65536}, size_t{1000}, size_t{7}}) {
        NoiseFloorEstimator estimator(44100, 1, measure);
        for (size_t i = 0; i < material.samples.size(); i += split) {
          estimator.Add(material.samples.data() + i, std::min(split, material.samples.size() - i));
        }
        EXPECT_EQ(StepsAsWritten(material.samples, measure, estimator.FrameSamples()),
                  estimator.Steps(0))
            << material.name << ", measure " << static_cast<int>(measure) << ", split " << split;
        EXPECT_EQ(StepsAsWritten(material.samples, measure, estimator.ReachSamples()),
                  estimator.ReachSteps(0))
            << material.name << ", measure " << static_cast<int>(measure) << ", split " << split;
      }
    }
  }
}

}  // namespace
}  // namespace levelhawk_denoise
