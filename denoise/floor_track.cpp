#include "denoise/floor_track.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "denoise/denoise_math.h"

namespace levelhawk_denoise {
namespace {

// A stretch's floor at its middle, in short frames doubled to stay whole;
// NaN where the stretch has no floor of its own.
struct Stretch {
  uint64_t middle2;
  double floor_db;
};

std::vector<Stretch> Stretches(const std::vector<LevelStep>& steps,
                               const std::vector<double>& floor, const NoiseSpread& spread,
                               double frames_per_second) {
  const size_t count = steps.size();
  const size_t length =
      std::max<size_t>(1, static_cast<size_t>(std::lround(kStretchSeconds * frames_per_second)));
  const size_t hop =
      std::max<size_t>(1, static_cast<size_t>(std::lround(kStretchHopSeconds * frames_per_second)));
  const double low = spread.mode_db - kGatherSpreads * spread.spread_db;
  const double high = spread.mode_db + kGatherSpreads * spread.spread_db;
  std::vector<Stretch> stretches;
  if (count <= length) return stretches;
  for (size_t start = 0;; start += hop) {
    const size_t first = std::min(start, count - length);
    const size_t middle = first + length / 2;
    // The stretch's frames gathered around the mode over the floor at its
    // middle.
    // A floor away from the file's needs more: a quarter of the frames
    // within kStrayGatherDb of the mode, as a noise of its own gathers,
    // where unbroken sound's quietest frames spread.
    const bool stray = std::fabs(floor[middle] - spread.floor_median_db) > kFollowDb;
    const double from = stray ? spread.mode_db - kStrayGatherDb : low;
    const double to = stray ? spread.mode_db + kStrayGatherDb : high;
    size_t gathered = 0;
    for (size_t k = first; k < first + length; ++k) {
      const double over = StepDb(steps[k]) - floor[middle];
      gathered += std::isfinite(over) && over >= from && over <= to;
    }
    const double share = static_cast<double>(gathered) / static_cast<double>(length);
    stretches.push_back({2 * first + length, share >= (stray ? kStrayFloorShare : kFloorShare)
                                                 ? floor[middle]
                                                 : std::numeric_limits<double>::quiet_NaN()});
    if (first + length >= count) break;
  }
  // A stretch without a floor of its own takes the nearest one's that has,
  // else the whole file's.
  std::vector<double> own(stretches.size());
  for (size_t k = 0; k < stretches.size(); ++k) own[k] = stretches[k].floor_db;
  for (size_t k = 0; k < stretches.size(); ++k) {
    if (std::isfinite(own[k])) continue;
    double nearest = spread.floor_median_db;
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
  return stretches;
}

}  // namespace

FloorTrack TrackFloor(const NoiseFloorEstimator& levels, int detector, double margin_db,
                      int sample_rate) {
  FloorTrack track;
  NoiseSpread spread;
  track.estimate = levels.Estimate(margin_db, detector, &spread);
  track.frame_samples = levels.FrameSamples();
  NoiseFloorEstimate& estimate = track.estimate;
  if (!estimate.found) return track;
  const std::vector<LevelStep> steps = levels.ReachSteps(detector);
  const std::vector<double>& floor = spread.floors.at(0);
  const size_t reach_samples = levels.ReachSamples();
  const double frames_per_second =
      static_cast<double>(sample_rate) / static_cast<double>(reach_samples);
  const std::vector<Stretch> stretches = Stretches(steps, floor, spread, frames_per_second);

  // The floors' range over time, by the noise's mode over them.
  if (!stretches.empty()) {
    std::vector<double> floors;
    for (const Stretch& stretch : stretches) floors.push_back(stretch.floor_db + spread.mode_db);
    estimate.floor_low_db = PercentileOf(&floors, 5.0);
    estimate.floor_high_db = PercentileOf(&floors, 95.0);
    estimate.follows = estimate.floor_high_db - estimate.floor_low_db > kFollowDb;
  }
  // The threshold at long frame f, in dB.
  const size_t frames = levels.Steps(detector).size();
  std::vector<double> threshold_at(frames, estimate.threshold_db);
  if (estimate.follows) {
    std::vector<ThresholdAnchor> anchors;
    for (const Stretch& stretch : stretches) {
      anchors.push_back({stretch.middle2 * reach_samples / 2,
                         DecibelsToLinear(stretch.floor_db + spread.offset_db)});
    }
    track.threshold = ThresholdTrack::Through(std::move(anchors));
    for (size_t f = 0; f < frames; ++f) {
      const uint64_t middle = f * track.frame_samples + track.frame_samples / 2;
      threshold_at[f] = 20.0 * std::log10(static_cast<double>(track.threshold.At(middle)));
    }
  } else {
    track.threshold = ThresholdTrack::Constant(estimate.threshold);
  }
  const std::vector<LevelStep> long_steps = levels.Steps(detector);
  track.quiet.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    track.quiet[f] = long_steps[f] == kSilentStep || StepDb(long_steps[f]) <= threshold_at[f];
  }
  return track;
}

}  // namespace levelhawk_denoise
