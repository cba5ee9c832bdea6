// The noise floor over time, and the threshold that follows it.
//
// The floor is measured over stretches of kStretchSeconds, one every
// kStretchHopSeconds, each the 10th percentile of its frames' levels, where
// enough of its frames gather there to make it a floor (kFloorShare);
// a stretch without one takes its nearest neighbour's. When
// every stretch's floor lies within kFollowDb of the whole file's, the
// whole file's threshold holds throughout, as a constant; otherwise the
// threshold follows the stretches: each stretch's floor plus the offset,
// placed at the stretch's middle and joined by straight lines in between.
//
// The same stretches class the input's quiet frames, from the input alone:
// a frame is quiet when its level lies within kQuietSpreadDb of its
// stretch's floor. The summary measures the gaps there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "denoise/frame_levels.h"
#include "denoise/threshold_track.h"

namespace levelhawk_denoise {

constexpr double kStretchSeconds = 3.0;
// Of a stretch's frames, the share that must lie within 1.5 dB over its
// floor for the floor to count as the stretch's own.
constexpr double kFloorShare = 0.25;
constexpr double kStretchHopSeconds = 0.5;
constexpr double kFollowDb = 3.0;
constexpr double kQuietSpreadDb = 6.0;

struct FloorTrack {
  NoiseFloorEstimate estimate;  // of the whole file, with the floor's range over time
  ThresholdTrack threshold;     // empty when no floor was found
  std::vector<uint8_t> quiet;   // per frame of FrameSamples() samples
  size_t frame_samples = 1;
  bool IsQuiet(uint64_t sample) const {
    const uint64_t frame = sample / frame_samples;
    return frame < quiet.size() && quiet[frame] != 0;
  }
};

// The track of detector `detector` of `levels` (the whole input added).
FloorTrack TrackFloor(const NoiseFloorEstimator& levels, int detector, double margin_db,
                      int sample_rate);

}  // namespace levelhawk_denoise
