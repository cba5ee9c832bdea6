#include <unistd.h>

#include <cstdio>
#include <vector>

#include "analysis/auto_threshold.h"
#include "audio/audio_writer.h"
#include "audio/output_files.h"
#include "commands/commands.h"
#include "engine/module_loading.h"
#include "engine/progress.h"
#include "engine/stream_processor.h"
#include "pin_values.h"

namespace levelhawk_tool {
namespace {

// OUT = Preroll x (r + (1 - r) x Output), interleaved and written a block
// at a time; the summary, when one is wanted, sees every sample.
class DenoiseSink : public StreamSink {
 public:
  DenoiseSink(AudioWriter* writer, float floor_ratio, RunSummary* summary)
      : m_writer(writer), m_floor_ratio(floor_ratio), m_summary(summary) {}
  void Begin(const StreamInfo&) override {}
  void Consume(const StreamBlock& block) override {
    const size_t channels = static_cast<size_t>(block.channels);
    m_interleaved.resize(block.frames * channels);
    for (size_t c = 0; c < channels; ++c) {
      const float* output = block.output[0][c];
      const float* preroll = block.preroll[0][c];
      for (size_t i = 0; i < block.frames; ++i) {
        const float written = levelhawk_host::ApplyFloor(preroll[i], output[i], m_floor_ratio);
        m_interleaved[i * channels + c] = written;
        if (m_summary != nullptr)
          m_summary->Add(static_cast<int>(c), preroll[i], output[i], written);
      }
    }
    m_writer->Write(m_interleaved.data(), block.frames);
  }

 private:
  AudioWriter* m_writer;
  float m_floor_ratio;
  RunSummary* m_summary;
  std::vector<float> m_interleaved;
};

// The input, unchanged, into the writer.
void CopyInput(AudioReader* input, AudioWriter* writer) {
  constexpr size_t kBlock = 8192;
  std::vector<float> interleaved(kBlock * static_cast<size_t>(input->Channels()));
  while (true) {
    const size_t count = input->Read(interleaved.data(), kBlock);
    if (count == 0) break;
    writer->Write(interleaved.data(), count);
  }
}

bool ShowNotes(const DenoiseCommand& command) {
  return !command.processing.quiet &&
         (command.stats != StatsChoice::kWhenTerminal || isatty(STDERR_FILENO));
}

}  // namespace

void RunDenoise(const DenoiseCommand& command, const RunContext& context, int progress_part) {
  const int container = ChooseContainer(command.output_path, command.output.type,
                                        IsStreamOutput(command.output_path));
  const bool automatic = command.processing.threshold.automatic;
  // The estimate reads the input before the run: a stream is spooled.
  PreparedRun run = PrepareRun(command.processing, *context.pins, automatic);
  run.library = context.library;
  run.pool = context.pool;
  run.progress = context.progress;
  run.progress_part = progress_part;
  const int format =
      ChooseOutputFormat(command.output_path, container, run.input->Format(), command.output.format,
                         run.input->SampleRate(), run.input->Channels());
  // Trapezoid: ramps as long as the window, no clicks.
  run.settings.mode = context.pins->mode.Item("trapezoid");

  NoiseFloorEstimate estimate;
  if (automatic) {
    // The measuring pass is a phase of the progress line of its own.
    Progress* progress = context.progress;
    if (progress != nullptr) progress->BeginPhase(progress_part, "measuring the noise floor");
    estimate = EstimateInputNoiseFloor(
        run.input.get(), ParseMeasureName("--math", run.options.math_name), command.margin_db, true,
        [progress, progress_part](double fraction, double seconds) {
          if (progress != nullptr) progress->Update(progress_part, fraction, seconds);
        });
    if (progress != nullptr) progress->BeginPhase(progress_part, "");
    if (estimate.found) {
      run.settings.threshold = ControlSignal::Constant(estimate.threshold);
    } else {
      // Nothing to gate: the input passes unchanged, without the module
      // running; the library must still be the module.
      DescribeModule(*context.library);
      PendingOutput output(command.output_path);
      AudioWriter writer(output.Descriptor(), output.IsStream(), command.output_path, format,
                         run.input->SampleRate(), run.input->Channels(), run.input->Frames(),
                         command.output.dither);
      CopyInput(run.input.get(), &writer);
      writer.Finish();
      output.Commit();
      if (ShowNotes(command)) {
        const JobReport* report = context.report;
        Report(context.report, false,
               (report != nullptr && report->batch ? report->file + ": " : std::string()) +
                   "no noise floor found; output = input (" + estimate.why_not + ")\n");
      }
      return;
    }
  }

  PendingOutput output(command.output_path);
  AudioWriter writer(output.Descriptor(), output.IsStream(), command.output_path, format,
                     run.input->SampleRate(), run.input->Channels(), run.input->Frames(),
                     command.output.dither);
  RunSummary summary;
  const bool wanted = SummaryWanted(command.stats, command.processing.quiet);
  DenoiseSink sink(&writer, command.floor_ratio, wanted ? &summary : nullptr);
  RunStream(run, {ChosenVariant(run.settings)}, false, sink);
  summary.SetTruncated(run.input->Truncated());
  writer.Finish();
  output.Commit();
  ReportSummary(summary, automatic ? &estimate : nullptr, command.stats, command.processing.quiet,
                false, command.output_path == "-", context.report);
}

}  // namespace levelhawk_tool
