/*
 * Tracks each detector's floor on its own, then widens the pooled estimate's range by the tracks
 * that found one.
 */
#include "denoise/input_floors.h"

#include <algorithm>

namespace levelhawk_denoise {

std::vector<NoiseFloorEstimate> InputFloors::PerChannel() const {
  std::vector<NoiseFloorEstimate> estimates;
  for (const FloorTrack& track : tracks) estimates.push_back(track.estimate);
  return estimates;
}

InputFloors FloorsOf(const NoiseFloorEstimator& levels, double margin_db, int sample_rate) {
  InputFloors floors;
  for (int d = 0; d < levels.Detectors(); ++d) {
    floors.tracks.push_back(TrackFloor(levels, d, margin_db, sample_rate));
  }
  // A lone track already speaks for the whole input, so its estimate is taken as it is, found or
  // not.
  if (floors.tracks.size() == 1) {
    floors.whole = floors.tracks[0].estimate;
    return floors;
  }
  floors.whole = levels.Estimate(margin_db);
  for (const FloorTrack& track : floors.tracks) {
    // A track without a floor must not stretch the range; whole.found stays as the pooled estimate
    // set it.
    if (!track.estimate.found) continue;
    floors.whole.floor_low_db = std::min(floors.whole.floor_low_db, track.estimate.floor_low_db);
    floors.whole.floor_high_db = std::max(floors.whole.floor_high_db, track.estimate.floor_high_db);
    floors.whole.follows = floors.whole.follows || track.estimate.follows;
  }
  return floors;
}

}  // namespace levelhawk_denoise
