// Where the input's noise lies between its sounds, judged from the input
// alone: a sound is a frame of the floor track that is not quiet; the noise
// between sounds is every quiet sample at least `guard` samples from any
// sound, on either side. The guard is what the gate keeps open around a
// sound by design (its hold, then its closing ramp or release, and the
// window's look-ahead before an onset), so a gate working as meant leaves
// all of that noise closed, and what it holds open lies within the guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/noise_floor.h"

namespace levelhawk_tool {

enum class GapPlace : uint8_t {
  kSound,          // a frame that is not quiet, or past the track's end
  kNearSound,      // quiet, within the guard of a sound
  kBetweenSounds,  // quiet, at least the guard from any sound
};

class SoundGaps {
 public:
  SoundGaps() = default;
  SoundGaps(const FloorTrack& track, uint64_t guard);

  // `sample` counts from the input's first sample.
  GapPlace At(uint64_t sample) const;
  // The same place, and where it may change: every sample from `sample` up
  // to `*end` (exclusive, past `sample`) lies where `sample` does.
  GapPlace At(uint64_t sample, uint64_t* end) const;
  uint64_t Guard() const { return m_guard; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  const FloorTrack* m_track = nullptr;
  uint64_t m_guard = 0;
  // Per frame: the nearest frame that is a sound at or before it, and at or
  // after it; kNone where there is none.
  std::vector<uint32_t> m_sound_before;
  std::vector<uint32_t> m_sound_after;
};

}  // namespace levelhawk_tool
