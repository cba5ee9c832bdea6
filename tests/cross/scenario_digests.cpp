// Loads a Module.sep, runs the cross-target scenarios through the host
// harness, and prints one line per scenario: its name and the FNV-1a digest
// of its "Output" then "Preroll" samples. Two builds of the module agree
// when their lines agree.
//
// Each scenario is also run in calls of one sample; a digest that differs
// between the two splits, or a fault the harness caught, fails the run.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

#include "module_library.h"
#include "output_digest.h"
#include "scenario_catalogue.h"

namespace {

uint64_t Digest(const levelhawk_scenarios::ScenarioOutputs& outputs) {
  levelhawk_scenarios::OutputDigest digest;
  digest.Add(outputs.output);
  digest.Add(outputs.preroll);
  return digest.Value();
}

int Run(const std::string& path) {
  std::string error;
  auto library = levelhawk_host::ModuleLibrary::Load(path, &error);
  if (!library) {
    std::fprintf(stderr, "error: cannot load %s: %s\n", path.c_str(), error.c_str());
    return 2;
  }
  int status = 0;
  for (const auto& entry : levelhawk_scenarios::CrossTargetCatalogue()) {
    const auto outputs =
        levelhawk_scenarios::RunThroughHost(library->Main(), entry.scenario, entry.partition);
    const auto one_by_one = levelhawk_scenarios::RunThroughHost(
        library->Main(), entry.scenario, levelhawk_scenarios::Partition::Fixed(1));
    const uint64_t digest = Digest(outputs);
    std::printf("%s %016" PRIx64 "\n", entry.scenario.name.c_str(), digest);
    for (const auto& fault : outputs.faults) {
      std::fprintf(stderr, "error: %s: %s\n", entry.scenario.name.c_str(), fault.c_str());
      status = 1;
    }
    if (Digest(one_by_one) != digest) {
      std::fprintf(stderr, "error: %s: one-sample calls give another digest\n",
                   entry.scenario.name.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scenario_digests PATH_TO_MODULE_SEP\n");
    return 64;
  }
  try {
    return Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 3;
  }
}
