#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/auto_threshold.h"
#include "audio/output_files.h"
#include "base/paths.h"
#include "commands/automatic_threshold.h"
#include "commands/commands.h"
#include "engine/progress.h"
#include "engine/stream_processor.h"
#include "engine/stream_range.h"
#include "plot/plot_columns.h"
#include "plot/plot_render.h"

namespace levelhawk_tool {
namespace {

// The variants the plot runs side by side, in this order.
enum Variant : size_t { kChosen, kLevel, kGate, kDenoised };

// The run's list settings with their Mode fixed and only the Math changes kept.
StreamVariant WithFixedMode(const ModuleSettings& settings, const ModuleList& modes,
                            const char* mode) {
  StreamVariant variant = ChosenVariant(settings);
  variant.mode = modes.Item(mode);
  variant.changes.clear();
  for (const ListChange& change : settings.changes) {
    if (change.pin != modes.pin) variant.changes.push_back(change);
  }
  return variant;
}

std::string FileName(const std::string& path) {
  if (path == kStandardStream) return "standard input";
  return NameOf(path);
}

std::string FormatNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Sample `index` as a clock time: "1:30.250", "2:00:00", to the millisecond.
std::string ClockText(uint64_t index, int rate) {
  const uint64_t per_second = static_cast<uint64_t>(std::max(rate, 1));
  const uint64_t seconds = index / per_second;
  const unsigned millis = static_cast<unsigned>((index % per_second) * 1000 / per_second);
  char text[64];
  char fraction[16] = "";
  if (millis != 0) std::snprintf(fraction, sizeof fraction, ".%03u", millis);
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu%s",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60), fraction);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu%s", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60), fraction);
  }
  return text;
}

// Reduces every stream to its pixel columns as the blocks go by.
class ColumnSink : public StreamSink {
 public:
  // `ramps`: the chosen Mode falls to 0 over a ramp (trapezoid), so a shut
  // gate with Output not 0 is releasing.
  ColumnSink(PlotColumns* plot, size_t columns, bool denoised, bool ramps)
      : m_plot(plot), m_columns(columns), m_denoised(denoised), m_ramps(ramps) {}

  void Begin(const StreamInfo& info) override {
    m_plot->sample_rate = info.sample_rate;
    m_plot->frames = static_cast<uint64_t>(std::max<int64_t>(info.frames, 0));
    m_plot->channels.assign(static_cast<size_t>(info.channels), {});
    for (PlotChannelColumns& channel : m_plot->channels) channel.columns.resize(m_columns);
  }

  void Consume(const StreamBlock& block) override {
    const uint64_t frames = m_plot->frames;
    for (size_t c = 0; c < static_cast<size_t>(block.channels); ++c) {
      std::vector<PlotColumn>& columns = m_plot->channels[c].columns;
      for (size_t i = 0; i < block.frames;) {
        const uint64_t index = block.first + i;
        if (index >= frames) break;  // a stream longer than its header said
        const size_t x = ColumnOfSample(index, frames, m_columns);
        // The samples of this column in this block: up to the first sample
        // of the next column.
        const uint64_t next = FirstSampleOfColumn(x + 1, frames);
        const size_t end =
            static_cast<size_t>(std::min<uint64_t>(next - block.first, block.frames));
        PlotColumn& column = columns[x];
        for (size_t k = i; k < end; ++k) {
          column.input.Add(block.input[c][k]);
          column.level.Add(block.output[kLevel][c][k]);
          column.output.Add(block.output[kChosen][c][k]);
          column.output_nonzero += block.output[kChosen][c][k] != 0.0f;
          column.threshold.Add(block.threshold[c][k]);
          if (m_denoised) column.denoised.Add(block.denoised[kDenoised][c][k]);
          // The rectangle is the gate, open or held; the plain level at or
          // under the threshold while it is open is the hold; a shut gate
          // with Output not yet 0 is releasing (trapezoid's ramp, the
          // release).
          const bool open = block.output[kGate][c][k] != 0.0f;
          const bool above = block.output[kLevel][c][k] > block.threshold[c][k];
          column.open_samples += open;
          column.held_samples += open && !above;
          column.releasing_samples += !open && block.output[kChosen][c][k] != 0.0f && m_ramps;
          m_open += open;
        }
        column.samples += end - i;
        m_all += end - i;
        i = end;
      }
    }
  }

  double OpenFraction() const {
    return m_all == 0 ? 0.0 : static_cast<double>(m_open) / static_cast<double>(m_all);
  }

 private:
  // The least index whose column is at least `column`.
  uint64_t FirstSampleOfColumn(size_t column, uint64_t frames) const {
    if (column >= m_columns) return frames;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(column) * frames;
    return static_cast<uint64_t>((scaled + m_columns - 1) / m_columns);
  }

  PlotColumns* m_plot;
  size_t m_columns;
  bool m_denoised;
  bool m_ramps;
  uint64_t m_open = 0;
  uint64_t m_all = 0;
};

}  // namespace

