#include <algorithm>
#include <cstdio>

#include "analysis/auto_threshold.h"
#include "audio/audio_reader.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "engine/module_loading.h"
#include "engine/module_pins.h"

namespace levelhawk_tool {

int RunAnalyze(const AnalyzeCommand& command) {
  // The measure's name is the module's: its table says which it is.
  const auto library = LoadModuleLibrary(command.module_path);
  const ModulePins pins = ReadModulePins(*library);
  const MeasureList measures = ReadMeasures(pins.math);
  const std::string& name = command.math_name;
  const Measure measure = measures.Of(pins.math.ValueOf("--math", name));
  int worst = 0;
  for (const std::string& path : command.inputs) {
    try {
      AudioReader input(path, "input", command.raw_input);
      // The channels linked, as denoise measures them by default.
      const NoiseFloorEstimate estimate =
          MeasureInputFloors(&input, measure, true, command.margin_db, false).whole;
      if (command.json) {
        std::printf("%s\n", EstimateJson(path, estimate, name).c_str());
      } else if (estimate.found) {
        std::printf("%s: %s; median %.1f dBFS\n", path.c_str(),
                    DescribeEstimate(estimate, name).c_str(), estimate.median_db);
      } else {
        std::printf("%s: %s\n", path.c_str(), DescribeEstimate(estimate, name).c_str());
      }
    } catch (...) {
      // One bad file does not stop the others; the worst status wins.
      const Failure failure = CurrentFailure();
      std::fprintf(stderr, "error: %s\n", failure.message.c_str());
      worst = std::max(worst, static_cast<int>(failure.status));
    }
    std::fflush(stdout);
  }
  return worst;
}

}  // namespace levelhawk_tool
