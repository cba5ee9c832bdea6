#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/auto_threshold.h"
#include "audio/audio_writer.h"
#include "audio/output_files.h"
#include "base/console.h"
#include "commands/automatic_threshold.h"
#include "commands/commands.h"
#include "commands/run_report.h"
#include "denoise/floor_track.h"
#include "engine/module_loading.h"
#include "engine/progress.h"
#include "engine/stream_processor.h"
#include "engine/stream_range.h"

namespace levelhawk_tool {
namespace {

// The de-noiser's OUT, interleaved and written a block at a time. Every
// sample goes past the silence watch; the summary, when one is wanted, sees
// every sample too, placed among the input's sounds by `gaps` (one per
// floor track: one, or one per channel). Block sample 0 is the run's
// sample `origin`; `lookahead`, the gate's look-ahead in samples.
class DenoiseSink : public StreamSink {
 public:
  DenoiseSink(AudioWriter* writer, RunSummary* summary, const std::vector<SoundGaps>* gaps,
              uint64_t origin, uint64_t lookahead)
      : m_writer(writer),
        m_summary(summary),
        m_gaps(gaps),
        m_origin(origin),
        m_lookahead(lookahead) {}
  void Begin(const StreamInfo& info) override {
    // A raw stream's sample k holds the input's sample k - (W - 1) - the
    // look-ahead (with a width from a file, W is not known: taken as 1).
    const uint64_t window = info.window > 0 ? static_cast<uint64_t>(info.window) - 1 : 0;
    m_delay = info.aligned ? 0 : window + m_lookahead;
    m_lines.assign(static_cast<size_t>(info.channels), std::vector<float>(m_delay, 0.0f));
  }
  void Consume(const StreamBlock& block) override {
    const size_t channels = static_cast<size_t>(block.channels);
    m_interleaved.resize(block.frames * channels);
    for (size_t c = 0; c < channels; ++c) {
      // The gate as OUT met it, its look-ahead's earlier opening included.
      const float* output = block.applied[0][c];
      const float* input = LinedUp(c, block.input[c], block.frames);
      const float* denoised = block.denoised[0][c];
      float* written = m_interleaved.data() + c;
      for (size_t i = 0; i < block.frames; ++i) written[i * channels] = denoised[i];
      m_watch.AddBlock(input, output, denoised, block.frames);
      if (m_summary == nullptr) continue;
      const SoundGaps* gaps = nullptr;
      if (m_gaps != nullptr && !m_gaps->empty()) {
        gaps = &(*m_gaps)[m_gaps->size() == 1 ? 0 : c];
      }
      // A stretch at a time, each lying at one place among the sounds.
      const uint64_t first = m_origin + block.first;
      for (size_t i = 0; i < block.frames;) {
        const uint64_t at = first + i;
        GapPlace place = GapPlace::kSound;
        uint64_t end = UINT64_MAX;
        if (gaps != nullptr && at < m_delay) {
          end = m_delay;
        } else if (gaps != nullptr) {
          place = gaps->At(at - m_delay, &end);
          end = end == UINT64_MAX ? end : end + m_delay;
        }
        const size_t count = static_cast<size_t>(std::min<uint64_t>(end - at, block.frames - i));
        m_summary->AddStretch(static_cast<int>(c), input + i, output + i, denoised + i, count,
                              place);
        i += count;
      }
    }
    m_watch.CountFrames(block.frames);
    m_writer->Write(&m_interleaved, block.frames);
  }
  const SilenceWatch& Watch() const { return m_watch; }

 private:
  // IN as lined up with the output: itself, or delayed as a raw stream is
  // (zeros before the input's start). Not Preroll, which a width that
  // changes empties.
  const float* LinedUp(size_t channel, const float* input, size_t frames) {
    if (m_delay == 0) return input;
    std::vector<float>& line = m_lines[channel];
    line.insert(line.end(), input, input + frames);
    m_delayed.assign(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(frames));
    line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(frames));
    return m_delayed.data();
  }

  AudioWriter* m_writer;
  RunSummary* m_summary;
  const std::vector<SoundGaps>* m_gaps;
  uint64_t m_origin;
  uint64_t m_lookahead;
  uint64_t m_delay = 0;
  std::vector<std::vector<float>> m_lines;  // per channel, the last m_delay samples of IN
  std::vector<float> m_delayed;
  SilenceWatch m_watch;
  std::vector<float> m_interleaved;
};

// The input's `range`, unchanged, into the writer.
void CopyInput(AudioReader* input, const OutputRange& range, AudioWriter* writer) {
  constexpr size_t kBlock = 8192;
  const size_t channels = static_cast<size_t>(input->Channels());
  std::vector<float> interleaved(kBlock * channels);
  uint64_t position = 0;
  while (range.whole || position < range.end) {
    const size_t count = input->Read(interleaved.data(), kBlock);
    if (count == 0) break;
    const uint64_t first = range.whole ? position : std::max(position, range.begin);
    const uint64_t end = range.whole ? position + count : std::min(position + count, range.end);
    if (first < end) {
      writer->Write(interleaved.data() + (first - position) * channels,
                    static_cast<size_t>(end - first));
    }
    position += count;
  }
}

// The frames OUT holds: the range's, or the input's.
int64_t OutputFrames(const PreparedRun& run) {
  return run.range.whole ? run.input->Frames() : static_cast<int64_t>(run.range.Frames());
}

}  // namespace

