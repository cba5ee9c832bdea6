// The tool's commands, each given its parsed options. They report failure
// by throwing ToolError. The processing commands run on one input given the
// run's shared means (RunContext); RunBatch runs them over many.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "option_values.h"
#include "output_formats.h"
#include "processing.h"
#include "run_summary.h"

namespace levelhawk_tool {

// What the inputs of one command line share: the module library, the worker
// threads and the progress line.
struct RunContext {
  const levelhawk_host::ModuleLibrary* library = nullptr;
  WorkerPool* pool = nullptr;
  Progress* progress = nullptr;
  const ModulePins* pins = nullptr;  // read from `library`
};

// How an output is written: --format and, for streams, --type.
struct OutputChoice {
  SampleFormatChoice format = SampleFormatChoice::kKeepInput;
  std::string type;  // empty: from the extension, or WAV for a stream
};

// OUT = Preroll x (r + (1 - r) x Output), with Mode trapezoid and the floor
// ratio r (0: none).
struct DenoiseCommand {
  ProcessingOptions processing;
  std::string output_path;
  OutputChoice output;
  double margin_db = 10.0;  // above the noise floor, for an automatic threshold
  float floor_ratio = 0.0f;
  StatsChoice stats = StatsChoice::kWhenTerminal;
};
void RunDenoise(const DenoiseCommand& command, const RunContext& context, int progress_part);

// OUT = Output for the chosen Mode; Preroll optionally into its own file.
struct EnvelopeCommand {
  ProcessingOptions processing;
  std::string output_path;
  std::string preroll_path;  // empty: not written
  OutputChoice output;
  StatsChoice stats = StatsChoice::kWhenTerminal;
};
void RunEnvelope(const EnvelopeCommand& command, const RunContext& context, int progress_part);

struct PlotCommand {
  ProcessingOptions processing;
  std::string png_path;
  PlotSize size;
  bool linear = false;
  bool denoised = false;  // also draw Preroll x trapezoid Output
};
struct PlotSummary {
  double gate_open_fraction = 0.0;  // of all samples of all channels
};
PlotSummary RunPlot(const PlotCommand& command, const RunContext& context, int progress_part);

// One input's work in a batch: what it reads and writes, for the checks
// made before anything runs, and the run itself.
struct BatchJob {
  std::string input;                 // names the job in messages
  std::vector<std::string> inputs;   // IN and its setting files
  std::vector<std::string> outputs;  // every file it writes
  std::function<void(const RunContext&, int progress_part)> run;
  std::function<void()> check;  // refuses what is wrong before any job runs; may be empty
};

// Refuses outputs that collide with each other or with an input (before any
// job runs), loads the module library and reads its pins, refuses through
// `check_with_module` (may be empty) what the module's pins show wrong, then
// runs every job on up to
// `threads` threads in all, files and channels together. A failed job does
// not stop the others: each failure prints one "error: ..." line naming its
// input. Returns the highest exit status among the failed jobs, 0 when none
// failed.
int RunBatch(const std::vector<BatchJob>& jobs, const std::string& module_path, int threads,
             bool quiet, const std::function<void(const ModulePins&)>& check_with_module);

struct DemoCommand {
  std::string directory = "levelhawk-demo";
  std::string module_path;
  bool quiet = false;
};
void RunDemo(const DemoCommand& command);

// The noise floor and the threshold --threshold auto would choose, per
// input, as text or one JSON object per line. Returns the worst exit status
// among the inputs (0 when all were read).
struct AnalyzeCommand {
  std::vector<std::string> inputs;
  RawInputFormat raw_input;
  int32_t math = 0;
  double margin_db = 10.0;
  bool json = false;
};
int RunAnalyze(const AnalyzeCommand& command);

struct InfoCommand {
  std::string module_path;
};
void RunInfo(const InfoCommand& command);

}  // namespace levelhawk_tool
