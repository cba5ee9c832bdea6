/*
 * Turns parsed options into what a run needs before any audio flows: an open input, a checked
 * range and settings in the module's terms. PrepareRun leads, and its order matters: defaults and
 * list names are settled from the pins first, then the input is opened, because its rate, length
 * and channel count decide how the range, the setting files and the timed changes are read. A bad
 * range or an unknown list name ends in a usage error, while a count that looks like mistaken
 * seconds draws a note and is used as written. DescribeSettings expects the options this
 * resolution leaves behind.
 */
#include "engine/processing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/console.h"
#include "base/tool_error.h"
#include "denoise/gain_release.h"
#include "denoise/look_ahead.h"
#include "pin_units.h"

namespace levelhawk_tool {
namespace {

// %g keeps six significant digits and drops trailing zeros: 10.0 gives "10", 0.01 stays "0.01".
std::string FormatNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A file wins over auto, and auto over the number. A source still marked pin_default would print
// its initial number, so resolve the options first.
std::string DescribeSource(const SettingSource& source, const char* unit) {
  if (source.from_file) return "from '" + source.path + "'";
  if (source.automatic) return "auto";
  return FormatNumber(source.number) + unit;
}

std::string DescribeLength(uint64_t frames, int rate) {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f s (%llu samples)",
                static_cast<double>(frames) / static_cast<double>(rate),
                static_cast<unsigned long long>(frames));
  return text;
}

// [from, to) in samples, refused when empty or past the end of `frames`.
OutputRange ResolveRange(const ProcessingOptions& options, int rate, int64_t frames) {
  OutputRange range;
  if (!options.from && !options.to) return range;
  // An unknown length, a negative count, becomes 0 here and would make any start fail, which is
  // why PrepareRun makes the input seekable when a range is given. The note below takes the raw
  // count, where negative still means unknown.
  const uint64_t length = static_cast<uint64_t>(std::max<int64_t>(frames, 0));
  range.whole = false;
  const auto note = [rate, frames](const char* option, const TimePosition& time) {
    const std::string read = BareSamplesNote(time, rate, frames);
    if (!read.empty())
      NoteOnce(std::string(option) + " " + std::to_string(time.samples) + " is " + read);
  };
  if (options.from) note("--from", *options.from);
  if (options.to) note("--to", *options.to);
  range.begin = options.from ? ResolveSample(*options.from, rate) : 0;
  range.end = options.to ? ResolveSample(*options.to, rate) : length;
  const std::string hint = "IN is " + DescribeLength(length, rate) + " long";
  // The end is exclusive: of 1000 samples, --from 1000 is refused but --to 1000 is accepted.
  if (range.begin >= length) {
    throw ToolError(ExitStatus::kUsage, "--from: sample " + std::to_string(range.begin) +
                                            " is at or past the end of IN: " + hint);
  }
  if (range.end > length) {
    throw ToolError(ExitStatus::kUsage, "--to: sample " + std::to_string(range.end) +
                                            " is past the end of IN: " + hint +
                                            "; leave --to out to end with IN");
  }
  if (range.begin >= range.end) {
    throw ToolError(ExitStatus::kUsage, "--from (sample " + std::to_string(range.begin) +
                                            ") must come before --to (sample " +
                                            std::to_string(range.end) +
                                            "): the range would be empty");
  }
  return range;
}

}  // namespace

std::vector<std::string> ProcessingOptions::InputPaths() const {
  std::vector<std::string> paths{input_path};
  for (const SettingSource* source : {&threshold, &width, &hold}) {
    if (source->from_file) paths.push_back(source->path);
  }
  return paths;
}

ProcessingOptions ResolveWithModule(const ProcessingOptions& given, const ModulePins& pins) {
  ProcessingOptions options = given;
  const auto fill = [](SettingSource* source, double pin_default) {
    // Replacing the whole source also clears its pin_default flag, so resolving the same options
    // again leaves the filled number alone.
    if (!source->pin_default) return;
    *source = SettingSource{};
    source->number = pin_default;
  };
  fill(&options.threshold, pins.default_threshold);
  fill(&options.width, pins.default_width_ms);
  fill(&options.hold, pins.default_hold_ms);
  const auto value = [](const ModuleList& list, const char* option, std::string* name) {
    // An unset name takes the list's default, and the default's name is written back so that
    // DescribeSettings has a text to show.
    if (name->empty()) {
      *name = list.NameOf(list.default_value);
      return list.default_value;
    }
    return list.ValueOf(option, *name);
  };
  options.math = value(pins.math, "--math", &options.math_name);
  options.mode = value(pins.mode, "--mode", &options.mode_name);
  for (ListChangeRequest& change : options.changes) {
    // Any key other than "math" is looked up in the Mode list, so the key must have been checked
    // when it was parsed.
    const ModuleList& list = change.key == "math" ? pins.math : pins.mode;
    change.pin = list.pin;
    change.value = list.ValueOf("--set", change.name);
  }
  return options;
}

