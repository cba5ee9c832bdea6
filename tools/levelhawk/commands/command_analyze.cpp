#include <algorithm>
#include <cstdio>
#include <mutex>

#include "analysis/auto_threshold.h"
#include "audio/audio_reader.h"
#include "base/console.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "engine/module_loading.h"
#include "engine/module_pins.h"
#include "engine/processing.h"
#include "engine/worker_pool.h"

namespace levelhawk_tool {
namespace {

// A margin past the loud frames puts the threshold over the sounds too: said
// as such, not blamed on the file.
std::string MarginNote(const NoiseFloorEstimate& estimate, double margin_db) {
  if (!estimate.measured || margin_db <= estimate.separation_db) return "";
  char text[256];
  std::snprintf(text, sizeof text,
                "; --margin %g dB lies over the loud frames, which stand %.0f dB over the "
                "noise's reach: the gate would hardly open",
                margin_db, estimate.separation_db);
  return text;
}

}  // namespace

int RunAnalyze(const AnalyzeCommand& command) {
  // The measure's name is the module's: its table says which it is.
  const auto library = LoadModuleLibrary(command.module_path);
  const ModulePins pins = ReadModulePins(*library);
  const MeasureList measures = ReadMeasures(pins.math);
  const std::string& name = command.math_name;
  const Measure measure = measures.Of(pins.math.ValueOf("--math", name));
  OrderedReports reports(command.inputs);
  std::mutex worst_mutex;
  int worst = 0;
  WorkerPool pool(
      std::max(1, std::min<int>(command.threads, static_cast<int>(command.inputs.size()))));
  pool.ParallelFor(command.inputs.size(), [&](size_t i) {
    const std::string& path = command.inputs[i];
    JobReport* report = reports.At(i);
    try {
      AudioReader input(path, "input", command.raw_input);
      RefuseEmptyInput(input);
      // The channels linked, as denoise measures them by default.
      const NoiseFloorEstimate estimate =
          MeasureInputFloors(&input, measure, true, command.margin_db, false).whole;
      if (command.json) {
        report->out = EstimateJson(path, estimate, name) + "\n";
      } else if (estimate.found) {
        char median[64];
        std::snprintf(median, sizeof median, "; median %.1f dBFS", estimate.median_db);
        report->out = path + ": " + DescribeEstimate(estimate, name) + median +
                      MarginNote(estimate, command.margin_db) + "\n";
      } else {
        report->out = path + ": " + DescribeEstimate(estimate, name) + "\n";
      }
    } catch (...) {
      // One bad file does not stop the others; the worst status wins. The
      // error line keeps its place among the inputs' lines.
      const Failure failure = CurrentFailure();
      report->err = "error: " + failure.message + "\n";
      // Every input has its object, a failed one too.
      if (command.json) {
        report->out = FailureJson(path, failure.message, static_cast<int>(failure.status));
      }
      std::lock_guard<std::mutex> lock(worst_mutex);
      worst = std::max(worst, static_cast<int>(failure.status));
    }
    reports.Done(i);
  });
  return worst;
}

}  // namespace levelhawk_tool