PlotReduction ReducePlot(const PlotCommand& command, const ModulePins& pins, PreparedRun& run) {
  // Runs side by side: the chosen Output; the plain level, with a threshold
  // no level can miss; the gate, as a rectangle, with the chosen threshold;
  // and with --denoised the de-noised signal, Preroll x trapezoid.
  std::vector<StreamVariant> variants(command.denoised ? 4 : 3);
  variants[kChosen] = ChosenVariant(run.settings);
  variants[kLevel] = WithFixedMode(run.settings, pins.mode, "continuous");
  variants[kLevel].threshold = -1.0f;
  variants[kLevel].release_step = 0.0f;
  variants[kGate] = WithFixedMode(run.settings, pins.mode, "rectangle");
  if (command.denoised) {
    variants[kDenoised] = WithFixedMode(run.settings, pins.mode, "trapezoid");
    variants[kDenoised].denoised = true;
  }

  StreamInfo info = DescribeStream(run);
  if (!run.range.whole) info.frames = static_cast<int64_t>(run.range.Frames());
  PlotReduction reduction;
  PlotColumns& plot = reduction.columns;
  plot.linear = command.linear;
  const uint64_t first = run.range.whole ? 0 : run.range.begin;
  const uint64_t end =
      run.range.whole ? static_cast<uint64_t>(std::max<int64_t>(info.frames, 0)) : run.range.end;
  plot.title = "levelhawk: " + FileName(command.processing.input_path) + ", " +
               DescribeSettings(run.options) + ", mode " + run.options.mode_name +
               (run.options.mode_name == "trapezoid"
                    ? ", release " + FormatNumber(run.options.release_ms) + " ms"
                    : "") +
               (info.aligned ? "" : ", raw stream") + ", " + ClockText(first, info.sample_rate) +
               " to " + ClockText(end, info.sample_rate) +
               (run.range.whole ? ""
                                : " (samples " + std::to_string(run.range.begin) + " to " +
                                      std::to_string(run.range.end) + ")");
  plot.first_frame = run.range.begin;
  plot.output_label = "Output (" + run.options.mode_name + ")";
  const size_t columns = PlotColumnCount(command.size);
  // A column longer than a quarter of a second holds many gate cycles.
  plot.output_as_share =
      info.frames > 0 && static_cast<double>(info.frames) / static_cast<double>(columns) >
                             static_cast<double>(info.sample_rate) / 4.0;
  ColumnSink sink(&plot, columns, command.denoised, run.options.mode_name == "trapezoid");
  RangeSink range(&sink, run.range);
  RunStream(run, variants, true, range);
  reduction.gate_open_fraction = sink.OpenFraction();
  return reduction;
}

PlotSummary RunPlot(const PlotCommand& command, const RunContext& context, int progress_part) {
  const PictureType type = PictureTypeOf("PICTURE", command.png_path);
  // The columns need the length first: a stream is spooled.
  PreparedRun run = PrepareRun(command.processing, *context.pins, true);
  std::string automatic_threshold;
  if (run.options.threshold.automatic) {
    // As denoise chooses it; with no floor to find, the gate stays open.
    // The measuring pass shows on the progress line, as denoise's does.
    Progress* progress = context.progress;
    if (progress != nullptr) progress->BeginPhase(progress_part, "measuring the noise floor");
    const InputFloors floors =
        MeasureInputFloors(run.input.get(), ReadMeasures(context.pins->math).Of(run.settings.math),
                           run.settings.linked || run.input->Channels() == 1, command.margin_db,
                           true, [progress, progress_part](double fraction, double seconds) {
                             if (progress != nullptr)
                               progress->Update(progress_part, fraction, seconds);
                           });
    if (progress != nullptr) progress->BeginPhase(progress_part, "");
    char chosen[96];
    std::snprintf(chosen, sizeof chosen, " (%.1f dBFS)", floors.whole.threshold_db);
    automatic_threshold = floors.whole.found ? chosen : " (no floor found: gate open)";
    run.settings.threshold = AutomaticThreshold(floors);
  }
  run.library = context.library;
  run.pool = context.pool;
  run.progress = context.progress;
  run.progress_part = progress_part;
  PlotReduction reduction = ReducePlot(command, *context.pins, run);
  // The threshold chosen, beside the word auto, where a long title keeps it.
  std::string& title = reduction.columns.title;
  const size_t automatic = title.find("threshold auto");
  if (automatic != std::string::npos && !automatic_threshold.empty()) {
    title.insert(automatic + std::string("threshold auto").size(), automatic_threshold);
  }

  PendingOutput output(command.png_path);
  WritePlot(reduction.columns, command.size, type, output.Descriptor(), command.png_path);
  output.Commit();

  PlotSummary summary;
  summary.gate_open_fraction = reduction.gate_open_fraction;
  return summary;
}

}  // namespace levelhawk_tool
