#include <algorithm>
#include <string>
#include <vector>

#include "commands.h"
#include "output_files.h"
#include "plot_render.h"

namespace levelhawk_tool {
namespace {

constexpr int32_t kContinuous = 0;
constexpr int32_t kRectangle = 1;

// The settings with their Mode fixed and only the Math changes kept.
ModuleSettings WithFixedMode(ModuleSettings settings, int32_t mode) {
  settings.mode = mode;
  std::vector<ListChange> kept;
  for (const ListChange& change : settings.changes) {
    if (change.pin != kModePin) kept.push_back(change);
  }
  settings.changes = kept;
  return settings;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PlotSummary RunPlot(const PlotCommand& command) {
  CheckOutputPaths(command.processing.InputPaths(), {command.png_path});
  PreparedRun run = PrepareRun(command.processing);
  const bool quiet = command.processing.quiet;

  // Three runs: the chosen Output; the plain level, with a threshold no level
  // can miss; and the gate, as a rectangle, with the chosen threshold.
  const ModuleStreams chosen = RunModule(*run.library, run.input, run.settings, quiet);
  ModuleSettings level_settings = WithFixedMode(run.settings, kContinuous);
  level_settings.threshold = ControlSignal::Constant(-1.0f);
  const ModuleStreams level = RunModule(*run.library, run.input, level_settings, quiet);
  const ModuleStreams gate =
      RunModule(*run.library, run.input, WithFixedMode(run.settings, kRectangle), quiet);

  PlotData data;
  data.sample_rate = run.input.sample_rate;
  data.linear = command.linear;
  data.title = "levelhawk: " + FileName(command.processing.input_path) + ", " +
               DescribeSettings(command.processing) + ", mode " + ModeName(run.settings.mode) +
               (chosen.aligned ? "" : ", raw stream");
  data.output_label = std::string("Output (") + ModeName(run.settings.mode) + ")";
  const size_t frames = run.input.Frames();
  // The threshold that each output sample was measured against.
  const size_t delay = chosen.aligned ? static_cast<size_t>(chosen.window) - 1 : 0;
  uint64_t open_samples = 0;
  for (int c = 0; c < run.input.ChannelCount(); ++c) {
    const size_t channel = static_cast<size_t>(c);
    PlotChannel curves;
    curves.input = run.input.channels[channel];
    curves.level = level.output[channel];
    curves.output = chosen.output[channel];
    curves.threshold.assign(frames, 0.0f);
    for (size_t start = 0; start < frames; start += static_cast<size_t>(kLargestBlock)) {
      const size_t count = std::min(frames - start, static_cast<size_t>(kLargestBlock));
      run.settings.threshold.Fill(c, start + delay, static_cast<int32_t>(count),
                                  curves.threshold.data() + start);
    }
    for (float value : gate.output[channel]) {
      curves.gate_open.push_back(value != 0.0f);
      open_samples += value != 0.0f;
    }
    data.channels.push_back(std::move(curves));
  }

  PendingOutput output(command.png_path);
  WritePlotPng(data, command.size, output.Descriptor(), command.png_path);
  output.Commit();

  PlotSummary summary;
  const double all = static_cast<double>(frames) * run.input.ChannelCount();
  summary.gate_open_fraction = all > 0.0 ? static_cast<double>(open_samples) / all : 0.0;
  return summary;
}

}  // namespace levelhawk_tool
