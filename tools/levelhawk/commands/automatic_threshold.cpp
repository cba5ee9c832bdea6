/*
 * Builds the threshold setting from measured noise floors, one track per entry and in the same
 * order, so a missing floor never shifts the others.
 */
#include "commands/automatic_threshold.h"

#include <vector>

namespace levelhawk_tool {

ControlSignal AutomaticThreshold(const InputFloors& floors) {
  std::vector<levelhawk_denoise::ThresholdTrack> tracks;
  for (const FloorTrack& track : floors.tracks) {
    tracks.push_back(track.estimate.found ? track.threshold
                                          : levelhawk_denoise::ThresholdTrack::Constant(-1.0f));
  }
  return ControlSignal::Tracks(std::move(tracks));
}

}  // namespace levelhawk_tool
