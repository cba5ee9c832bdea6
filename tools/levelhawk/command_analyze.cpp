/*
 * Estimates the noise floor of the inputs one after another and prints one result line for each,
 * as JSON or text, with errors on stderr. The returned exit status is the highest met, or 0 if
 * none failed.
 */
#include <algorithm>
#include <cstdio>

#include "audio_file.h"
#include "auto_threshold.h"
#include "commands.h"
#include "tool_error.h"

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
    } catch (const ToolError& error) {
      // One bad file does not stop the others; the worst status wins.
      std::fprintf(stderr, "error: %s\n", error.what());
      // Statuses 3, 0 and 4 in one run return 4.
      worst = std::max(worst, static_cast<int>(error.Status()));
    }
    // Flushing per file keeps results in step with stderr when stdout is buffered.
    std::fflush(stdout);
  }
  return worst;
}

}  // namespace levelhawk_tool
