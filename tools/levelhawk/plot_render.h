// Draws the plot picture with cairo and writes it as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "option_values.h"

namespace levelhawk_tool {

// One channel's curves, all of the same length and lined up sample by sample.
struct PlotChannel {
  std::vector<float> input;
  std::vector<float> level;      // the measured level
  std::vector<float> output;     // Output in the chosen Mode
  std::vector<float> threshold;  // "Denoise", per sample
  std::vector<uint8_t> gate_open;
};

struct PlotData {
  std::string title;
  std::string output_label;  // "Output (continuous)"
  int sample_rate = 1;       // Hz, for the time axis
  bool linear = false;       // else dBFS
  std::vector<PlotChannel> channels;
};

// Writes the picture to the open descriptor `fd`, which stays open. Throws
// ToolError(kOutputFailed).
void WritePlotPng(const PlotData& data, PlotSize size, int fd, const std::string& shown_path);

}  // namespace levelhawk_tool
