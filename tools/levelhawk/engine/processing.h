// What the processing commands share: their settings as parsed from the
// command line, and the step that opens the input and the setting files and
// turns them into the module's settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "engine/control_signal.h"
#include "engine/list_change.h"
#include "engine/module_pins.h"
#include "engine/settings.h"
#include "module_library.h"

namespace levelhawk_tool {

class Progress;
class WorkerPool;

struct ProcessingOptions {
  std::string input_path;  // "-": standard input
  RawInputFormat raw_input;
  SettingSource threshold{false, 0.0, "", false, true};  // linear
  SettingSource width{false, 0.0, "", false, true};      // ms
  SettingSource hold{false, 0.0, "", false, true};       // ms
  std::string math_name;                                 // empty: the pin's default
  std::string mode_name;                                 // empty: the pin's default
  int32_t math = 0;                                      // the list values, once resolved
  int32_t mode = 0;
  std::vector<ListChangeRequest> changes;  // in command-line order
  int32_t block_frames = 1024;
  bool raw = false;
  std::string module_path;  // empty: the default library
  bool quiet = false;
  // The de-noiser's own: one gate for all channels on max(|x|), the gain's
  // release (0: the window's ramp), the opening kept by a mirror, and the
  // gate's look-ahead (0: none).
  bool linked = false;
  double release_ms = 0.0;
  bool keep_start = false;
  double lookahead_ms = 0.0;
  // The stretch of the input the output covers, [from, to); unset: the
  // input's start, its end.
  std::optional<TimePosition> from;
  std::optional<TimePosition> to;

  // IN and every setting file: what no output may overwrite.
  std::vector<std::string> InputPaths() const;
};

// The settings the module runs with, for one input.
struct ModuleSettings {
  ControlSignal threshold;  // "Denoise", raw
  ControlSignal width;      // "Width ms" pin values
  ControlSignal hold;       // "Nopump ms" pin values
  int32_t math = 0;
  int32_t mode = 0;
  std::vector<ListChange> changes;  // in time order; equal samples in command-line order
  int32_t block_frames = 1024;
  bool raw = false;  // keep the module's delay; always so for a width from a file
  bool linked = false;
  float release_step = 0.0f;  // the gain's fall per sample; 0: none
  bool keep_start = false;
  int32_t lookahead = 0;  // samples; every stream comes this much later
};

// The output samples a command keeps, [begin, end) of the whole run's.
// The module still runs from the input's first sample, so that every kept
// sample is the one a run over the whole input gives.
struct OutputRange {
  bool whole = true;  // no --from or --to: everything
  uint64_t begin = 0;
  uint64_t end = 0;  // with `whole`, unused
  uint64_t Frames() const { return end - begin; }
};

// What a command needs to run on one input: the opened input, the module's
// settings, the library, and the run's shared means (threads, progress).
struct PreparedRun {
  ProcessingOptions options;  // resolved against the module
  std::unique_ptr<AudioReader> input;
  ModuleSettings settings;
  OutputRange range;
  const levelhawk_host::ModuleLibrary* library = nullptr;
  WorkerPool* pool = nullptr;
  Progress* progress = nullptr;
  int progress_part = -1;
};

// `options` with what only the module knows filled in: the pins' defaults
// for the settings left unset, the list values of the names (and the names
// of the lists' defaults). Throws ToolError(kUsage), listing the module's
// names, for a name its list lacks.
ProcessingOptions ResolveWithModule(const ProcessingOptions& options, const ModulePins& pins);

// Refuses, with ToolError(kUsage), an input file whose header (or length)
// says it holds no samples at all. A stream (standard input, a pipe) may be
// empty: a pipeline's empty stream gives an empty output.
void RefuseEmptyInput(const AudioReader& input);

// Resolves `options` against `pins`, opens IN and the setting files and
// resolves the changes' times and the range. With `whole_input`, or with a
// range, a stream is spooled so that its length is known. Throws ToolError:
// kUsage for a range that is empty or reaches past the input's end.
PreparedRun PrepareRun(const ProcessingOptions& options, const ModulePins& pins, bool whole_input);

// "math peak, width 10 ms, hold 1000 ms, threshold 0.01 (-40.0 dB)", of
// resolved options.
std::string DescribeSettings(const ProcessingOptions& options);

}  // namespace levelhawk_tool
