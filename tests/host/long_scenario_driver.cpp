// A long run of a Module.sep through the host harness, for memory checkers:
// seeded scenarios of every measure and shape in random block splits, the
// cross-target catalogue, and the lifecycles a host goes through (several
// instances alive at once, a second Open, Close with events still queued,
// pin counts up to the framework's cap, Resume after the host's clock
// jumped). Prints one digest over every output; fails on any fault the
// harness caught.
//   long_scenario_driver PATH_TO_MODULE_SEP [SCENARIOS]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "module_harness.h"
#include "module_library.h"
#include "output_digest.h"
#include "scenario_catalogue.h"
#include "scenario_generator.h"
#include "seeded_random.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;
using levelhawk_scenarios::OutputDigest;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::ScenarioOutputs;

int g_faults = 0;

void Check(const std::string& where, const std::vector<std::string>& faults) {
  for (const std::string& fault : faults) {
    std::fprintf(stderr, "error: %s: %s\n", where.c_str(), fault.c_str());
    ++g_faults;
  }
}

void Add(OutputDigest& digest, const ScenarioOutputs& outputs, const std::string& where) {
  Check(where, outputs.faults);
  digest.Add(outputs.output);
  digest.Add(outputs.preroll);
}

// Instances opened, fed and closed in ways the scenarios do not reach.
void Lifecycles(ModuleMainFunction main, OutputDigest& digest, uint64_t seed) {
  levelhawk_scenarios::SeededRandom random(seed);
  const int32_t pin_counts[] = {8, 0, -1, 10, 1000, 65536, 2147483647};
  std::vector<std::unique_ptr<ModuleHarness>> alive;
  for (int32_t pins : pin_counts) {
    HarnessSettings settings;
    settings.pin_count = pins;
    settings.sample_clock = static_cast<uint32_t>(random.Next());
    alive.push_back(std::make_unique<ModuleHarness>(main, settings));
    ModuleHarness& host = *alive.back();
    host.SetSampleRate(pins == 1000 ? 1e30f : 44100.0f);
    host.Open();
    host.AllocateBuffers(512);
  }
  for (int round = 0; round < 40; ++round) {
    for (std::unique_ptr<ModuleHarness>& host : alive) {
      const uint32_t clock = host->HostClock();
      host->QueueListValue(clock + random.Below(600), 6, random.Between(0, 3));
      host->QueueListValue(clock + random.Below(600), 7, random.Between(-1, 3));
      host->QueueListValue(clock + random.Below(600), 9, 2);  // an extra pin, where there is one
      for (int32_t pin = 0; pin < 4; ++pin) {
        float* samples = host->Buffer(pin);
        for (int32_t i = 0; i < 512; ++i) {
          samples[i] = pin == 2 ? 0.1f + random.Unit() * 3.0f : random.Unit() * 2.0f - 1.0f;
        }
      }
      const int32_t frames = random.Between(1, 512);
      host->Process(0, frames);
      digest.Add(std::vector<float>(host->Buffer(4), host->Buffer(4) + frames));
      if (round % 7 == 3) {
        // The host's clock jumps: Resume brings the overdue events along.
        host->SetHostClock(host->HostClock() + random.Below(5000));
        host->Resume();
      }
      if (round % 11 == 5) {
        host->Open();  // again: new pins, state reset, queued events kept
        host->AllocateBuffers(512);
      }
    }
  }
  for (std::unique_ptr<ModuleHarness>& host : alive) Check("lifecycles", host->Faults());
  // Closed with events still queued: the instances release them.
  alive.clear();
}

int Run(const std::string& path, int scenarios) {
  std::string error;
  auto library = levelhawk_host::ModuleLibrary::Load(path, &error);
  if (!library) {
    std::fprintf(stderr, "error: cannot load %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  OutputDigest digest;
  for (const auto& entry : levelhawk_scenarios::CrossTargetCatalogue()) {
    Add(digest,
        levelhawk_scenarios::RunThroughHost(library->Main(), entry.scenario, entry.partition),
        entry.scenario.name);
  }
  const uint32_t start_clocks[] = {0, 0xFFFFFF00u, 0x7FFFFF00u, 12345};
  for (int n = 0; n < scenarios; ++n) {
    levelhawk_scenarios::ScenarioShape shape;
    shape.name = "seeded_" + std::to_string(n);
    shape.seed = 0x5EED0000u + static_cast<uint64_t>(n);
    shape.length = 20000;
    shape.start_clock = start_clocks[n % 4];
    const auto scenario = levelhawk_scenarios::GenerateScenario(shape);
    Add(digest,
        levelhawk_scenarios::RunThroughHost(library->Main(), scenario,
                                            Partition::Random(shape.seed, 700, 64)),
        shape.name);
    Lifecycles(library->Main(), digest, shape.seed);
  }
  std::printf("%d scenarios, digest %016" PRIx64 ", %d faults\n", scenarios, digest.Value(),
              g_faults);
  return g_faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: long_scenario_driver PATH_TO_MODULE_SEP [SCENARIOS]\n");
    return 64;
  }
  try {
    return Run(argv[1], argc == 3 ? std::atoi(argv[2]) : 24);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 3;
  }
}
