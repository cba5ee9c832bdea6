/*
 * Runs the gate over one input as a stream and writes the input multiplied by the gate's output.
 * The output format is settled first; then RunStream pushes blocks into a sink, which forwards
 * them to the writer. The output takes its final name at Commit, so an exception on the way leaves
 * that step undone.
 */
#include <vector>

#include "commands.h"
#include "output_files.h"
#include "stream_processor.h"

namespace levelhawk_tool {
namespace {

constexpr int32_t kTrapezoid = 2;  // ramps as long as the window, no clicks

// OUT = Preroll x Output, interleaved and written a block at a time.
class DenoiseSink : public StreamSink {
 public:
  explicit DenoiseSink(AudioWriter* writer) : m_writer(writer) {}
  void Begin(const StreamInfo&) override {}
  void Consume(const StreamBlock& block) override {
    const size_t channels = static_cast<size_t>(block.channels);
    m_interleaved.resize(block.frames * channels);
    for (size_t c = 0; c < channels; ++c) {
      const float* output = block.output[0][c];
      const float* preroll = block.preroll[0][c];
      for (size_t i = 0; i < block.frames; ++i) {
        // In stereo, frame 3 of channel 1 lands at 3 x 2 + 1 = 7. The product of two floats is
        // exact in double, so the cast does the only rounding.
        m_interleaved[i * channels + c] =
            static_cast<float>(static_cast<double>(preroll[i]) * static_cast<double>(output[i]));
      }
    }
    m_writer->Write(m_interleaved.data(), block.frames);
  }

 private:
  // Not owned; the writer must outlive the sink.
  AudioWriter* m_writer;
  std::vector<float> m_interleaved;
};

}  // namespace

void RunDenoise(const DenoiseCommand& command, const RunContext& context, int progress_part) {
  const int container = ChooseContainer(command.output_path, command.output.type,
                                        IsStreamOutput(command.output_path));
  PreparedRun run = PrepareRun(command.processing, false);
  run.library = context.library;
  run.pool = context.pool;
  run.progress = context.progress;
  run.progress_part = progress_part;
  const int format =
      ChooseOutputFormat(command.output_path, container, run.input->Format(), command.output.format,
                         run.input->SampleRate(), run.input->Channels());
  // Must come before ChosenVariant reads the settings below.
  run.settings.mode = kTrapezoid;

  PendingOutput output(command.output_path);
  AudioWriter writer(output.Descriptor(), output.IsStream(), command.output_path, format,
                     run.input->SampleRate(), run.input->Channels(), run.input->Frames());
  DenoiseSink sink(&writer);
  RunStream(run, {ChosenVariant(run.settings)}, false, sink);
  // Finish the audio data before Commit gives it the final name.
  writer.Finish();
  output.Commit();
}

}  // namespace levelhawk_tool
