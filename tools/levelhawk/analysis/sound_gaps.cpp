#include "analysis/sound_gaps.h"

#include <algorithm>

namespace levelhawk_tool {

SoundGaps::SoundGaps(const FloorTrack& track, uint64_t guard) : m_track(&track), m_guard(guard) {
  // Frames are 50 ms: an hour holds 72000 of them, far under kNone.
  const size_t frames = std::min<size_t>(track.quiet.size(), kNone - 1);
  m_sound_before.assign(frames, kNone);
  m_sound_after.assign(frames, kNone);
  uint32_t last = kNone;
  for (size_t f = 0; f < frames; ++f) {
    if (track.quiet[f] == 0) last = static_cast<uint32_t>(f);
    m_sound_before[f] = last;
  }
  last = kNone;
  for (size_t f = frames; f-- > 0;) {
    if (track.quiet[f] == 0) last = static_cast<uint32_t>(f);
    m_sound_after[f] = last;
  }
}

GapPlace SoundGaps::At(uint64_t sample) const {
  if (m_track == nullptr) return GapPlace::kSound;
  const uint64_t size = m_track->frame_samples;
  const uint64_t frame = sample / size;
  if (frame >= m_sound_before.size() || m_track->quiet[frame] == 0) return GapPlace::kSound;
  // The sound before ends where its frame does; the one after starts with
  // its frame; past the last frame there is no more input, and no sound.
  const uint32_t before = m_sound_before[frame];
  const uint32_t after = m_sound_after[frame];
  const bool near_before = before != kNone && sample - (before + 1) * size < m_guard;
  const bool near_after = after != kNone && after * size - sample <= m_guard;
  return near_before || near_after ? GapPlace::kNearSound : GapPlace::kBetweenSounds;
}

GapPlace SoundGaps::At(uint64_t sample, uint64_t* end) const {
  *end = UINT64_MAX;
  if (m_track == nullptr) return GapPlace::kSound;
  const uint64_t size = m_track->frame_samples;
  const uint64_t frame = sample / size;
  if (frame >= m_sound_before.size()) return GapPlace::kSound;
  const uint64_t frame_end = (frame + 1) * size;
  *end = frame_end;
  if (m_track->quiet[frame] == 0) return GapPlace::kSound;
  // A quiet frame lies after its sound before and before its sound after;
  // near the one before up to `near_before_end`, near the one after from
  // `near_after_start`, between them in what is left.
  const uint32_t before = m_sound_before[frame];
  const uint32_t after = m_sound_after[frame];
  if (before != kNone) {
    const uint64_t near_before_end = (before + uint64_t{1}) * size + m_guard;
    if (sample < near_before_end) {
      *end = std::min(frame_end, near_before_end);
      return GapPlace::kNearSound;
    }
  }
  if (after != kNone) {
    const uint64_t start = after * uint64_t{size};
    const uint64_t near_after_start = start > m_guard ? start - m_guard : 0;
    if (sample >= near_after_start) return GapPlace::kNearSound;
    *end = std::min(frame_end, near_after_start);
  }
  return GapPlace::kBetweenSounds;
}

}  // namespace levelhawk_tool
