// What the processing commands share: their settings as parsed from the
// command line, and the step that turns them into a loaded module, an input
// and the module's settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio_file.h"
#include "module_library.h"
#include "module_runner.h"
#include "option_values.h"
#include "pin_values.h"

namespace levelhawk_tool {

using levelhawk_host::kDefaultThreshold;
using levelhawk_host::kDefaultWidthMs;
using levelhawk_host::kDefaultHoldMs;

struct ProcessingOptions {
  std::string input_path;
  SettingSource threshold{false, kDefaultThreshold, ""};  // linear
  SettingSource width{false, kDefaultWidthMs, ""};        // ms
  SettingSource hold{false, kDefaultHoldMs, ""};          // ms
  int32_t math = 0;
  int32_t mode = 0;
  std::vector<ListChangeRequest> changes;  // in command-line order
  int32_t block_frames = 1024;
  bool raw = false;
  std::string module_path;  // empty: the default library
  bool quiet = false;

  // IN and every setting file: what no output may overwrite.
  std::vector<std::string> InputPaths() const;
};

struct PreparedRun {
  AudioData input;
  ModuleSettings settings;
  std::unique_ptr<levelhawk_host::ModuleLibrary> library;
};

// Reads IN and the setting files, resolves the changes' times and loads the
// module library. Throws ToolError.
PreparedRun PrepareRun(const ProcessingOptions& options);

// "math peak, width 10 ms, hold 1000 ms, threshold 0.01 (-40.0 dB)".
std::string DescribeSettings(const ProcessingOptions& options);

}  // namespace levelhawk_tool
