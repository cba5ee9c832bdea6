// The noise floor of a recording and the threshold over it, as the
// de-noiser's library measures them (denoise/frame_levels.h,
// denoise/floor_track.h), under the tool's names. The measure comes from the
// module's Math list, looked up by name in its table.
#pragma once

#include "denoise/floor_track.h"
#include "denoise/frame_levels.h"

namespace levelhawk_tool {

using levelhawk_denoise::FloorTrack;
using levelhawk_denoise::kDefaultMarginDb;
using levelhawk_denoise::kLoudPercentile;
using levelhawk_denoise::kNoiseFrameMs;
using levelhawk_denoise::kReachFrameMs;
using levelhawk_denoise::Measure;
using levelhawk_denoise::MeasureList;
using levelhawk_denoise::NoiseFloorEstimate;
using levelhawk_denoise::NoiseFloorEstimator;
using levelhawk_denoise::ReadMeasures;

}  // namespace levelhawk_tool
