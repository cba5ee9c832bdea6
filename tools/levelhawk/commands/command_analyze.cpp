#include <algorithm>
#include <cstdio>

#include "analysis/auto_threshold.h"
#include "audio/audio_reader.h"
#include "base/tool_error.h"
#include "commands/commands.h"

namespace levelhawk_tool {

int RunAnalyze(const AnalyzeCommand& command) {
  int worst = 0;
  for (const std::string& path : command.inputs) {
    try {
      AudioReader input(path, "input", command.raw_input);
      const NoiseFloorEstimate estimate =
          EstimateInputNoiseFloor(&input, command.math, command.margin_db, false);
      if (command.json) {
        std::printf("%s\n", EstimateJson(path, estimate, command.math).c_str());
      } else if (estimate.found) {
        std::printf("%s: %s; median %.1f dBFS\n", path.c_str(),
                    DescribeEstimate(estimate, command.math).c_str(), estimate.median_db);
      } else {
        std::printf("%s: %s\n", path.c_str(), DescribeEstimate(estimate, command.math).c_str());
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