void RunDenoise(const DenoiseCommand& command, const RunContext& context, int progress_part) {
  const int container = ChooseContainer(command.output_path, command.output.type,
                                        IsStreamOutput(command.output_path));
  const bool automatic = command.processing.threshold.automatic;
  const bool wanted = SummaryWanted(command.stats, command.processing.quiet);
  // The estimate reads the input before the run, for the threshold or for
  // the summary's sounds and the noise between them: a stream is spooled.
  PreparedRun run = PrepareRun(command.processing, *context.pins, automatic || wanted);
  run.library = context.library;
  run.pool = context.pool;
  run.progress = context.progress;
  run.progress_part = progress_part;
  const int format =
      ChooseOutputFormat(command.output_path, container, run.input->Format(), command.output.format,
                         run.input->SampleRate(), run.input->Channels());
  // Trapezoid: ramps as long as the window, no clicks.
  run.settings.mode = context.pins->mode.Item("trapezoid");

  InputFloors floors;
  const NoiseFloorEstimate& estimate = floors.whole;
  if (automatic || wanted) {
    // The measuring pass is a phase of the progress line of its own.
    Progress* progress = context.progress;
    if (progress != nullptr) progress->BeginPhase(progress_part, "measuring the noise floor");
    const MeasureList measures = ReadMeasures(context.pins->math);
    floors =
        MeasureInputFloors(run.input.get(), measures.Of(run.settings.math),
                           run.settings.linked || run.input->Channels() == 1, command.margin_db,
                           true, [progress, progress_part](double fraction, double seconds) {
                             if (progress != nullptr)
                               progress->Update(progress_part, fraction, seconds);
                           });
    if (progress != nullptr) progress->BeginPhase(progress_part, "");
  }
  std::string low_signal;  // the warning of a threshold lowered into the noise, if any
  if (automatic) {
    if (estimate.found) {
      run.settings.threshold = AutomaticThreshold(floors);
      // Said even under -q: words may be lost.
      for (const FloorTrack& track : floors.tracks) {
        const std::string warning = LowSignalWarning(track.estimate);
        if (!warning.empty()) {
          PrintToStderr(warning + "\n");
          low_signal = warning;
          break;
        }
      }
    } else {
      // Nothing to gate: the input passes unchanged, without the module
      // running; the library must still be the module.
      DescribeModule(*context.library);
      PendingOutput output(command.output_path);
      AudioWriter writer(output.Descriptor(), output.IsStream(), command.output_path, format,
                         run.input->SampleRate(), run.input->Channels(), OutputFrames(run),
                         command.output.dither);
      CopyInput(run.input.get(), run.range, &writer);
      writer.Finish();
      output.Commit();
      ReportNoFloor(estimate, run.options.math_name, run.input->Truncated(), command.stats,
                    command.processing.quiet, command.output_path == "-", context.report);
      return;
    }
  }

  PendingOutput output(command.output_path);
  AudioWriter writer(output.Descriptor(), output.IsStream(), command.output_path, format,
                     run.input->SampleRate(), run.input->Channels(), OutputFrames(run),
                     command.output.dither);
  RunSummary summary;
  summary.SetLinked(run.settings.linked);
  const std::string said = "warning: ";
  if (low_signal.rfind(said, 0) == 0) summary.AddWarning(low_signal.substr(said.size()));
  std::vector<SoundGaps> gaps;
  if (wanted) {
    const GapContext gap_context = MakeGapContext(run, &floors, automatic);
    summary.SetGapContext(gap_context);
    const uint64_t guard =
        static_cast<uint64_t>(std::ceil(gap_context.guard_ms * run.input->SampleRate() / 1000.0));
    if (estimate.found) {
      for (const FloorTrack& track : floors.tracks) gaps.emplace_back(track, guard);
    }
  }
  DenoiseSink sink(&writer, wanted ? &summary : nullptr, &gaps, run.range.begin,
                   static_cast<uint64_t>(std::max<int32_t>(run.settings.lookahead, 0)));
  RangeSink range(&sink, run.range);
  RunStream(run, {DenoisedVariant(run.settings, command.floor_ratio)}, true, range);
  summary.SetTruncated(run.input->Truncated());
  writer.Finish();
  output.Commit();
  if (sink.Watch().Silent()) {
    const std::string warning =
        sink.Watch().Warning(MakeSilenceContext(run, automatic ? &estimate : nullptr, true));
    if (!warning.empty()) SayWarning(warning, context, &summary);
  }
  const std::vector<NoiseFloorEstimate> per_channel = floors.PerChannel();
  ReportSummary(summary, automatic ? &estimate : nullptr,
                automatic && floors.tracks.size() > 1 ? &per_channel : nullptr, command.stats,
                command.processing.quiet, false, command.output_path == "-", context.report);
}

}  // namespace levelhawk_tool
