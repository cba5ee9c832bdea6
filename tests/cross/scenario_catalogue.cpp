#include "scenario_catalogue.h"

#include "scenario_generator.h"

namespace levelhawk_scenarios {
namespace {

ScenarioShape Shape(const char* name, uint64_t seed) {
  ScenarioShape shape;
  shape.name = name;
  shape.seed = seed;
  return shape;
}

}  // namespace

std::vector<CatalogueEntry> CrossTargetCatalogue() {
  std::vector<CatalogueEntry> entries;
  auto add = [&entries](const ScenarioShape& shape, const Partition& partition) {
    entries.push_back({GenerateScenario(shape), partition});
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

  ScenarioShape single = Shape("single_sample_calls", 0x1);
  single.length = 3000;
  add(single, Partition::Fixed(1, 1));
  return entries;
}

}  // namespace levelhawk_scenarios
