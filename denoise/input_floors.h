// The floors of a whole input, once its levels are measured: a floor track
// per detector (one for linked channels or a mono input, else one per
// channel) and the estimate of the whole input, every detector together,
// with the floor's range over time of them all. What the tool's denoise,
// analyze and plot and the de-noiser share; reading the input is theirs.
#pragma once

#include <vector>

#include "denoise/floor_track.h"
#include "denoise/frame_levels.h"

namespace levelhawk_denoise {

struct InputFloors {
  std::vector<FloorTrack> tracks;
  NoiseFloorEstimate whole;
  // The estimates per channel, with the channels not linked.
  std::vector<NoiseFloorEstimate> PerChannel() const;
};

// The floors of everything `levels` was given, with the threshold
// `margin_db` over the noise's reach.
InputFloors FloorsOf(const NoiseFloorEstimator& levels, double margin_db, int sample_rate);

}  // namespace levelhawk_denoise
