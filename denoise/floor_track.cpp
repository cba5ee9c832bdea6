#include "denoise/floor_track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "denoise/denoise_math.h"

namespace levelhawk_denoise {
namespace {

// Steps of kStepDb within which a noise floor's frames gather.
constexpr LevelStep kClusterSteps = 30;  // 1.5 dB

// The 10th percentile of `steps`, ranked as the whole file's histogram
// ranks; -inf when that share is digital silence; NaN when the stretch has
// no floor of its own: fewer than kFloorShare of its frames lie within 3 dB
// over the percentile, as in a stretch of speech without a pause, whose
// quietest frames spread over tens of dB where noise gathers in a few.
double StretchFloor(std::vector<LevelStep> steps) {
  if (steps.empty()) return -std::numeric_limits<double>::infinity();
  const uint64_t rank =
      std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(kFloorPercentile / 100.0 *
                                                            static_cast<double>(steps.size()))));
  // kSilentStep sorts last; digital silence ranks first.
  const uint64_t silent =
      static_cast<uint64_t>(std::count(steps.begin(), steps.end(), kSilentStep));
  if (rank <= silent) return -std::numeric_limits<double>::infinity();
  const auto nth = steps.begin() + static_cast<std::ptrdiff_t>(rank - silent - 1);
  std::nth_element(steps.begin(), nth, steps.end());
  const LevelStep floor = *nth;
  const size_t gathered =
      static_cast<size_t>(std::count_if(steps.begin(), steps.end(), [floor](LevelStep step) {
        return step != kSilentStep && step <= floor + kClusterSteps;
      }));
  if (static_cast<double>(gathered) < kFloorShare * static_cast<double>(steps.size())) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return StepDb(floor);
}

}  // namespace

FloorTrack TrackFloor(const NoiseFloorEstimator& levels, int detector, double margin_db,
                      int sample_rate) {
  FloorTrack track;
  track.estimate = levels.Estimate(margin_db, detector);
  track.frame_samples = levels.FrameSamples();
  NoiseFloorEstimate& estimate = track.estimate;
  if (!estimate.found) return track;
  const std::vector<LevelStep> steps = levels.Steps(detector);
  const size_t count = steps.size();
  const double frames_per_second =
      static_cast<double>(sample_rate) / static_cast<double>(track.frame_samples);
  const size_t length =
      std::max<size_t>(1, static_cast<size_t>(std::lround(kStretchSeconds * frames_per_second)));
  const size_t hop =
      std::max<size_t>(1, static_cast<size_t>(std::lround(kStretchHopSeconds * frames_per_second)));

  // The stretches' floors, at their middles (in frames, doubled to stay whole).
  struct Stretch {
    uint64_t middle2;
    double floor_db;
  };
  std::vector<Stretch> stretches;
  if (count > length) {
    for (size_t start = 0;; start += hop) {
      const size_t first = std::min(start, count - length);
      const std::vector<LevelStep> part(
          steps.begin() + static_cast<std::ptrdiff_t>(first),
          steps.begin() + static_cast<std::ptrdiff_t>(first + length));
      stretches.push_back({2 * first + length, StretchFloor(part)});
      if (first + length >= count) break;
    }
  }
  // A stretch without a floor of its own (or of digital silence) takes the
  // nearest one's that has, else the whole file's.
  std::vector<double> own(stretches.size());
  for (size_t k = 0; k < stretches.size(); ++k) own[k] = stretches[k].floor_db;
  for (size_t k = 0; k < stretches.size(); ++k) {
    if (std::isfinite(own[k])) continue;
    double nearest = estimate.floor_db;
    for (size_t d = 1; d < stretches.size(); ++d) {
      if (k >= d && std::isfinite(own[k - d])) {
        nearest = own[k - d];
        break;
      }
      if (k + d < stretches.size() && std::isfinite(own[k + d])) {
        nearest = own[k + d];
        break;
      }
    }
    stretches[k].floor_db = nearest;
  }
  for (const Stretch& stretch : stretches) {
    estimate.floor_low_db = std::min(estimate.floor_low_db, stretch.floor_db);
    estimate.floor_high_db = std::max(estimate.floor_high_db, stretch.floor_db);
    if (std::fabs(stretch.floor_db - estimate.floor_db) > kFollowDb) estimate.follows = true;
  }

  // The floor at frame f: the whole file's, or the stretches' joined by lines.
  std::vector<double> floor_at(count, estimate.floor_db);
  if (estimate.follows) {
    std::vector<ThresholdAnchor> anchors;
    for (const Stretch& stretch : stretches) {
      const double offset_db = ThresholdOffset(stretch.floor_db, estimate.loud_db, margin_db);
      const double threshold_db = stretch.floor_db + offset_db;
      if (offset_db < estimate.least_offset_db) {
        estimate.least_offset_db = offset_db;
        estimate.least_offset_floor_db = stretch.floor_db;
      }
      anchors.push_back(
          {stretch.middle2 * track.frame_samples / 2, DecibelsToLinear(threshold_db)});
    }
    track.threshold = ThresholdTrack::Through(std::move(anchors));
    size_t after = 0;  // the first stretch whose middle is at or past the frame's
    for (size_t f = 0; f < count; ++f) {
      const uint64_t middle2 = 2 * f + 1;
      while (after < stretches.size() && stretches[after].middle2 < middle2) ++after;
      if (after == 0) {
        floor_at[f] = stretches.front().floor_db;
      } else if (after == stretches.size()) {
        floor_at[f] = stretches.back().floor_db;
      } else {
        const Stretch& a = stretches[after - 1];
        const Stretch& b = stretches[after];
        const double t =
            static_cast<double>(middle2 - a.middle2) / static_cast<double>(b.middle2 - a.middle2);
        floor_at[f] = a.floor_db + t * (b.floor_db - a.floor_db);
      }
    }
  } else {
    track.threshold = ThresholdTrack::Constant(estimate.threshold);
  }
  track.quiet.resize(count);
  for (size_t f = 0; f < count; ++f) {
    track.quiet[f] = steps[f] == kSilentStep || StepDb(steps[f]) <= floor_at[f] + kQuietSpreadDb;
  }
  return track;
}

}  // namespace levelhawk_denoise
