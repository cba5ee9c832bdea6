// "--threshold auto": the noise floor of the input, measured before the run,
// and the threshold a margin above it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/noise_floor.h"

namespace levelhawk_tool {

class AudioReader;

// How far a pass over the input is: the input's Fraction() and the seconds
// of audio through.
using PassProgress = std::function<void(double fraction, double seconds)>;

// Reads `input` once through with the chosen measure, then rewinds it; it
// must be seekable (spooled when it is a stream). `progress`, when given,
// hears of every block read. Throws ToolError for an input that cannot be
// read.
NoiseFloorEstimate EstimateInputNoiseFloor(AudioReader* input, int32_t math, double margin_db,
                                           bool rewind = true, const PassProgress& progress = {});

// The estimate as one JSON object on one line, levels in dBFS (null for
// -inf), with the file's name.
std::string EstimateJson(const std::string& path, const NoiseFloorEstimate& estimate, int32_t math);

// "noise floor -44.3 dBFS (peak, 10th percentile of 50 ms frames); threshold
// -34.3 dBFS, 10 dB above; 41% of the frames below it", or why there is none.
std::string DescribeEstimate(const NoiseFloorEstimate& estimate, int32_t math);

}  // namespace levelhawk_tool
