#include <algorithm>
#include <string>
#include <vector>

#include "analysis/auto_threshold.h"
#include "audio/output_files.h"
#include "base/paths.h"
#include "commands/automatic_threshold.h"
#include "commands/commands.h"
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

// Reduces every stream to its pixel columns as the blocks go by.
class ColumnSink : public StreamSink {
 public:
  ColumnSink(PlotColumns* plot, size_t columns, bool denoised)
      : m_plot(plot), m_columns(columns), m_denoised(denoised) {}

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
          const bool open = block.output[kGate][c][k] != 0.0f;
          column.open_samples += open;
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
  plot.title = "levelhawk: " + FileName(command.processing.input_path) + ", " +
               DescribeSettings(run.options) + ", mode " + run.options.mode_name +
               (info.aligned ? "" : ", raw stream") +
               (run.range.whole ? ""
                                : ", samples " + std::to_string(run.range.begin) + " to " +
                                      std::to_string(run.range.end));
  plot.first_frame = run.range.begin;
  plot.output_label = "Output (" + run.options.mode_name + ")";
  const size_t columns = PlotColumnCount(command.size);
  // A column longer than a quarter of a second holds many gate cycles.
  plot.output_as_share =
      info.frames > 0 && static_cast<double>(info.frames) / static_cast<double>(columns) >
                             static_cast<double>(info.sample_rate) / 4.0;
  ColumnSink sink(&plot, columns, command.denoised);
  RangeSink range(&sink, run.range);
  RunStream(run, variants, true, range);
  reduction.gate_open_fraction = sink.OpenFraction();
  return reduction;
}

PlotSummary RunPlot(const PlotCommand& command, const RunContext& context, int progress_part) {
  const PictureType type = PictureTypeOf("PICTURE", command.png_path);
  // The columns need the length first: a stream is spooled.
  PreparedRun run = PrepareRun(command.processing, *context.pins, true);
  if (run.options.threshold.automatic) {
    // As denoise chooses it; with no floor to find, the gate stays open.
    const InputFloors floors =
        MeasureInputFloors(run.input.get(), ReadMeasures(context.pins->math).Of(run.settings.math),
                           run.settings.linked || run.input->Channels() == 1, command.margin_db);
    run.settings.threshold = AutomaticThreshold(floors);
  }
  run.library = context.library;
  run.pool = context.pool;
  run.progress = context.progress;
  run.progress_part = progress_part;
  const PlotReduction reduction = ReducePlot(command, *context.pins, run);

  PendingOutput output(command.png_path);
  WritePlot(reduction.columns, command.size, type, output.Descriptor(), command.png_path);
  output.Commit();

  PlotSummary summary;
  summary.gate_open_fraction = reduction.gate_open_fraction;
  return summary;
}

}  // namespace levelhawk_tool
