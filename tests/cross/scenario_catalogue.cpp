#include "scenario_catalogue.h"

#include "scenario_generator.h"
#include "seeded_random.h"

namespace levelhawk_scenarios {
namespace {

ScenarioShape Shape(const char* name, uint64_t seed) {
  ScenarioShape shape;
  shape.name = name;
  shape.seed = seed;
  return shape;
}

// Steady settings over long windows, where the processing takes its fast
// ways: the peak's sliding maximum, the folded averaging passes, and the
// reused ring. `in` gives the input of sample k.
template <typename Input>
Scenario LongWindow(const char* name, float rate, int32_t math, int32_t mode, float width_pin,
                    int32_t length, float threshold, Input in) {
  Scenario scenario;
  scenario.name = name;
  scenario.sample_rate = rate;
  for (int32_t k = 0; k < length; ++k) scenario.Append(1, in(k), threshold, width_pin, 5.0f);
  scenario.changes.push_back({0, kPinMath, math});
  scenario.changes.push_back({0, kPinMode, mode});
  return scenario;
}

}  // namespace

std::vector<CatalogueEntry> CrossTargetCatalogue() {
  std::vector<CatalogueEntry> entries;
  auto add = [&entries](const ScenarioShape& shape, const Partition& partition) {
    entries.push_back({GenerateScenario(shape), partition});
  };
  auto add_scenario = [&entries](Scenario scenario, const Partition& partition) {
    entries.push_back({std::move(scenario), partition});
  };

  const char* const kMeasures[] = {"peak", "avgabs", "rms"};
  const char* const kShapes[] = {"continuous", "rectangle", "trapezoid"};
  for (int32_t math = 0; math < 3; ++math) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      const std::string name = std::string(kMeasures[math]) + "_" + kShapes[mode];
      ScenarioShape shape =
          Shape(name.c_str(), 0xC0FFEE00u + static_cast<uint64_t>(math * 3 + mode));
      shape.math = math;
      shape.mode = mode;
      shape.sample_rate = math == 1 ? 48000.0f : 44100.0f;
      add(shape, Partition{{31, 1, 813, 7, 64}, {0, 5, 3}});
    }
  }

  ScenarioShape lists = Shape("list_changes_everywhere", 0xA11CE);
  lists.length = 12000;
  add(lists, Partition::Random(17, 300, 40));

  ScenarioShape odd_lists = Shape("out_of_range_list_values", 0xB0B);
  odd_lists.math = 7;
  odd_lists.mode = -3;
  add(odd_lists, Partition{{127, 33, 2}, {1}});

  ScenarioShape steady = Shape("steady_lengths_low_rate", 0x5EED);
  steady.per_sample_lengths = false;
  steady.sample_rate = 4000.0f;
  add(steady, Partition{{3, 32}, {0, 11}});

  ScenarioShape wrap = Shape("clock_wraps", 0xD1CE);
  wrap.start_clock = 0xFFFFFFFFu - 2500u;
  wrap.length = 8000;
  add(wrap, Partition::Random(99, 813, 16));

  ScenarioShape wrap_at_once = Shape("clock_wraps_in_one_call", 0xFACE);
  wrap_at_once.start_clock = 0xFFFFFF00u;
  wrap_at_once.math = 2;
  wrap_at_once.mode = 0;
  add(wrap_at_once, Partition::Fixed(4096, 2));

  ScenarioShape slow = Shape("rate_below_one", 0x51);
  slow.sample_rate = 0.5f;
  add(slow, Partition::Fixed(64));

  ScenarioShape fast = Shape("rate_192k", 0x192);
  fast.sample_rate = 192000.0f;
  add(fast, Partition::Random(5, 127, 9));

  // A held value under the peak, one second long, with steps up and down
  // and a clipped stretch of equal magnitudes of both signs.
  add_scenario(LongWindow("peak_held_value_one_second", 8000.0f, 0, 0, 100.0f, 30000, 0.3f,
                          [](int32_t k) {
                            if (k >= 20000) return (k * 7919) % 5 < 2 ? -0.75f : 0.75f;
                            return k < 9000 ? 0.5f : (k < 12000 ? 0.625f : 0.375f);
                          }),
               Partition::Random(21, 700, 12));
  // Noise under the averaging measures, with windows many full-pass
  // intervals long: passes folded as the samples arrive, level shown as is.
  SeededRandom noise(0xF01D);
  std::vector<float> noisy(60000);
  for (float& x : noisy) x = noise.Signed() * (noise.Below(50) == 0 ? 1.0f : 0.25f);
  add_scenario(LongWindow("avgabs_long_window_noise", 44100.0f, 1, 0, 25.0f, 40000, 0.1f,
                          [&noisy](int32_t k) { return noisy[static_cast<size_t>(k)]; }),
               Partition::Random(22, 1024, 7));
  add_scenario(LongWindow("rms_long_window_noise", 48000.0f, 2, 2, 50.0f, 60000, 0.14f,
                          [&noisy](int32_t k) { return noisy[static_cast<size_t>(k)]; }),
               Partition{{4096, 1, 333}, {0, 9}});
  // The width on every sample between two long windows: a rebuild each
  // time, with the ring reused and read as zeros where not yet written.
  Scenario alternating =
      LongWindow("rms_width_every_sample_long", 44100.0f, 2, 0, 100.0f, 20000, 0.05f,
                 [&noisy](int32_t k) { return noisy[static_cast<size_t>(k)]; });
  for (size_t k = 1; k < alternating.width.size(); k += 2) alternating.width[k] = 99.5f;
  add_scenario(std::move(alternating), Partition::Random(23, 512, 3));
  // The measures in turn over one window, each switch disturbing the folds.
  Scenario switching =
      LongWindow("measure_switches_long_window", 44100.0f, 1, 0, 10.0f, 36000, 0.1f,
                 [&noisy](int32_t k) { return noisy[static_cast<size_t>(k)]; });
  for (int32_t k = 6000; k < 36000; k += 6000)
    switching.changes.push_back({k, kPinMath, (k / 6000) % 3});
  add_scenario(std::move(switching), Partition::Random(24, 900, 5));

  ScenarioShape single = Shape("single_sample_calls", 0x1);
  single.length = 3000;
  add(single, Partition::Fixed(1, 1));
  return entries;
}

}  // namespace levelhawk_scenarios
