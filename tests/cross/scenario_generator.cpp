#include "scenario_generator.h"

#include <algorithm>
#include <limits>

#include "seeded_random.h"

namespace levelhawk_scenarios {
namespace {

float QuietNaN() {
  return std::numeric_limits<float>::quiet_NaN();
}

// A "Width ms" sample: mostly a few milliseconds, sometimes degenerate.
float PickWidth(SeededRandom& random, float sample_rate) {
  static constexpr float kUsual[] = {0.1f, 0.05f, 0.2f, 0.25f, 0.3f, 0.5f, 0.15f, 0.1f};
  switch (random.Below(16)) {
    case 0:
      return 0.0f;
    case 1:
      return -0.2f;
    case 2:
      return QuietNaN();
    case 3:
      return 1e-6f;
    case 4:
      // A second or more clamps to the sample rate: affordable at low rates.
      return sample_rate <= 8000.0f ? 250.0f : 0.4f;
    case 5:
      return random.Unit() * 0.6f;
    default:
      return kUsual[random.Below(8)];
  }
}

// A "Nopump ms" sample.
float PickHold(SeededRandom& random) {
  static constexpr float kUsual[] = {0.0f, 0.1f, 0.5f, 1.0f, 2.0f, 0.3f, 1.5f, 0.05f};
  switch (random.Below(12)) {
    case 0:
      return -1.0f;
    case 1:
      return QuietNaN();
    case 2:
      return random.Unit() * 3.0f;
    default:
      return kUsual[random.Below(8)];
  }
}

float PickThreshold(SeededRandom& random) {
  static constexpr float kThresholds[] = {0.01f, 0.001f, 0.1f, 0.25f,  0.0f,
                                          -0.5f, 0.05f,  0.5f, 0.125f, 0.3f};
  return kThresholds[random.Below(10)];
}

int32_t PickListValue(SeededRandom& random) {
  static constexpr int32_t kValues[] = {0, 1, 2, 0, 1, 2, 3, -1, 0x10002, 7};
  return kValues[random.Below(10)];
}

float PickRate(SeededRandom& random) {
  static constexpr float kRates[] = {4000.0f, 8000.0f, 44100.0f, 48000.0f, 1000.0f, 22050.0f};
  return kRates[random.Below(6)];
}

// Fills `count` samples of "In" with one kind of material.
void AppendSignal(SeededRandom& random, int32_t count, std::vector<float>& in) {
  const float amplitude = static_cast<float>(1 << random.Below(4)) / 8.0f;  // 1/8 .. 1
  switch (random.Below(8)) {
    case 0:  // silence
      in.insert(in.end(), static_cast<size_t>(count), 0.0f);
      break;
    case 1:  // a constant
      in.insert(in.end(), static_cast<size_t>(count), random.Signed() * amplitude);
      break;
    case 2: {  // a triangle tone with a whole period, exact in float
      const int32_t period = random.Between(4, 200);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t phase = i % period;
        const int32_t folded = phase < period / 2 ? phase : period - phase;
        in.push_back(amplitude * static_cast<float>(4 * folded - period) /
                     static_cast<float>(period));
      }
      break;
    }
    case 3:  // rising magnitude: the peak never leaves the window
      for (int32_t i = 0; i < count; ++i) {
        in.push_back((i % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1) / 1024.0f);
      }
      break;
    case 4:  // sparse spikes over silence
      for (int32_t i = 0; i < count; ++i) {
        in.push_back(random.Below(37) == 0 ? random.Signed() : 0.0f);
      }
      break;
    case 5:  // large and tiny values side by side, where sums lose their low bits
      for (int32_t i = 0; i < count; ++i) {
        in.push_back(random.Below(3) == 0 ? random.Signed() * 4.0f
                                          : random.Signed() * (1.0f / 65536.0f));
      }
      break;
    default:  // noise
      for (int32_t i = 0; i < count; ++i) in.push_back(random.Signed() * amplitude);
      break;
  }
}

}  // namespace

Scenario GenerateScenario(const ScenarioShape& shape) {
  SeededRandom random(shape.seed);
  Scenario scenario;
  scenario.name = shape.name;
  scenario.start_clock = shape.start_clock;
  scenario.sample_rate = shape.sample_rate ? *shape.sample_rate : PickRate(random);
  const int32_t length = shape.length;

  while (scenario.Length() < length) {
    const int32_t count = std::min<int32_t>(random.Between(1, 600), length - scenario.Length());
    AppendSignal(random, count, scenario.in);
  }

  // Threshold, width and hold: piecewise constant, with stretches of a new
  // width or hold on every sample.
  for (int32_t done = 0; done < length;) {
    const int32_t count = std::min<int32_t>(random.Between(1, 1500), length - done);
    const float threshold = PickThreshold(random);
    scenario.denoise.insert(scenario.denoise.end(), static_cast<size_t>(count), threshold);
    done += count;
  }
  for (int32_t done = 0; done < length;) {
    const bool every_sample = shape.per_sample_lengths && random.Below(6) == 0;
    const int32_t count =
        std::min<int32_t>(random.Between(1, every_sample ? 40 : 1200), length - done);
    const float width = PickWidth(random, scenario.sample_rate);
    const float hold = PickHold(random);
    for (int32_t i = 0; i < count; ++i) {
      scenario.width.push_back(
          every_sample && random.Below(2) ? PickWidth(random, scenario.sample_rate) : width);
      scenario.nopump.push_back(every_sample && random.Below(2) ? PickHold(random) : hold);
    }
    done += count;
  }

  // Both lists at the start, then changes at random samples.
  scenario.changes.push_back({0, kPinMath, shape.math ? *shape.math : PickListValue(random)});
  scenario.changes.push_back({0, kPinMode, shape.mode ? *shape.mode : PickListValue(random)});
  if (!shape.math || !shape.mode) {
    for (int32_t sample = random.Between(1, 900); sample < length;
         sample += random.Between(1, 900)) {
      // No process call can deliver an event stamped with the last clock
      // before the wrap.
      if (shape.start_clock + static_cast<uint32_t>(sample) == UINT32_MAX) ++sample;
      if (!shape.math) scenario.changes.push_back({sample, kPinMath, PickListValue(random)});
      if (!shape.mode && random.Below(2)) {
        scenario.changes.push_back({sample, kPinMode, PickListValue(random)});
      }
    }
  }
  return scenario;
}

}  // namespace levelhawk_scenarios
