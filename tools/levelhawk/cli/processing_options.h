// The options that denoise, envelope and plot share: added to a command,
// parsed by CLI11 into texts, then turned into ProcessingOptions.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/raw_input.h"
#include "cli/file_plan.h"
#include "engine/processing.h"

namespace levelhawk_tool {

inline constexpr const char* kSettingFilesNote =
    "Levels: 0.01 (linear), -40dB or -40dBFS, -infdB (below every level: the gate always open); "
    "a bare negative threshold is refused. Times: 90s or 1.5s (s is seconds, as in ffmpeg, not "
    "samples as in sox), 10ms, 1:30 or 1:30.5 (m:ss), 0:01:30 (h:mm:ss); a bare number is "
    "milliseconds for --width-ms, --hold-ms and --release, and a count of samples for --from, "
    "--to and --set. "
    "A FILE in place of a value for --threshold, --width-ms or --hold-ms is written @FILE, or as "
    "a path that exists and does not look like a number (10ms is always a time, auto always the "
    "keyword; @auto is the file). It is an audio file of per-sample values in the option's unit "
    "(linear, ms), read as float: mono or with IN's channel count, at IN's sample rate; past its "
    "end its last value holds. With a width from a file the output is the raw stream, as with "
    "--raw. Beware: a width that changes on every sample rebuilds and empties the window on "
    "every sample.";

// --rate, --channels and --encoding as given: a headerless input's format.
struct RawInputTexts {
  int rate = 0;
  int channels = 0;
  std::string encoding;
};

// The option texts of a processing command, before they become values.
struct ProcessingTexts {
  FileTexts naming;  // files, -o and --suffix
  // Empty and not given: the pin's default.
  std::string threshold;
  std::string width;
  std::string hold;
  std::string math;
  std::string mode;
  CLI::Option* threshold_option = nullptr;
  CLI::Option* width_option = nullptr;
  CLI::Option* hold_option = nullptr;
  std::vector<std::string> changes;
  int32_t block = 1024;
  bool raw = false;
  std::string module_path;
  bool quiet = false;
  bool automatic_allowed = false;  // --threshold auto
  // The de-noiser's own, where the command has them: on|off, a TIME, on|off,
  // a TIME.
  std::string link;
  std::string release;
  std::string keep_start;
  std::string lookahead;
  // --from and --to, where the command has them; empty: the input's start
  // and end.
  std::string from;
  std::string to;
  RawInputTexts raw_input;
  // Batches.
  CLI::Option* suffix_option = nullptr;  // given, even if empty: see Naming()
  int jobs = 0;                          // 0: one per core

  // The file names, with --suffix given or not.
  FileTexts Naming() const;
};

// Levelhawk2's list items, for the help and the completions; the run looks
// names up in the loaded module's own lists.
inline constexpr const char* kLevelhawkMathNames = "peak|avgabs|rms";
inline constexpr const char* kLevelhawkModeNames = "continuous|rectangle|trapezoid";
inline constexpr const char* kRawEncodingNames = "float|double|pcm8|u8|pcm16|pcm24|pcm32|ulaw|alaw";

// "a|b|c" as its names.
std::vector<std::string> SplitNames(const std::string& names);

// --encoding, a raw input's, with `help`.
void AddEncodingOption(CLI::App* command, std::string* encoding, const std::string& help);
// --stats, --stats=text or --stats=json, with `help`.
void AddStatsFlag(CLI::App* command, std::string* stats, const std::string& help);

// --type, the container of a stream or in place of an extension.
void AddTypeOption(CLI::App* command, std::string* type);

// --margin of the automatic threshold, in dB.
void AddMarginOption(CLI::App* command, std::string* margin);
// --module, the library to load.
void AddModuleOption(CLI::App* command, std::string* path);
// The processing options, the files (named `out_name` in the help) and a
// batch's options, written into `texts`; --mode and --raw only when asked.
void AddProcessingOptions(CLI::App* command, ProcessingTexts* texts, bool with_mode, bool with_raw,
                          const char* out_name);

// --link, --release and --keep-start, with their texts' defaults shown
// (an empty text: not offered as a default).
void AddDenoiserOptions(CLI::App* command, ProcessingTexts* texts);

// --from and --to, the stretch of the input the command's output covers.
void AddRangeOptions(CLI::App* command, ProcessingTexts* texts, const char* what);

// --rate, --channels and --encoding, for an input without a header.
void AddRawInputOptions(CLI::App* command, RawInputTexts* texts);
// None of them (a header), or all. Throws ToolError(kUsage).
RawInputFormat ParseRawInput(const RawInputTexts& texts);

// The options of `texts` for `input`, the option texts parsed. Throws
// ToolError(kUsage).
ProcessingOptions ToProcessingOptions(const ProcessingTexts& texts, const std::string& input);

// Worker threads in all: -j, or one per core.
int Threads(const ProcessingTexts& texts);

}  // namespace levelhawk_tool
