#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "module_runner.h"
#include "option_values.h"
#include "tool_error.h"

namespace levelhawk_tool {
namespace {

constexpr const char* kSettingFilesNote =
    "A FILE in place of a number for --threshold, --width-ms or --hold-ms is an audio file of "
    "per-sample values in the option's unit (linear, ms), read as float: mono or with IN's "
    "channel count, at IN's sample rate; past its end its last value holds. With a width from a "
    "file the output is the raw stream, as with --raw. Beware: a width that changes on every "
    "sample rebuilds and empties the window on every sample.";

// The option texts of a processing command, before they become values.
struct ProcessingTexts {
  std::string input;
  std::string threshold = "0.01";
  std::string width = "10";
  std::string hold = "1000";
  std::string math = "peak";
  std::string mode = "continuous";
  std::vector<std::string> changes;
  int32_t block = 1024;
  bool raw = false;
  std::string module_path;
  bool quiet = false;
};

void AddModuleOption(CLI::App* command, std::string* path) {
  command
      ->add_option("--module", *path,
                   "the module library to load (default: the Module.sep built beside the tool)")
      ->type_name("PATH");
}

void AddProcessingOptions(CLI::App* command, ProcessingTexts* texts, bool with_mode,
                          bool with_raw) {
  command->add_option("IN", texts->input, "the input audio file (WAV, FLAC, AIFF or OGG)")
      ->required();
  command
      ->add_option("--threshold", texts->threshold,
                   "gate threshold (\"Denoise\"): linear, such as 0.01, or in dB, such as -40dB; "
                   "or a FILE of linear values (default 0.01)")
      ->type_name("LEVEL|FILE");
  command
      ->add_option("--width-ms", texts->width,
                   "analysis window and ramp length (\"Width ms\") in ms, or a FILE of ms; a width "
                   "from a file makes the output the raw stream (default 10)")
      ->type_name("MS|FILE");
  command
      ->add_option("--hold-ms", texts->hold,
                   "hold time (\"Nopump ms\") in ms before the gate starts to close, or a FILE of "
                   "ms (default 1000)")
      ->type_name("MS|FILE");
  command->add_option("--math", texts->math, "level measure: peak|avgabs|rms (default peak)")
      ->type_name("NAME");
  if (with_mode) {
    command
        ->add_option("--mode", texts->mode,
                     "Output shape: continuous|rectangle|trapezoid (default continuous)")
        ->type_name("NAME");
  }
  command
      ->add_option("--set", texts->changes,
                   "change math or mode at TIME, as a timed event at that exact sample: "
                   "TIME:math=NAME or TIME:mode=NAME; TIME in samples, or in seconds with an s "
                   "suffix (1.5s: seconds x rate, truncated), counted from IN's first sample (past "
                   "the end: no effect); "
                   "repeatable, equal TIMEs apply in command-line order")
      ->type_name("TIME:KEY=NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  if (with_raw) {
    command->add_flag("--raw", texts->raw,
                      "write the module's stream as it comes out, delayed by W - 1 samples (W: "
                      "the window in samples); by default the output lines up with IN sample for "
                      "sample and has its length");
  }
  command
      ->add_option("--block", texts->block,
                   "samples per process call (default 1024, at most 1048576)")
      ->type_name("N")
      ->check(CLI::Range(1, kLargestBlock));
  AddModuleOption(command, &texts->module_path);
  command->add_flag("--quiet", texts->quiet, "no progress bar");
  command->footer(kSettingFilesNote);
}

ProcessingOptions ToProcessingOptions(const ProcessingTexts& texts) {
  ProcessingOptions options;
  options.input_path = texts.input;
  options.threshold = ParseThresholdSetting("--threshold", texts.threshold);
  options.width = ParseMillisecondsSetting("--width-ms", texts.width);
  options.hold = ParseMillisecondsSetting("--hold-ms", texts.hold);
  options.math = ParseMathName("--math", texts.math);
  options.mode = ParseModeName("--mode", texts.mode);
  for (const std::string& change : texts.changes) {
    options.changes.push_back(ParseListChange("--set", change));
  }
  options.block_frames = texts.block;
  options.raw = texts.raw;
  options.module_path = texts.module_path;
  options.quiet = texts.quiet;
  return options;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "levelhawk: the Levelhawk2 envelope follower and noise gate on audio files, through the "
      "module's own binary interface.",
      "levelhawk"};
  app.set_version_flag("--version", std::string("levelhawk ") + LEVELHAWK_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done, 2 usage or bad option value, 3 input missing or unreadable, "
      "4 unsupported input, 5 output cannot be written, 6 module library cannot be loaded "
      "or misbehaves. Outputs are written whole or not at all, and never over an input. "
      "Run 'levelhawk COMMAND --help' for a command's options.");

