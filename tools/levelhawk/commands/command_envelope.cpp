/*
 * Runs the module over an input and writes the stream's Output to one audio file, with Preroll in
 * a second when a path for it is given. RunEnvelope settles container and sample format for each
 * file, opens them, and lets RunStream push blocks into EnvelopeSink. The sink interleaves the
 * rows into the writers and feeds the silence watch and, when wanted, the summary. Writers must
 * finish before the files are committed, and a silence warning has to reach the summary before it
 * is reported.
 */
#include <memory>
#include <vector>

#include "audio/audio_writer.h"
#include "audio/output_files.h"
#include "commands/commands.h"
#include "commands/run_report.h"
#include "engine/stream_processor.h"

namespace levelhawk_tool {
namespace {

// Output, and Preroll when asked for, each interleaved into its writer;
// every sample past the silence watch, and the summary when one is wanted.
class EnvelopeSink : public StreamSink {
 public:
  // The pointers are borrowed, so writers and summary must outlive the sink. A null `preroll` or
  // `summary` turns that part off.
  EnvelopeSink(AudioWriter* output, AudioWriter* preroll, RunSummary* summary)
      : m_output(output), m_preroll(preroll), m_summary(summary) {}
  void Begin(const StreamInfo&) override {}
  void Consume(const StreamBlock& block) override {
    Write(block, block.output[0], m_output);
    if (m_preroll != nullptr) Write(block, block.preroll[0], m_preroll);
    m_watch.CountFrames(block.frames);
    for (size_t c = 0; c < static_cast<size_t>(block.channels); ++c) {
      const float* input = block.input[c];
      const float* output = block.output[0][c];
      // Output fills both the gate's and the result's place, as this command has no separate
      // de-noised signal.
      m_watch.AddBlock(input, output, output, block.frames);
      if (m_summary == nullptr) continue;
      // Preroll takes the input's place here, so its rows are needed whenever a summary is wanted,
      // even with no Preroll file. No gaps are measured in this command, so the block goes in
      // whole, as one stretch of sound.
      m_summary->AddStretch(static_cast<int>(c), block.preroll[0][c], output, output, block.frames,
                            GapPlace::kSound);
    }
  }
  const SilenceWatch& Watch() const { return m_watch; }

 private:
  // Both signals share `m_interleaved`, which is sized and filled anew on each call, so nothing
  // carries over from one writer to the other. With 2 channels, frame 3 of channel 1 lands at 3 *
  // 2 + 1 = 7.
  void Write(const StreamBlock& block, const std::vector<const float*>& rows, AudioWriter* writer) {
    const size_t channels = static_cast<size_t>(block.channels);
    m_interleaved.resize(block.frames * channels);
    for (size_t c = 0; c < channels; ++c) {
      for (size_t i = 0; i < block.frames; ++i) m_interleaved[i * channels + c] = rows[c][i];
    }
    writer->Write(&m_interleaved, block.frames);
  }

  AudioWriter* m_output;
  AudioWriter* m_preroll;
  RunSummary* m_summary;
  SilenceWatch m_watch;
  std::vector<float> m_interleaved;
};

}  // namespace

void RunEnvelope(const EnvelopeCommand& command, const RunContext& context, int progress_part) {
  const bool with_preroll = !command.preroll_path.empty();
  const int container = ChooseContainer(command.output_path, command.output.type,
                                        IsStreamOutput(command.output_path));
  const int preroll_container = with_preroll
                                    ? ChooseContainer(command.preroll_path, command.output.type,
                                                      IsStreamOutput(command.preroll_path))
                                    : 0;
  // No measuring pass reads the input ahead of the run, hence `false`.
  PreparedRun run = PrepareRun(command.processing, *context.pins, false);
  run.library = context.library;
  run.pool = context.pool;
  run.progress = context.progress;
  run.progress_part = progress_part;
  const int rate = run.input->SampleRate();
  const int channels = run.input->Channels();
  const int format = ChooseOutputFormat(command.output_path, container, run.input->Format(),
                                        command.output.format, rate, channels);
  // The 0 is a filler: the format is read only where a Preroll writer is made.
  const int preroll_format =
      with_preroll ? ChooseOutputFormat(command.preroll_path, preroll_container,
                                        run.input->Format(), command.output.format, rate, channels)
                   : 0;

  PendingOutput output(command.output_path);
  std::unique_ptr<PendingOutput> preroll;
  if (with_preroll) preroll = std::make_unique<PendingOutput>(command.preroll_path);
  AudioWriter output_writer(output.Descriptor(), output.IsStream(), command.output_path, format,
                            rate, channels, run.input->Frames(), command.output.dither);
  std::unique_ptr<AudioWriter> preroll_writer;
  if (with_preroll) {
    preroll_writer = std::make_unique<AudioWriter>(
        preroll->Descriptor(), preroll->IsStream(), command.preroll_path, preroll_format, rate,
        channels, run.input->Frames(), command.output.dither);
  }
  RunSummary summary;
  const bool wanted = SummaryWanted(command.stats, command.processing.quiet);
  EnvelopeSink sink(&output_writer, preroll_writer.get(), wanted ? &summary : nullptr);
  RunStream(run, {ChosenVariant(run.settings)}, true, sink);
  summary.SetTruncated(run.input->Truncated());
  // Both files are complete before either takes its final name.
  output_writer.Finish();
  if (preroll_writer) preroll_writer->Finish();
  // Both take their final names, or neither does.
  if (preroll) {
    CommitTogether({&output, preroll.get()});
  } else {
    output.Commit();
  }
  // Checked after the commit, so a silent result still leaves its files in place and only adds a
  // warning.
  if (sink.Watch().Silent()) {
    const std::string warning = sink.Watch().Warning(MakeSilenceContext(run, nullptr, false));
    if (!warning.empty()) SayWarning(warning, context, &summary);
  }
  // A "-" for either path sets the flag, not just one for the main output.
  ReportSummary(summary, nullptr, nullptr, command.stats, command.processing.quiet, true,
                command.output_path == "-" || command.preroll_path == "-", context.report);
}

}  // namespace levelhawk_tool
