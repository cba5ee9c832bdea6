/*
 * Declares the command-line options that commands processing audio have in common, and turns what
 * was typed into ProcessingOptions. The Add functions bind CLI11 options to fields of the caller's
 * texts, which therefore must stay in place until the parse is over. ToProcessingOptions reads the
 * same fields afterwards and passes times, levels and switches to their parsers, which throw a
 * usage error on a bad text. A default that a command puts into the texts before adding the
 * options shows up in the help and is parsed just like typed text.
 */
#include "cli/processing_options.h"

#include "base/console.h"
#include "base/tool_error.h"
#include "cli/command_app.h"
#include "cli/option_values.h"
#include "denoise/look_ahead.h"
#include "engine/list_change.h"
#include "engine/worker_pool.h"

namespace levelhawk_tool {

// Call this after the parse. The text alone cannot tell `--suffix ""` from no --suffix, so the
// option's count decides; a null pointer counts as not given.
FileTexts ProcessingTexts::Naming() const {
  FileTexts texts = naming;
  texts.suffix_given = suffix_option != nullptr && suffix_option->count() > 0;
  return texts;
}

// The values offered include containers, such as mp3 and w64, that the help does not list for
// standard output.
void AddTypeOption(CLI::App* command, std::string* type) {
  OfferValues(command
                  ->add_option("--type", *type,
                               "the output's container, in place of its extension; for '-' "
                               "(standard output) wav (default), flac, au, raw or ogg")
                  ->type_name("NAME"),
              {"wav", "flac", "aiff", "au", "ogg", "opus", "mp3", "w64", "rf64", "caf", "raw"});
}

// Bound as text rather than as a number, so that CLI11 lets "10dB" through as well as "10".
void AddMarginOption(CLI::App* command, std::string* margin) {
  command
      ->add_option("--margin", *margin,
                   "with --threshold auto, how far above the noise's own reach the threshold "
                   "lies, in dB (default 3dB)")
      ->type_name("DB");
}

void AddModuleOption(CLI::App* command, std::string* path) {
  command
      ->add_option("--module", *path,
                   "the module library to load (default: the Module.sep built beside the tool)")
      ->type_name("PATH");
}

// "a|b" gives "a" and "b"; a text without a bar comes back as its one name, and an empty text as
// one empty name.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> split;
  size_t start = 0;
  for (;;) {
    const size_t bar = names.find('|', start);
    split.push_back(names.substr(start, bar - start));
    if (bar == std::string::npos) return split;
    start = bar + 1;
  }
}

// The values come from the same constant that AddRawInputOptions puts in its help, so the two stay
// in step.
void AddEncodingOption(CLI::App* command, std::string* encoding, const std::string& help) {
  OfferValues(command->add_option("--encoding", *encoding, help)->type_name("NAME"),
              SplitNames(kRawEncodingNames));
}

// In CLI11's flag syntax the braces hold the value of a bare flag: --stats stores "text" and
// --stats=json stores "json". A flag does not take the next word, so in "--stats in.wav" the file
// name stays a positional.
void AddStatsFlag(CLI::App* command, std::string* stats, const std::string& help) {
  OfferValues(command->add_flag("--stats{text}", *stats, help)->option_text("[=text|json]"),
              {"text", "json"});
}

// "default 10ms", or the pin's own default where the command has none of its own.
namespace {

// Reads the text at the moment an option is added, so a default set later would be missing from
// the help.
std::string DefaultNote(const std::string& text) {
  return text.empty() ? "default: the pin's own, as levelhawk info shows it" : "default " + text;
}

}  // namespace

