/*
 * Runs the module over a whole input held in memory and writes its envelope, plus the delayed
 * input if a path for it was given. Paths are checked before the input is prepared, and formats
 * are chosen before the module runs.
 */
#include <memory>
#include <vector>

#include "commands.h"
#include "output_files.h"

namespace levelhawk_tool {

void RunEnvelope(const EnvelopeCommand& command) {
  std::vector<std::string> outputs{command.output_path};
  if (!command.preroll_path.empty()) outputs.push_back(command.preroll_path);
  CheckOutputPaths(command.processing.InputPaths(), outputs);
  PreparedRun run = PrepareRun(command.processing);
  const int format = ChooseOutputFormat(command.output_path, run.input.format, command.format);
  // The 0 is a placeholder: without a preroll path the write below is skipped too.
  const int preroll_format =
      command.preroll_path.empty()
          ? 0
          : ChooseOutputFormat(command.preroll_path, run.input.format, command.format);

  const ModuleStreams streams =
      RunModule(*run.library, run.input, run.settings, command.processing.quiet);
  // Both files are complete before either takes its final name.
  PendingOutput output(command.output_path);
  WriteAudioFile(output.Descriptor(), command.output_path, format, run.input.sample_rate,
                 streams.output);
  std::unique_ptr<PendingOutput> preroll;
  // If this write throws, neither Commit is reached.
  if (!command.preroll_path.empty()) {
    preroll = std::make_unique<PendingOutput>(command.preroll_path);
    WriteAudioFile(preroll->Descriptor(), command.preroll_path, preroll_format,
                   run.input.sample_rate, streams.preroll);
  }
  output.Commit();
  if (preroll) preroll->Commit();
}

}  // namespace levelhawk_tool
