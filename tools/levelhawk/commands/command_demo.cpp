/*
 * Writes a synthetic signal as a WAV file, runs the denoise, envelope and plot commands on it with
 * shared settings, and prints how the levels changed. The steps are linked through files: the
 * input must be committed before the commands read it, and the levels are measured on the input
 * and denoised files read back from disk. The generator's burst ranges decide which samples count
 * as sound and which as noise, while the open-gate share comes from the plot's summary.
 */
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_data.h"
#include "audio/output_files.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "commands/demo_signal.h"
#include "engine/module_loading.h"

namespace levelhawk_tool {
namespace {

// The settings that suit the demo's signal: RMS follows speech smoothly, a
// threshold 15 dB above the noise, and a hold that bridges the pauses
// between syllables but not between phrases.
constexpr const char* kDemoMath = "rms";
constexpr double kDemoThresholdDb = -45.0;
constexpr double kDemoWidthMs = 10.0;
constexpr double kDemoHoldMs = 80.0;
// Repeats the constants above in option form for the printed commands. Change both together, or a
// pasted command would no longer reproduce the demo's files.
constexpr const char* kDemoOptions = "--math rms --threshold -45dB --width-ms 10 --hold-ms 80";

// Creates the folder and its missing parents by lengthening a prefix one component at a time:
// "a/b/c" makes "a", then "a/b", then "a/b/c". Folders that already exist are accepted.
void MakeFolder(const std::string& path) {
  std::string partial;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
    from = slash == std::string::npos ? path.size() + 1 : slash + 1;
    // An absolute path starts with an empty prefix, which mkdir would reject.
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot make folder '" + partial + "': " + std::strerror(errno));
    }
  }
  // EEXIST is also reported when a plain file holds the name, so the finished path is tested for
  // being a folder. stat follows symbolic links, so a link to a folder passes.
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw ToolError(ExitStatus::kOutputFailed, "'" + path + "' is not a folder");
  }
}

// Measures the samples whose mark agrees with `burst`, in dB relative to 1.0. Taking 10 log10 of
// the mean square equals 20 log10 of the RMS: a steady 0.1 has mean square 0.01 and gives -20 dB.
// With no matching samples, or only zeros, it returns -INFINITY, which Db prints as "silent". The
// marks must be at least as long as the samples.
double RmsDb(const std::vector<float>& samples, const std::vector<uint8_t>& in_burst, bool burst) {
  double sum = 0.0;
  size_t count = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if ((in_burst[i] != 0) != burst) continue;
    sum += static_cast<double>(samples[i]) * samples[i];
    ++count;
  }
  if (count == 0 || sum == 0.0) return -INFINITY;
  return 10.0 * std::log10(sum / static_cast<double>(count));
}

// Counts exact zeros among the unmarked samples only; when every sample is marked the result is 0.
double ZeroFraction(const std::vector<float>& samples, const std::vector<uint8_t>& near_burst) {
  size_t zeros = 0;
  size_t gaps = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (near_burst[i] != 0) continue;
    ++gaps;
    zeros += samples[i] == 0.0f;
  }
  return gaps == 0 ? 0.0 : static_cast<double>(zeros) / static_cast<double>(gaps);
}

std::string Db(double value) {
  if (std::isinf(value)) return "silent";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", value);
  return text;
}

ProcessingOptions DemoProcessing(const std::string& input, const DemoCommand& command) {
  ProcessingOptions options;
  options.input_path = input;
  options.math_name = kDemoMath;
  options.threshold = SettingSource{};
  // The module setting is a linear level: -45 dB becomes 10^(-45/20), about 0.0056.
  options.threshold.number = std::pow(10.0, kDemoThresholdDb / 20.0);
  options.width = SettingSource{};
  options.width.number = kDemoWidthMs;
  options.hold = SettingSource{};
  options.hold.number = kDemoHoldMs;
  options.module_path = command.module_path;
  // Set whatever command.quiet says; that flag only decides whether RunDemo prints its summary.
  options.quiet = true;
  return options;
}

}  // namespace

