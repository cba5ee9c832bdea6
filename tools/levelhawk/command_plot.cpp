/*
 * Draws what the module does to one input by running it several times with varied settings and
 * folding the resulting streams into a fixed number of picture columns. WithFixedMode derives the
 * helper runs' settings from the chosen ones, and the loop reads the streams side by side at one
 * frame index. The same loop counts the gate's open samples for the returned summary. The path
 * check precedes the runs, and the picture is committed only once it has been drawn.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "commands.h"
#include "output_files.h"
#include "pin_values.h"
#include "plot_render.h"

namespace levelhawk_tool {
namespace {

constexpr int32_t kContinuous = 0;
constexpr int32_t kRectangle = 1;
constexpr int32_t kTrapezoid = 2;

// The settings with their Mode fixed and only the Math changes kept.
ModuleSettings WithFixedMode(ModuleSettings settings, int32_t mode) {
  // The settings come in by value, so the caller's own stay unchanged for the next run.
  settings.mode = mode;
  std::vector<ListChange> kept;
  for (const ListChange& change : settings.changes) {
    // A Mode change left in the list could override the fixed mode partway through the input.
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
  const PictureType type = PictureTypeOf("PICTURE", command.png_path);
  CheckOutputPaths(command.processing.InputPaths(), {command.png_path});
  PreparedRun run = PrepareRun(command.processing);
  const bool quiet = command.processing.quiet;

  // Three runs: the chosen Output; the plain level, with a threshold no level
  // can miss; and the gate, as a rectangle, with the chosen threshold.
  const ModuleStreams chosen = RunModule(*run.library, run.input, run.settings, quiet);
  ModuleSettings level_settings = WithFixedMode(run.settings, kContinuous);
  // Set on the copy: run.settings keeps the chosen threshold, which the gate run and the drawn
  // threshold still need.
  level_settings.threshold = ControlSignal::Constant(-1.0f);
  const ModuleStreams level = RunModule(*run.library, run.input, level_settings, quiet);
  const ModuleStreams gate =
      RunModule(*run.library, run.input, WithFixedMode(run.settings, kRectangle), quiet);

  // Without the denoised option these streams stay empty, so the loop must test command.denoised
  // before indexing them.
  const ModuleStreams denoised =
      command.denoised
          ? RunModule(*run.library, run.input, WithFixedMode(run.settings, kTrapezoid), quiet)
          : ModuleStreams{};

  PlotColumns data;
  data.sample_rate = run.input.sample_rate;
  data.linear = command.linear;
  data.title = "levelhawk: " + FileName(command.processing.input_path) + ", " +
               DescribeSettings(command.processing) + ", mode " + ModeName(run.settings.mode) +
               (chosen.aligned ? "" : ", raw stream");
  data.output_label = std::string("Output (") + ModeName(run.settings.mode) + ")";
  const size_t frames = run.input.Frames();
  data.frames = frames;
  const size_t columns = PlotColumnCount(command.size);
  // The threshold that each output sample was measured against.
  const size_t delay = chosen.aligned ? static_cast<size_t>(chosen.window) - 1 : 0;
  uint64_t open_samples = 0;
  std::vector<float> threshold(static_cast<size_t>(kLargestBlock));
  for (int c = 0; c < run.input.ChannelCount(); ++c) {
    const size_t channel = static_cast<size_t>(c);
    PlotChannelColumns reduced;
    reduced.columns.resize(columns);
    for (size_t start = 0; start < frames; start += static_cast<size_t>(kLargestBlock)) {
      const size_t count = std::min(frames - start, static_cast<size_t>(kLargestBlock));
      run.settings.threshold.Fill(c, start + delay, static_cast<int32_t>(count), threshold.data());
      for (size_t k = 0; k < count; ++k) {
        const size_t i = start + k;
        PlotColumn& column = reduced.columns[ColumnOfSample(i, frames, columns)];
        column.input.Add(run.input.channels[channel][i]);
        column.level.Add(level.output[channel][i]);
        column.output.Add(chosen.output[channel][i]);
        column.threshold.Add(threshold[k]);
        if (command.denoised) {
          // A floor ratio of 0 leaves Preroll x Output, so 0.5 and 0.25 give 0.125.
          column.denoised.Add(levelhawk_host::ApplyFloor(denoised.preroll[channel][i],
                                                         denoised.output[channel][i], 0.0f));
        }
        const bool open = gate.output[channel][i] != 0.0f;
        column.samples += 1;
        column.open_samples += open;
        open_samples += open;
      }
    }
    data.channels.push_back(std::move(reduced));
  }

  PendingOutput output(command.png_path);
  WritePlot(data, command.size, type, output.Descriptor(), command.png_path);
  output.Commit();

  PlotSummary summary;
  const double all = static_cast<double>(frames) * run.input.ChannelCount();
  // Two channels of 1000 frames with 500 open samples give 500 / 2000 = 0.25; an empty input gives
  // 0 instead of dividing by zero.
  summary.gate_open_fraction = all > 0.0 ? static_cast<double>(open_samples) / all : 0.0;
  return summary;
}

}  // namespace levelhawk_tool
