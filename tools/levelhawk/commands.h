// The tool's commands, each given its parsed options. They report failure
// by throwing ToolError.
#pragma once

#include <string>

#include "audio_file.h"
#include "option_values.h"
#include "processing.h"

namespace levelhawk_tool {

// OUT = Preroll x Output, with Mode trapezoid.
struct DenoiseCommand {
  ProcessingOptions processing;
  std::string output_path;
  SampleFormatChoice format = SampleFormatChoice::kKeepInput;
};
void RunDenoise(const DenoiseCommand& command);

// OUT = Output for the chosen Mode; Preroll optionally into its own file.
struct EnvelopeCommand {
  ProcessingOptions processing;
  std::string output_path;
  std::string preroll_path;  // empty: not written
  SampleFormatChoice format = SampleFormatChoice::kKeepInput;
};
void RunEnvelope(const EnvelopeCommand& command);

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
PlotSummary RunPlot(const PlotCommand& command);

struct DemoCommand {
  std::string directory = "levelhawk-demo";
  std::string module_path;
  bool quiet = false;
};
void RunDemo(const DemoCommand& command);

struct InfoCommand {
  std::string module_path;
};
void RunInfo(const InfoCommand& command);

}  // namespace levelhawk_tool
