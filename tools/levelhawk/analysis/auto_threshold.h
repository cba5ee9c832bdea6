// "--threshold auto": the noise floor of the input over time, measured
// before the run, and the threshold that follows it; and the quiet
// stretches the summary measures the gaps on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/noise_floor.h"
#include "denoise/input_floors.h"

namespace levelhawk_tool {

class AudioReader;

// How far a pass over the input is: the input's Fraction() and the seconds
// of audio through.
using PassProgress = std::function<void(double fraction, double seconds)>;

using levelhawk_denoise::InputFloors;

// Reads `input` once through with `measure`, then (with `rewind`) rewinds
// it, to what it read: a compressed input is kept in a spool as it is read
// (AudioReader::KeepForRewind), so that the next pass does not decode it
// again. `progress`,
// when given, hears of every block read. Throws ToolError for an input that
// cannot be read.
InputFloors MeasureInputFloors(AudioReader* input, Measure measure, bool linked, double margin_db,
                               bool rewind = true, const PassProgress& progress = {});

// The estimate as one JSON object on one line, levels in dBFS (null for
// -inf), with the file's name and the measure's name.
std::string EstimateJson(const std::string& path, const NoiseFloorEstimate& estimate,
                         const std::string& measure);

// "noise floor -44.3 dBFS (peak, 10 ms frames, the minimum over 2 s; ...);
// the noise reaches ... and the loud frames stand N dB over it; threshold
// ..., N dB above the floor; 41% of the frames below it", or why there is
// none.
std::string DescribeEstimate(const NoiseFloorEstimate& estimate, const std::string& measure);

// The threshold for a stretch of room tone, the room's noise alone (as
// `levelhawk live calibrate` records it): `margin_db` over the level the
// noise's own frames reach. Sets `why_not` and gives NaN for a stretch that
// is not room tone: digital silence, or louder sounds standing clear of the
// noise.
double RoomToneThresholdDb(const NoiseFloorEstimate& estimate, double margin_db,
                           std::string* why_not);

// With the threshold lowered under the noise's reach + the margin to keep
// quiet words: the one line that says so and what it costs ("the speech is
// only N dB above the noise's reach ..."), else "".
std::string LowSignalWarning(const NoiseFloorEstimate& estimate);

}  // namespace levelhawk_tool
