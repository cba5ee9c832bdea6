// The tool's commands, each given its parsed options. They report failure
// by throwing ToolError. The processing commands run on one input given the
// run's shared means (RunContext); cli/batch.h runs them over many.
#pragma once

#include <string>
#include <vector>

#include "analysis/run_summary.h"
#include "audio/audio_reader.h"
#include "audio/output_formats.h"
#include "engine/processing.h"
#include "engine/settings.h"
#include "live/live_settings.h"
#include "plot/plot_columns.h"
#include "plot/plot_size.h"

namespace levelhawk_tool {

// What the inputs of one command line share: the module library, the worker
// threads and the progress line.
struct RunContext {
  const levelhawk_host::ModuleLibrary* library = nullptr;
  WorkerPool* pool = nullptr;
  Progress* progress = nullptr;
  const ModulePins* pins = nullptr;  // read from `library`
  JobReport* report = nullptr;       // this input's summary, printed in input order
};

// How an output is written: --format and, for streams, --type.
struct OutputChoice {
  SampleFormatChoice format = SampleFormatChoice::kKeepInput;
  std::string type;     // empty: from the extension, or WAV for a stream
  bool dither = false;  // TPDF dither for PCM outputs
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
  bool denoised = false;    // also draw Preroll x trapezoid Output
  double margin_db = 10.0;  // above the noise floor, for an automatic threshold
};
struct PlotSummary {
  double gate_open_fraction = 0.0;  // of all samples of all channels
};
PlotSummary RunPlot(const PlotCommand& command, const RunContext& context, int progress_part);
// What RunPlot draws: the module run over `run` (prepared whole, with its
// library set) in every variant the plot shows, each channel reduced to the
// picture's columns; and the gate's open share.
struct PlotReduction {
  PlotColumns columns;
  double gate_open_fraction = 0.0;
};
PlotReduction ReducePlot(const PlotCommand& command, const ModulePins& pins, PreparedRun& run);

struct DemoCommand {
  std::string directory = "levelhawk-demo";
  std::string module_path;
  bool quiet = false;
};
void RunDemo(const DemoCommand& command);

// The noise floor and the threshold --threshold auto would choose, per
// input, as text or one JSON object per line. Returns the worst exit status
// among the inputs (0 when all were read).
// The measure is named as the module's Math list names it, looked up in the
// table of the library loaded (the default one, or `module_path`).
struct AnalyzeCommand {
  std::vector<std::string> inputs;
  RawInputFormat raw_input;
  std::string math_name;
  std::string module_path;
  double margin_db = 10.0;
  bool json = false;
  int threads = 1;  // inputs read at once; the lines still come in input order
};
int RunAnalyze(const AnalyzeCommand& command);

// Any module over IN: --pin values by name (numbers or @FILE for Audio
// inputs, item names or numbers for lists), IN into the first Audio input or
// `in_pin`, the Audio outputs into OUT as channels (pin by pin, each with
// IN's channels) or into their --out files. The stream as it comes out.
struct RunModuleCommand {
  std::string module_path;
  std::string input_path;
  std::string output_path;  // empty when every output has its --out file
  RawInputFormat raw_input;
  std::vector<std::pair<std::string, std::string>> pins;  // name, value text
  std::string in_pin;                                     // empty: the first Audio input
  std::vector<std::pair<std::string, std::string>> outs;  // pin name, file
  // Later values of List, Bool and Int32 pins: each takes effect at its
  // sample, after the value that --pin or the default gave from sample 0.
  struct PinChange {
    TimePosition at;
    std::string pin;
    std::string value;
  };
  std::vector<PinChange> changes;
  int32_t block = 1024;
  OutputChoice output;
};
void RunModule(const RunModuleCommand& command);

// levelhawk live: the LV2 Denoiser on the microphone through a PipeWire
// filter-chain drop-in. Returns the exit status; throws ToolError for a
// failure, having changed nothing.
struct LiveCommand {
  enum class Action { kInstall, kCalibrate, kStatus, kRemove };
  Action action = Action::kStatus;
  LiveSettings settings;   // install's
  bool calibrate = false;  // install --threshold auto: measure the room right after
  double seconds = 5.0;    // the room tone's length
  double margin_db = 10.0;
  std::string source;       // calibrate: in place of the drop-in's source
  std::string save_path;    // keep the room tone recorded there
  std::string module_path;  // whose Math list names the measure
  bool force = false;       // replace or remove a drop-in changed by hand
};
int RunLive(const LiveCommand& command);

struct InfoCommand {
  std::string module_path;
};
void RunInfo(const InfoCommand& command);

}  // namespace levelhawk_tool