// `texts` must already hold the command's defaults and automatic_allowed, as the help is built
// from them here. Where with_mode or with_raw is false, the matching field keeps what the caller
// put there.
void AddProcessingOptions(CLI::App* command, ProcessingTexts* texts, bool with_mode, bool with_raw,
                          const char* out_name) {
  // Inputs and output share one positional because the meaning of the last word depends on
  // --output-dir or --suffix, which may come after it on the command line.
  command
      ->add_option("FILES", texts->naming.files,
                   std::string("IN ") + out_name +
                       ": the input audio file and the output; or IN... with --output-dir or "
                       "--suffix, for a batch. '-' is standard input (or output)")
      ->required();
  // The pointers to the threshold, width and hold options are kept so that ToProcessingOptions can
  // tell an option given an empty text from one not given.
  texts->threshold_option =
      command
          ->add_option("--threshold", texts->threshold,
                       "gate threshold (\"Denoise\"): a LEVEL such as 0.01, -40dB or -infdB; " +
                           std::string(texts->automatic_allowed
                                           ? "auto, a margin above the input's noise floor; "
                                           : "") +
                           "or @FILE of linear values (" + DefaultNote(texts->threshold) + ")")
          ->type_name(texts->automatic_allowed ? "LEVEL|auto|@FILE" : "LEVEL|@FILE");
  texts->width_option =
      command
          ->add_option(
              "--width-ms", texts->width,
              "analysis window and ramp length (\"Width ms\"): a TIME such as 10 (ms), "
              "10ms or 0.01s, or @FILE of ms; a width from a file makes the output the raw stream "
              "(" +
                  DefaultNote(texts->width) + ")")
          ->type_name("TIME|@FILE");
  texts->hold_option =
      command
          ->add_option("--hold-ms", texts->hold,
                       "hold time (\"Nopump ms\") before the gate starts to close: a TIME such as "
                       "100ms or 1s, or @FILE of ms (" +
                           DefaultNote(texts->hold) + ")")
          ->type_name("TIME|@FILE");
  // The values offered are Levelhawk2's, while the name itself is passed on as text, to be looked
  // up in the list of the module that gets loaded.
  OfferValues(command
                  ->add_option("--math", texts->math,
                               std::string("level measure: an item of the module's Math list, "
                                           "as levelhawk info shows them; Levelhawk2's are ") +
                                   kLevelhawkMathNames + " (" + DefaultNote(texts->math) + ")")
                  ->type_name("NAME"),
              SplitNames(kLevelhawkMathNames));
  // Without this option CLI11 reports --mode as unexpected; MisuseMessage has a hint for that case
  // in denoise.
  if (with_mode) {
    OfferValues(command
                    ->add_option("--mode", texts->mode,
                                 std::string("Output shape: an item of the module's Mode list, "
                                             "as levelhawk info shows them; Levelhawk2's are ") +
                                     kLevelhawkModeNames + " (" + DefaultNote(texts->mode) + ")")
                    ->type_name("NAME"),
                SplitNames(kLevelhawkModeNames));
  }
  // An option bound to a vector would by default go on taking the words after it, the file names
  // included. These settings make every --set take one text and collect the repeats in order, so
  // "--set 0:math=A --set 0:mode=B in.wav out.wav" still leaves two files.
  command
      ->add_option("--set", texts->changes,
                   "change math or mode at TIME, as a timed event at that exact sample: "
                   "TIME:math=NAME or TIME:mode=NAME; a bare TIME is a count of samples, 1.5s, "
                   "10ms or 1:30 a time (x rate, truncated), counted from IN's first sample (past "
                   "the end: no effect); "
                   "repeatable, equal TIMEs apply in command-line order")
      ->type_name("TIME:KEY=NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  if (with_raw) {
    command->add_flag("--raw", texts->raw,
                      "write the module's stream as it comes out, delayed by W - 1 samples (W: "
                      "the window in samples); by default the output lines up with IN sample for "
                      "sample and has its length");
  }
  // CLI11 refuses a count out of range during the parse, which is why ToProcessingOptions copies
  // `block` without a check.
  command
      ->add_option("--block", texts->block,
                   "samples per process call (default 1024, at most 1048576)")
      ->type_name("N")
      ->check(CLI::Range(1, kLargestBlock));
  AddModuleOption(command, &texts->module_path);
  command->add_flag("-q,--quiet", texts->quiet, "no progress bar, no summary");
  command
      ->add_option("-o,--output-dir", texts->naming.output_dir,
                   "a batch: write each result into DIR, under its input's name")
      ->type_name("DIR");
  // Kept for Naming(), which needs the option's count.
  texts->suffix_option =
      command
          ->add_option(
              "--suffix", texts->naming.suffix,
              "a batch: write each result beside its input (or into --output-dir), its name "
              "with S before the extension")
          ->type_name("S");
  // 0 cannot be typed, which leaves it free to mean one thread per core in Threads().
  command
      ->add_option("-j,--jobs", texts->jobs,
                   "worker threads in all, across files and channels (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  AddRawInputOptions(command, &texts->raw_input);
  command->footer(kSettingFilesNote);
}

// The ranges start at 1, so that ParseRawInput can take a rate or channel count of 0 as not given.
void AddRawInputOptions(CLI::App* command, RawInputTexts* texts) {
  command
      ->add_option("--rate", texts->rate,
                   "raw input (with --channels and --encoding): its rate in Hz")
      ->type_name("HZ")
      ->check(CLI::Range(1, 1 << 30));
  command->add_option("--channels", texts->channels, "raw input: its channel count")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  AddEncodingOption(command, &texts->encoding,
                    std::string("raw input: ") + kRawEncodingNames + ", little-endian");
}

// ToProcessingOptions applies these four when their text is not empty, so a command that leaves
// them out keeps the values ProcessingOptions starts with.
void AddDenoiserOptions(CLI::App* command, ProcessingTexts* texts) {
  OfferValues(
      command
          ->add_option(
              "--link", texts->link,
              "on: one gate for all channels, opened by the loudest (max |x|), the same on "
              "every channel; off: each channel gated on its own level, with --threshold auto "
              "its own threshold (" +
                  DefaultNote(texts->link) + ")")
          ->type_name("on|off"),
      {"on", "off"});
  // With 300ms at 48000 Hz the gain falls by at most 1 / (0.3 x 48000) = 1/14400 a sample, so a
  // fully open gate takes 14400 samples to shut.
  command
      ->add_option("--release", texts->release,
                   "how long a closing gate takes to fall from open to shut, a TIME such as "
                   "300ms, 0.3s or 300 (ms): gain = "
                   "max(Output, the last gain - 1/(TIME x rate)), applied to Output before it "
                   "meets Preroll; 0, or no longer than the width, keeps the width's ramp (" +
                       DefaultNote(texts->release) + ")")
      ->type_name("TIME");
  OfferValues(
      command
          ->add_option("--keep-start", texts->keep_start,
                       "on: a file that starts with sound keeps its first milliseconds (the module "
                       "first hears its opening mirrored, and that output is dropped); off: the "
                       "window fills from the first sample, fading the opening in (" +
                           DefaultNote(texts->keep_start) + ")")
          ->type_name("on|off"),
      {"on", "off"});
  // The upper limit is not checked by CLI11; ToProcessingOptions compares the parsed time with
  // kLongestLookaheadMs.
  command
      ->add_option("--lookahead", texts->lookahead,
                   "how far the gate looks ahead, a TIME such as 10ms: the audio is delayed this "
                   "much more, and the gate opens this much before the sound that opens it, so "
                   "that a soft start keeps its first milliseconds; where it closes stays; 0: "
                   "none (" +
                       DefaultNote(texts->lookahead) + ")")
      ->type_name("TIME");
}

// `what` is the subject of both help sentences and has to read well before "starts" and "ends".
// The two moments are parsed separately and not compared here: one may be a count of samples and
// the other a time, which takes the sample rate to compare.
void AddRangeOptions(CLI::App* command, ProcessingTexts* texts, const char* what) {
  command
      ->add_option("--from", texts->from,
                   std::string(what) +
                       " starts at this moment of IN, a TIME as --set takes it: 1:30, 1:30.5 or "
                       "0:01:30 (m:ss, h:mm:ss), 90s, 10ms, or a bare count of samples (default: "
                       "IN's start)")
      ->type_name("TIME");
  command
      ->add_option("--to", texts->to,
                   std::string(what) +
                       " ends before this moment of IN, a TIME as for --from, at most IN's length "
                       "(default: IN's end)")
      ->type_name("TIME");
}

namespace {

// The match is exact, so "ON" or "1" is refused.
bool ParseSwitch(const std::string& option, const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not on or off");
}

}  // namespace

// All three or none: with none given the result is a default RawInputFormat, and with one or two
// it throws, because samples without a header cannot be interpreted unless rate, channels and
// encoding are all known.
RawInputFormat ParseRawInput(const RawInputTexts& texts) {
  RawInputFormat raw;
  if (texts.rate == 0 && texts.channels == 0 && texts.encoding.empty()) return raw;
  if (texts.rate == 0 || texts.channels == 0 || texts.encoding.empty()) {
    throw ToolError(ExitStatus::kUsage, "raw input needs all of --rate, --channels and --encoding");
  }
  raw.rate = texts.rate;
  raw.channels = texts.channels;
  raw.subtype = ParseRawEncoding("--encoding", texts.encoding);
  return raw;
}

// Call this after the parse. `input` is passed apart from the texts, so the same texts can serve
// several inputs of a batch. The first bad text throws, and the options after it are not looked
// at.
ProcessingOptions ToProcessingOptions(const ProcessingTexts& texts, const std::string& input) {
  ProcessingOptions options;
  options.input_path = input;
  options.raw_input = ParseRawInput(texts.raw_input);
  // A non-empty text covers both typed values and the command's defaults. The count adds the case
  // of `--threshold ""`, which then reaches its parser and is refused instead of passing for an
  // absent option. The pointer is null where the option was not added.
  const auto chosen = [](const CLI::Option* option, const std::string& text) {
    return !text.empty() || (option != nullptr && option->count() > 0);
  };
  if (chosen(texts.threshold_option, texts.threshold)) {
    options.threshold = ParseThresholdSetting("--threshold", texts.threshold);
  }
  // ParseThresholdSetting accepts auto whatever the command, so this has to follow it. A default
  // of auto is caught too.
  if (options.threshold.automatic && !texts.automatic_allowed) {
    throw ToolError(ExitStatus::kUsage,
                    "--threshold: auto is for denoise; 'levelhawk analyze IN' prints the level it "
                    "would choose");
  }
  if (chosen(texts.width_option, texts.width)) {
    options.width = ParseMillisecondsSetting("--width-ms", texts.width);
  }
  if (chosen(texts.hold_option, texts.hold)) {
    options.hold = ParseMillisecondsSetting("--hold-ms", texts.hold);
  }
  // The names are looked up in the module's lists once it is loaded.
  options.math_name = texts.math;
  options.mode_name = texts.mode;
  // Command-line order is kept, since changes at equal TIMEs apply in that order.
  for (const std::string& change : texts.changes) {
    options.changes.push_back(ParseListChange("--set", change));
  }
  options.block_frames = texts.block;
  options.raw = texts.raw;
  options.module_path = texts.module_path;
  options.quiet = texts.quiet;
  // From here on an empty text means not given, and leaves the value ProcessingOptions starts
  // with.
  if (!texts.link.empty()) options.linked = ParseSwitch("--link", texts.link);
  if (!texts.keep_start.empty()) options.keep_start = ParseSwitch("--keep-start", texts.keep_start);
  if (!texts.from.empty()) options.from = ParseTimePosition("--from", texts.from);
  if (!texts.to.empty()) options.to = ParseTimePosition("--to", texts.to);
  if (!texts.release.empty()) {
    // Shares the parser of the widths, so "300", "300ms" and "0.3s" all give 300. That parser also
    // accepts @FILE, which a release cannot use, hence the test of from_file before the number is
    // read.
    const SettingSource release = ParseMillisecondsSetting("--release", texts.release);
    if (release.from_file || release.number < 0.0) {
      throw ToolError(ExitStatus::kUsage,
                      "--release: '" + texts.release + "' is not a TIME of 0 or more");
    }
    options.release_ms = release.number;
    // A bare number is milliseconds, and under 1 it is likely meant as
    // seconds ("--release 0.3").
    if (release.number > 0.0 && release.number < 1.0 &&
        texts.release.find_first_not_of("+.0123456789eE-") == std::string::npos) {
      // "0.5ms" and "0.0005s" hold a letter outside the set searched and bring no note. A bare
      // "0.5" does, and is still used as 0.5 ms.
      NoteOnce("--release " + texts.release + " is read as " + texts.release +
               " ms; for seconds write " + texts.release + "s");
    }
  }
  if (!texts.lookahead.empty()) {
    const SettingSource lookahead = ParseMillisecondsSetting("--lookahead", texts.lookahead);
    if (lookahead.from_file || !(lookahead.number >= 0.0) ||
        lookahead.number > levelhawk_denoise::kLongestLookaheadMs) {
      // The message spells out the limit as 1s, so it has to be changed together with
      // kLongestLookaheadMs.
      throw ToolError(ExitStatus::kUsage,
                      "--lookahead: '" + texts.lookahead + "' is not a TIME from 0 to 1s");
    }
    options.lookahead_ms = lookahead.number;
  }
  return options;
}

// A count from -j, or one preset by the command, wins over the number of cores.
int Threads(const ProcessingTexts& texts) {
  return texts.jobs > 0 ? texts.jobs : CoreCount();
}

}  // namespace levelhawk_tool
