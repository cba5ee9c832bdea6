// The noise floor over time, and the threshold that follows it.
//
// The floor is the minimum statistic of the short frames
// (denoise/noise_spread.h), read at the middle of stretches of
// kStretchSeconds, one every kStretchHopSeconds, where enough of the
// stretch's frames gather around the noise's mode over it to make it a
// floor (kFloorShare); a stretch without one, as of sound that never
// pauses, takes its nearest neighbour's. When the stretches' floors lie
// within kFollowDb of each other (the 5th to the 95th percentile of them),
// the whole file's threshold holds throughout, as a constant; otherwise the
// threshold follows the stretches: each stretch's floor plus the offset,
// placed at the stretch's middle and joined by straight lines in between.
//
// The same floor classes the input's quiet frames, from the input alone:
// a long frame is quiet when its level lies at or under the threshold
// there, within the noise's own reach. The summary measures the gaps there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "denoise/frame_levels.h"
#include "denoise/threshold_track.h"

namespace levelhawk_denoise {

constexpr double kStretchSeconds = 3.0;
// Of a stretch's short frames, the share that must lie within
// kGatherSpreads lower-side widths of the noise's mode over the floor for
// the floor to count as the stretch's own: noise gathers there, while the
// quietest frames of unbroken sound spread over tens of dB.
constexpr double kFloorShare = 0.06;
// The same for a stretch whose floor lies more than kFollowDb from the
// file's median floor, within kStrayGatherDb of the mode: a floor that
// moves is followed where its noise fills the stretch's pauses.
constexpr double kStrayFloorShare = 0.25;
constexpr double kStrayGatherDb = 1.5;
constexpr double kGatherSpreads = 1.5;
constexpr double kStretchHopSeconds = 0.5;
constexpr double kFollowDb = 4.0;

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