void RunDemo(const DemoCommand& command) {
  // A library that cannot be loaded stops the demo before it writes anything.
  const auto library = LoadModuleLibrary(command.module_path);
  const ModulePins pins = ReadModulePins(*library);
  // The context borrows the library and pins, so both must outlive the three command calls below.
  const RunContext context{library.get(), nullptr, nullptr, &pins};
  // An empty name would otherwise turn "/input.wav" into a path at the file system's root.
  const std::string folder = command.directory.empty() ? "." : command.directory;
  MakeFolder(folder);
  const std::string input = folder + "/input.wav";
  const std::string denoised = folder + "/denoised.wav";
  const std::string envelope = folder + "/envelope.wav";
  const std::string plot = folder + "/plot.png";

  const DemoSignal signal = MakeDemoSignal();
  {
    // All four outputs are checked together before the first is written. The enclosing block ends
    // the pending output's lifetime before the commands open the file.
    CheckOutputPaths({}, {input, denoised, envelope, plot});
    PendingOutput output(input);
    WriteAudioFile(output.Descriptor(), input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal.sample_rate,
                   {signal.samples});
    output.Commit();
  }

  DenoiseCommand denoise;
  denoise.processing = DemoProcessing(input, command);
  denoise.output_path = denoised;
  RunDenoise(denoise, context, -1);

  EnvelopeCommand envelope_command;
  envelope_command.processing = DemoProcessing(input, command);
  envelope_command.output_path = envelope;
  RunEnvelope(envelope_command, context, -1);

  PlotCommand plot_command;
  plot_command.processing = DemoProcessing(input, command);
  // The open-gate share does not depend on this choice, because RunPlot counts it in a separate
  // rectangle run.
  plot_command.processing.mode_name = "trapezoid";  // what the de-noiser multiplies by
  plot_command.png_path = plot;
  const PlotSummary plotted = RunPlot(plot_command, context, -1);

  // The numbers come from the files as written.
  const AudioData written_input = ReadAudioFile(input, "demo input");
  const AudioData written_output = ReadAudioFile(denoised, "demo output");
  std::vector<uint8_t> in_burst(written_input.Frames(), 0);
  // The noise between sounds lies at least the hold and the closing ramp
  // (the window) from every burst, as the summary's does.
  std::vector<uint8_t> near_burst(written_input.Frames(), 0);
  // Hold plus width is 90 ms, so at 48000 Hz the guard is 4320 samples; a fractional result is
  // rounded up.
  const size_t guard =
      static_cast<size_t>(std::ceil((kDemoHoldMs + kDemoWidthMs) * signal.sample_rate / 1000.0));
  size_t burst_samples = 0;
  for (const SampleRange& burst : signal.bursts) {
    for (size_t i = burst.begin; i < burst.end && i < in_burst.size(); ++i) in_burst[i] = 1;
    // Compared first because the subtraction is unsigned: a burst starting at sample 1000 with a
    // guard of 4320 is marked from 0 instead of wrapping.
    const size_t from = burst.begin > guard ? burst.begin - guard : 0;
    for (size_t i = from; i < burst.end + guard && i < near_burst.size(); ++i) near_burst[i] = 1;
    burst_samples += burst.end - burst.begin;
  }
  const std::vector<float>& before = written_input.channels[0];
  const std::vector<float>& after = written_output.channels[0];
  // Gap levels use the wider marks and burst levels the exact ones, so samples inside the guard
  // but outside a burst count towards neither.
  const double gap_before = RmsDb(before, near_burst, false);
  const double gap_after = RmsDb(after, near_burst, false);
  const double burst_before = RmsDb(before, in_burst, true);
  const double burst_after = RmsDb(after, in_burst, true);

  // A quiet demo still writes and reads back its files; only the printing is skipped.
  if (command.quiet) return;
  const double seconds = static_cast<double>(before.size()) / signal.sample_rate;
  std::printf("levelhawk demo: %.1f s of speech-like bursts over noise at %.0f dBFS, %d Hz\n",
              seconds, 20.0 * std::log10(signal.noise_rms), signal.sample_rate);
  std::printf("settings: %s\n",
              DescribeSettings(ResolveWithModule(denoise.processing, pins)).c_str());
  // The commands as they can be pasted: the tool's own path, the files'.
  const std::string tool = ToolPath();
  std::printf("  %s denoise %s %s %s\n", tool.c_str(), kDemoOptions, input.c_str(),
              denoised.c_str());
  std::printf("  %s envelope %s %s %s\n", tool.c_str(), kDemoOptions, input.c_str(),
              envelope.c_str());
  std::printf("  %s plot %s --mode trapezoid %s %s\n", tool.c_str(), kDemoOptions, input.c_str(),
              plot.c_str());
  std::printf("wrote:\n  %s\n  %s\n  %s\n  %s\n", input.c_str(), denoised.c_str(), envelope.c_str(),
              plot.c_str());
  std::printf(
      "noise between sounds (%.0f ms or more from a burst): input %s, denoised %s (RMS; %.0f%% "
      "of its samples silenced)\n",
      (kDemoHoldMs + kDemoWidthMs), Db(gap_before).c_str(), Db(gap_after).c_str(),
      100.0 * ZeroFraction(after, near_burst));
  // A tiny negative change such as -0.003 dB would print as "-0.00", so changes that round to
  // nothing are set to zero.
  const double kept_db =
      std::fabs(burst_after - burst_before) < 0.005 ? 0.0 : burst_after - burst_before;
  std::printf("level in the bursts: input %s, denoised %s (RMS, %+.2f dB)\n",
              Db(burst_before).c_str(), Db(burst_after).c_str(), kept_db);
  std::printf("gate open: %.1f%% of the time (the bursts fill %.1f%%)\n",
              100.0 * plotted.gate_open_fraction,
              100.0 * static_cast<double>(burst_samples) / static_cast<double>(before.size()));
}

}  // namespace levelhawk_tool
