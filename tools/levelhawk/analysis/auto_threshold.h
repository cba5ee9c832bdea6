// "--threshold auto": the noise floor of the input over time, measured
// before the run, and the threshold that follows it; and the quiet
// stretches the summary measures the gaps on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/noise_floor.h"

namespace levelhawk_tool {

class AudioReader;

// How far a pass over the input is: the input's Fraction() and the seconds
// of audio through.
using PassProgress = std::function<void(double fraction, double seconds)>;

// The floor of every detector: one for linked channels (or a mono input),
// else one per channel; and the estimate of the whole input, every detector
// together, with the floor's range over time of them all.
struct InputFloors {
  std::vector<FloorTrack> tracks;
  NoiseFloorEstimate whole;
  // The estimates per channel, with --link off.
  std::vector<NoiseFloorEstimate> PerChannel() const;
};

// Reads `input` once through with `measure`, then (with `rewind`) rewinds
// it; it must then be seekable (spooled when it is a stream). `progress`,
// when given, hears of every block read. Throws ToolError for an input that
// cannot be read.
InputFloors MeasureInputFloors(AudioReader* input, Measure measure, bool linked, double margin_db,
                               bool rewind = true, const PassProgress& progress = {});

// The estimate as one JSON object on one line, levels in dBFS (null for
// -inf), with the file's name and the measure's name.
std::string EstimateJson(const std::string& path, const NoiseFloorEstimate& estimate,
                         const std::string& measure);

// "noise floor -44.3 dBFS (peak, 10th percentile of 50 ms frames); threshold
// -34.3 dBFS, 10 dB above; 41% of the frames below it", or why there is none.
std::string DescribeEstimate(const NoiseFloorEstimate& estimate, const std::string& measure);

// The threshold for a stretch of room tone, the room's noise alone (as
// `levelhawk live calibrate` records it): `margin_db` over the level the
// noise's own frames reach. Sets `why_not` and gives NaN for a stretch that
// is not room tone: digital silence, or louder sounds standing clear of the
// noise.
double RoomToneThresholdDb(const NoiseFloorEstimate& estimate, double margin_db,
                           std::string* why_not);

// With the threshold nearer the floor than the margin asks: the one line
// that says so ("the speech is only N dB above the noise ..."), else "".
std::string LowSignalWarning(const NoiseFloorEstimate& estimate);

}  // namespace levelhawk_tool
