#include <vector>

#include "commands.h"
#include "output_files.h"

namespace levelhawk_tool {

void RunDenoise(const DenoiseCommand& command) {
  CheckOutputPaths(command.processing.InputPaths(), {command.output_path});
  PreparedRun run = PrepareRun(command.processing);
  const int format = ChooseOutputFormat(command.output_path, run.input.format, command.format);
  run.settings.mode = 2;  // trapezoid: ramps as long as the window, no clicks

  const ModuleStreams streams =
      RunModule(*run.library, run.input, run.settings, command.processing.quiet);
  std::vector<std::vector<float>> denoised = streams.preroll;
  for (size_t c = 0; c < denoised.size(); ++c) {
    for (size_t i = 0; i < denoised[c].size(); ++i) {
      denoised[c][i] = static_cast<float>(static_cast<double>(streams.preroll[c][i]) *
                                          static_cast<double>(streams.output[c][i]));
    }
  }
  PendingOutput output(command.output_path);
  WriteAudioFile(output.Descriptor(), command.output_path, format, run.input.sample_rate, denoised);
  output.Commit();
}

}  // namespace levelhawk_tool
