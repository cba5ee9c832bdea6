/*
 * Turns the settings of a prepared run into the plain numbers that the gap summary and the
 * silent-output warning are based on. Both context builders reduce a setting that comes from a
 * file to figures found by scanning that file, and share ThresholdDbfs for the level. SayWarning
 * then delivers a finished warning to the console and to the summary.
 */
#include "commands/run_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/setting_scan.h"
#include "base/console.h"

namespace levelhawk_tool {
namespace {

// A setting in ms: its number, or the largest value of its file.
double LargestMilliseconds(const SettingSource& source) {
  if (!source.from_file) return source.number;
  return std::max(0.0, ScanSettingFile(source.path).largest);
}

double ThresholdDbfs(const SettingSource& source) {
  // NaN stands for a threshold with no single level, because it is automatic or varies along a
  // file. A fixed value of zero or less becomes minus infinity instead, as log10 of a negative
  // number would also give NaN.
  if (source.automatic || source.from_file) return std::nan("");
  return source.number > 0.0 ? 20.0 * std::log10(source.number)
                             : -std::numeric_limits<double>::infinity();
}

}  // namespace

GapContext MakeGapContext(const PreparedRun& run, const InputFloors* floors, bool automatic) {
  const ProcessingOptions& options = run.options;
  GapContext context;
  context.hold_ms = LargestMilliseconds(options.hold);
  context.release_ms = options.release_ms;
  // Open by design after a sound: the hold, then the closing ramp (the
  // window) or the release, whichever is longer; before an onset, the
  // window and the gate's look-ahead.
  const double width_ms = LargestMilliseconds(options.width);
  // With a hold of 50 ms, release 100, width 20 and look-ahead 5, the guard is max(150, 25) = 150
  // ms. With no hold or release it is max(20, 25) = 25 ms, set by the onset side.
  context.guard_ms = std::max(context.hold_ms + std::max(context.release_ms, width_ms),
                              width_ms + options.lookahead_ms);
  if (floors != nullptr) {
    context.floor_measured = true;
    context.floor = floors->whole;
  }
  context.automatic = automatic;
  context.threshold_dbfs = ThresholdDbfs(options.threshold);
  context.threshold_from_file = options.threshold.from_file;
  if (options.width.from_file) {
    const SettingScan width = ScanSettingFile(options.width.path);
    // Rebuilds that keep the window empty a tenth of the time or more.
    const double window = std::max(1.0, width.largest * run.input->SampleRate() / 1000.0);
    // Each change is taken to cost one window. At 48000 Hz a largest width of 10 ms is 480
    // samples, so 100 changes cover 48000 samples, just a tenth of a 480000-frame file, and the
    // flag is set. Counting at least one frame keeps an empty file with no changes from passing as
    // 0 >= 0.
    context.width_changes = static_cast<double>(width.changes) * window >=
                            0.1 * static_cast<double>(std::max<uint64_t>(1, width.frames));
  }
  return context;
}

SilenceContext MakeSilenceContext(const PreparedRun& run, const NoiseFloorEstimate* estimate,
                                  bool auto_allowed) {
  const ProcessingOptions& options = run.options;
  SilenceContext context;
  context.math = options.math_name;
  context.sample_rate = run.input->SampleRate();
  context.auto_allowed = auto_allowed;
  // A non-null estimate is itself the sign that the threshold was automatic; otherwise the context
  // keeps its defaults.
  if (estimate != nullptr) {
    context.automatic = true;
    context.floor = *estimate;
  }
  context.threshold_dbfs = ThresholdDbfs(options.threshold);
  if (options.threshold.from_file) context.threshold_path = options.threshold.path;
  if (options.width.from_file) {
    const SettingScan width = ScanSettingFile(options.width.path);
    context.width_ms = width.largest;
    context.width_frames = width.frames;
    context.width_changes = width.changes;
  } else {
    context.width_ms = options.width.number;
  }
  return context;
}

void SayWarning(const std::string& warning, const RunContext& context, RunSummary* summary) {
  const JobReport* report = context.report;
  // The file prefix goes only into the console text; the summary receives the bare warning.
  const std::string named =
      report != nullptr && report->batch ? report->file + ": " + warning : warning;
  Report(context.report, false, "warning: " + named + "\n");
  if (summary != nullptr) summary->AddWarning(warning);
}

}  // namespace levelhawk_tool