void RefuseEmptyInput(const AudioReader& input) {
  struct stat status;
  // Unknown lengths are negative and pass the first test. A path that stat cannot read is let
  // through too, so the refusal needs proof of a regular file.
  if (input.Frames() != 0 || input.Path() == "-" || stat(input.Path().c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return;
  }
  throw ToolError(ExitStatus::kUsage,
                  "'" + input.Path() +
                      "' holds no samples, so there is nothing to process: is it the right file, "
                      "or was it cut short before its first sample?");
}

// The library, pool and progress pointers stay null here; the caller sets them, and RunStream
// needs at least the library.
PreparedRun PrepareRun(const ProcessingOptions& given, const ModulePins& pins, bool whole_input) {
  PreparedRun run;
  run.options = ResolveWithModule(given, pins);
  const ProcessingOptions& options = run.options;
  run.input = std::make_unique<AudioReader>(options.input_path, "input", options.raw_input);
  // Must come before the calls below that ask for Frames(), since a range can be checked only
  // against a known length.
  if (whole_input || options.from || options.to) run.input->MakeSeekable();
  RefuseEmptyInput(*run.input);
  const int rate = run.input->SampleRate();
  run.range = ResolveRange(options, rate, run.input->Frames());
  const int channels = run.input->Channels();
  using Unit = ControlSignal::Unit;
  run.settings.threshold =
      ControlSignal::FromSource("--threshold", options.threshold, Unit::kLinear, rate, channels);
  run.settings.width =
      ControlSignal::FromSource("--width-ms", options.width, Unit::kMilliseconds, rate, channels);
  run.settings.hold =
      ControlSignal::FromSource("--hold-ms", options.hold, Unit::kMilliseconds, rate, channels);
  run.settings.math = options.math;
  run.settings.mode = options.mode;
  for (const ListChangeRequest& change : options.changes) {
    const std::string read = BareSamplesNote(change.at, rate, run.input->Frames());
    if (!read.empty()) NoteOnce("--set " + change.text + " is at " + read);
    run.settings.changes.push_back(
        ListChange{ResolveChangeSample(change, rate), change.pin, change.value});
  }
  // Stable, so that of two changes at one sample the later on the command line is still queued
  // last: samples 4800, 0, 4800 become 0, then the first 4800, then the second.
  std::stable_sort(run.settings.changes.begin(), run.settings.changes.end(),
                   [](const ListChange& a, const ListChange& b) { return a.sample < b.sample; });
  run.settings.block_frames = options.block_frames;
  run.settings.raw = options.raw;
  // With one channel there is nothing to link, so the flag is dropped and the threshold check
  // below does not apply.
  run.settings.linked = options.linked && channels > 1;
  if (run.settings.linked && run.settings.threshold.SourceChannels() > 1) {
    throw ToolError(ExitStatus::kUsage,
                    "--threshold: '" + options.threshold.path +
                        "' has a threshold per channel, "
                        "and the channels share one gate; give --link off to gate each on its own, "
                        "or a mono file");
  }
  // A width read from a file has no single window length, so 0 is passed on to the release step.
  // The width signal must be loaded before this.
  const int32_t window =
      run.settings.width.IsConstant()
          ? levelhawk::WindowSamples(static_cast<float>(rate), run.settings.width.ConstantValue())
          : 0;
  run.settings.release_step = levelhawk_denoise::ReleaseStep(options.release_ms, rate, window);
  run.settings.keep_start = options.keep_start;
  run.settings.lookahead = levelhawk_denoise::LookaheadSamples(options.lookahead_ms, rate);
  return run;
}

std::string DescribeSettings(const ProcessingOptions& options) {
  std::string text =
      "math " + options.math_name + ", width " + DescribeSource(options.width, " ms") + ", hold " +
      DescribeSource(options.hold, " ms") + ", threshold " + DescribeSource(options.threshold, "");
  // The logarithm needs a positive number, so a threshold of 0 or below is shown without decibels.
  // Scaling by 200, rounding and dividing by 10 keeps one decimal: 0.003 gives -504.6, then -505,
  // then -50.5 dB.
  if (!options.threshold.from_file && !options.threshold.automatic &&
      options.threshold.number > 0.0) {
    text += " (" + FormatNumber(std::round(200.0 * std::log10(options.threshold.number)) / 10.0) +
            " dB)";
  }
  return text;
}

}  // namespace levelhawk_tool