  ProcessingTexts denoise_texts;
  std::string denoise_output;
  std::string denoise_format;
  CLI::App* denoise =
      app.add_subcommand("denoise",
                         "OUT = Preroll x Output with Mode trapezoid: IN with the gaps between its "
                         "bursts silenced, with ramps as long as the window");
  AddProcessingOptions(denoise, &denoise_texts, false, true);
  denoise
      ->add_option("OUT", denoise_output,
                   "the output audio file; its extension names the "
                   "container")
      ->required();
  denoise->add_option("--format", denoise_format,
                      "OUT's sample format: float|pcm16|pcm24 (default: IN's)");

  ProcessingTexts envelope_texts;
  std::string envelope_output;
  std::string envelope_preroll;
  std::string envelope_format;
  CLI::App* envelope = app.add_subcommand(
      "envelope", "OUT = Output for the chosen --mode: the envelope, a 0/1 gate or a trapezoid");
  AddProcessingOptions(envelope, &envelope_texts, true, true);
  envelope->add_option("OUT", envelope_output, "the output audio file")->required();
  envelope
      ->add_option("--preroll", envelope_preroll,
                   "also write Preroll, the input as delayed "
                   "with the envelope, to FILE")
      ->type_name("FILE");
  envelope->add_option("--format", envelope_format,
                       "the outputs' sample format: float|pcm16|pcm24 (default: IN's)");

  ProcessingTexts plot_texts;
  std::string plot_output;
  std::string plot_size = "1600x900";
  bool plot_linear = false;
  bool plot_denoised = false;
  CLI::App* plot = app.add_subcommand(
      "plot",
      "picture of the input, the level, the Output, the threshold and the gate over time, in "
      "dBFS or linear: per pixel column the band from minimum to maximum of each curve, and the "
      "gate shaded by the share of the column's samples with it open");
  AddProcessingOptions(plot, &plot_texts, true, true);
  plot->add_option("PICTURE", plot_output,
                   "the picture to write; its extension names its type: .png, .svg or .pdf")
      ->required();
  plot->add_option("--size", plot_size,
                   "the picture's size in pixels, from 320x200 up (default 1600x900)")
      ->type_name("WxH");
  plot->add_flag("--linear", plot_linear, "a linear value axis instead of dBFS");
  plot->add_flag("--denoised", plot_denoised,
                 "also draw the de-noised signal, Preroll x Output with Mode trapezoid");

  DemoCommand demo_command;
  CLI::App* demo = app.add_subcommand(
      "demo",
      "make a built-in test signal, run denoise, envelope and plot on it, write "
      "input.wav, denoised.wav, envelope.wav and plot.png into DIR and print a summary");
  demo->add_option("DIR", demo_command.directory, "where to write (default ./levelhawk-demo)");
  AddModuleOption(demo, &demo_command.module_path);
  demo->add_flag("--quiet", demo_command.quiet, "print nothing");

  InfoCommand info_command;
  CLI::App* info =
      app.add_subcommand("info",
                         "the module's name, unique id, help text and pin table, read through its "
                         "binary interface");
  AddModuleOption(info, &info_command.module_path);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::fprintf(stderr, "error: %s (see 'levelhawk --help')\n", OneLine(error.what()).c_str());
    return static_cast<int>(ExitStatus::kUsage);
  }

  if (denoise->parsed()) {
    DenoiseCommand command;
    command.processing = ToProcessingOptions(denoise_texts);
    command.output_path = denoise_output;
    if (!denoise_format.empty()) command.format = ParseSampleFormat("--format", denoise_format);
    RunDenoise(command);
  } else if (envelope->parsed()) {
    EnvelopeCommand command;
    command.processing = ToProcessingOptions(envelope_texts);
    command.output_path = envelope_output;
    command.preroll_path = envelope_preroll;
    if (!envelope_format.empty()) command.format = ParseSampleFormat("--format", envelope_format);
    RunEnvelope(command);
  } else if (plot->parsed()) {
    PlotCommand command;
    command.processing = ToProcessingOptions(plot_texts);
    command.png_path = plot_output;
    command.size = ParsePlotSize("--size", plot_size);
    command.linear = plot_linear;
    command.denoised = plot_denoised;
    RunPlot(command);
  } else if (demo->parsed()) {
    RunDemo(demo_command);
  } else if (info->parsed()) {
    RunInfo(info_command);
  }
  return static_cast<int>(ExitStatus::kSuccess);
}

}  // namespace levelhawk_tool
