#include "denoise/noise_spread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>

namespace levelhawk_denoise {
namespace {

// The histogram of levels over the floor that finds the noise's mode.
constexpr double kBinDb = 0.25;
constexpr double kLowestOverDb = -60.0;
constexpr double kHighestOverDb = 160.0;
constexpr int kSmoothBins = 9;
// The least height of the noise's peak, as a share of the fullest bin's.
constexpr double kModeShare = 0.3;
// Where a noise's mode may lie over its floor.
constexpr double kModeLowDb = -3.0;
constexpr double kModeHighDb = 20.0;
// The lower side's width: the mode less this percentile of the frames
// under it (about the noise's 2.5th percentile).
constexpr double kLowerSidePercentile = 5.0;

// The extreme of values[k - half .. k + half] for every k, clipped at the
// ends; `less` picks the minimum, else the maximum.
std::vector<double> SlidingExtreme(const std::vector<double>& values, size_t half, bool less) {
  const size_t n = values.size();
  std::vector<double> out(n);
  std::deque<size_t> kept;  // indices whose values are monotonic
  const auto better = [less](double a, double b) { return less ? a <= b : a >= b; };
  size_t next = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t last = std::min(n - 1, k + half);
    for (; next <= last; ++next) {
      while (!kept.empty() && better(values[next], values[kept.back()])) kept.pop_back();
      kept.push_back(next);
    }
    const size_t first = k >= half ? k - half : 0;
    while (kept.front() < first) kept.pop_front();
    out[k] = values[kept.front()];
  }
  return out;
}

std::vector<double> SlidingMean(const std::vector<double>& values, size_t half) {
  const size_t n = values.size();
  std::vector<double> sums(n + 1, 0.0);
  for (size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + values[k];
  std::vector<double> out(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t first = k >= half ? k - half : 0;
    const size_t end = std::min(n, k + half + 1);
    out[k] = (sums[end] - sums[first]) / static_cast<double>(end - first);
  }
  return out;
}

// The floor of one sequence, per frame: silent frames take the floor of
// the sounding frames around them.
std::vector<double> TrackMinimum(const FrameLevels& levels, size_t half, size_t smoothing) {
  std::vector<double> sounding;
  std::vector<size_t> where;
  for (size_t k = 0; k < levels.size(); ++k) {
    if (std::isfinite(levels[k])) {
      sounding.push_back(levels[k]);
      where.push_back(k);
    }
  }
  std::vector<double> floor(levels.size(), -std::numeric_limits<double>::infinity());
  if (sounding.empty()) return floor;
  const std::vector<double> minimum = SlidingExtreme(sounding, half, true);
  const std::vector<double> smoothed = SlidingMean(SlidingExtreme(minimum, half, false), smoothing);
  size_t j = 0;
  for (size_t k = 0; k < levels.size(); ++k) {
    while (j + 1 < where.size() && where[j + 1] <= k) ++j;
    // The nearer of the sounding frames before and after.
    size_t pick = j;
    if (where[j] < k && j + 1 < where.size() && where[j + 1] - k < k - where[j]) pick = j + 1;
    floor[k] = smoothed[pick];
  }
  return floor;
}

std::string Decibels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

double PercentileOf(std::vector<double>* values, double percent) {
  if (values->empty()) return std::numeric_limits<double>::quiet_NaN();
  const double n = static_cast<double>(values->size());
  const size_t rank =
      static_cast<size_t>(std::min(n, std::max(1.0, std::ceil(percent / 100.0 * n))));
  const auto nth = values->begin() + static_cast<std::ptrdiff_t>(rank - 1);
  std::nth_element(values->begin(), nth, values->end());
  return *nth;
}

NoiseSpread MeasureNoiseSpread(const std::vector<FrameLevels>& given, double frames_per_second,
                               double margin_db) {
  NoiseSpread spread;
  // Dithered silence is silence.
  std::vector<FrameLevels> sequences = given;
  for (FrameLevels& levels : sequences) {
    for (double& level : levels) {
      if (level <= kNearSilenceDb) level = -std::numeric_limits<double>::infinity();
    }
  }
  const size_t half = static_cast<size_t>(
      std::max(1.0, std::round(kMinimumWindowSeconds * frames_per_second / 2.0)));
  const size_t smoothing =
      static_cast<size_t>(std::max(0.0, std::round(kSmoothingSeconds * frames_per_second / 2.0)));
  size_t total = 0;
  size_t inner = 0, inner_silent = 0;  // between the first and last sounding frames
  std::vector<double> over;            // every sounding frame's level over its floor
  std::vector<double> floors_seen;
  for (const FrameLevels& levels : sequences) {
    spread.floors.push_back(TrackMinimum(levels, half, smoothing));
    const std::vector<double>& floor = spread.floors.back();
    size_t first = levels.size(), last = 0;
    for (size_t k = 0; k < levels.size(); ++k) {
      ++total;
      if (!std::isfinite(levels[k])) continue;
      first = std::min(first, k);
      last = k;
      over.push_back(levels[k] - floor[k]);
      floors_seen.push_back(floor[k]);
    }
    for (size_t k = first; k <= last && first < levels.size(); ++k) {
      ++inner;
      inner_silent += !std::isfinite(levels[k]);
    }
  }
  if (total == 0) {
    spread.why_not = "the input is too short to measure";
    return spread;
  }
  if (over.empty()) {
    spread.why_not = "the input is digital silence";
    return spread;
  }
  if (static_cast<double>(inner_silent) >= kSilentGapShare * static_cast<double>(inner)) {
    spread.why_not = "the gaps are digital silence already";
    return spread;
  }
  spread.floor_median_db = PercentileOf(&floors_seen, 50.0);

  // The mode: the lowest peak of the smoothed histogram that stands at
  // least kModeShare of the fullest, where a noise's mode may lie. The
  // lowest, not the fullest: over a floor under the noise the noise's frames
  // come first, and a noise that spreads wide may gather fewer frames to
  // a bin than dense speech over it does.
  const size_t bins = static_cast<size_t>((kHighestOverDb - kLowestOverDb) / kBinDb);
  std::vector<double> counts(bins, 0.0);
  for (double e : over) {
    const double position = std::floor((e - kLowestOverDb) / kBinDb);
    const size_t bin =
        position < 0.0 ? 0 : std::min(bins - 1, static_cast<size_t>(std::min(position, 1e9)));
    counts[bin] += 1.0;
  }
  std::vector<double> smoothed(bins, 0.0);
  for (size_t b = 0; b < bins; ++b) {
    for (int d = -kSmoothBins / 2; d <= kSmoothBins / 2; ++d) {
      const long at = static_cast<long>(b) + d;
      if (at >= 0 && at < static_cast<long>(bins)) smoothed[b] += counts[static_cast<size_t>(at)];
    }
  }
  const auto centre = [](size_t b) {
    return kLowestOverDb + (static_cast<double>(b) + 0.5) * kBinDb;
  };
  double fullest = 0.0;
  size_t mode_bin = 0;
  for (size_t b = 0; b < bins; ++b) {
    if (centre(b) >= kModeLowDb && centre(b) <= kModeHighDb)
      fullest = std::max(fullest, smoothed[b]);
  }
  for (size_t b = 0; b < bins; ++b) {
    if (centre(b) < kModeLowDb || centre(b) > kModeHighDb || smoothed[b] < kModeShare * fullest) {
      continue;
    }
    bool peak = true;
    for (int d = -kSmoothBins / 2; d <= kSmoothBins / 2 && peak; ++d) {
      const long at = static_cast<long>(b) + d;
      if (at >= 0 && at < static_cast<long>(bins) &&
          smoothed[static_cast<size_t>(at)] > smoothed[b]) {
        peak = false;
      }
    }
    if (peak) {
      spread.mode_db = centre(b);
      mode_bin = b;
      break;
    }
  }
  // The peak's half widths, below and above the mode.
  size_t below = mode_bin, above = mode_bin;
  while (below > 0 && smoothed[below] >= 0.5 * smoothed[mode_bin]) --below;
  while (above + 1 < bins && smoothed[above] >= 0.5 * smoothed[mode_bin]) ++above;
  const double lower_half = std::max(kBinDb, spread.mode_db - centre(below));
  const double upper_half = std::max(kBinDb, centre(above) - spread.mode_db);
  std::vector<double> lower;
  for (double e : over) {
    if (e <= spread.mode_db) lower.push_back(e);
  }
  spread.spread_db = std::max(
      kLeastSpreadDb, std::min(kMostSpreadHalfWidths * lower_half,
                               spread.mode_db - PercentileOf(&lower, kLowerSidePercentile)));
  // A noise whose peak is narrower above the mode than below it (a noise
  // that meets a ceiling, as sox's brown noise does) reaches less far than
  // its lower side says: the upper half width, scaled as the lower side's
  // tail is to its half width, stands for the upper side. Speech over the
  // noise only widens the upper half, so the smaller of the two holds.
  const double upper_spread =
      std::min(spread.spread_db, upper_half * spread.spread_db / lower_half);
  const double band_top = spread.mode_db + kNoiseBandSpreads * upper_spread;
  std::vector<double> band;
  for (double e : over) {
    if (e <= band_top) band.push_back(e);
  }
  // Measured on the gaps for sure: band frames whose neighbours within
  // kSureGapFrames lie in the band too. Speech's frames in the band come
  // beside its loud ones, at onsets and ends, and stay out. With too few
  // such frames (noise close to the speech), the lower side's width, taken
  // kReachSpreads times, stands for it; never past that, so that speech in
  // a pause's middle does not pass for noise.
  std::vector<double> sure;
  for (size_t s = 0; s < sequences.size(); ++s) {
    const FrameLevels& levels = sequences[s];
    const std::vector<double>& floor = spread.floors[s];
    std::vector<double> over_here(levels.size());
    for (size_t k = 0; k < levels.size(); ++k) {
      // Silent frames stand for nothing, neither noise nor sound.
      over_here[k] = std::isfinite(levels[k]) ? levels[k] - floor[k] : band_top;
    }
    const std::vector<double> around = SlidingExtreme(over_here, kSureGapFrames, false);
    for (size_t k = 0; k < levels.size(); ++k) {
      if (std::isfinite(levels[k]) && around[k] <= band_top) sure.push_back(over_here[k]);
    }
  }
  const double modelled = spread.mode_db + kReachSpreads * upper_spread;
  spread.reach_db = sure.size() >= kLeastSureFrames
                        ? std::min(modelled, PercentileOf(&sure, kReachPercentile))
                        : modelled;
  spread.loud_db = PercentileOf(&over, kLoudFramePercentile);
  spread.separation_db = spread.loud_db - spread.reach_db;
  spread.measured = true;
  if (spread.separation_db < kNoSeparationDb) {
    spread.why_not = "the level hardly varies: no gaps to tell apart (the loud frames stand " +
                     Decibels(spread.separation_db) + " dB over the noise's reach)";
    return spread;
  }
  spread.found = true;
  // Over all of the noise where the loud frames stand clear of it; at its
  // body where they overlap its top; in a straight line between.
  const double clear = spread.reach_db + margin_db;
  const double body = std::min(clear, spread.mode_db + kBodySpreads * upper_spread);
  const double t = std::min(1.0, std::max(0.0, (spread.separation_db - kOverlapSeparationDb) /
                                                   (kClearSeparationDb - kOverlapSeparationDb)));
  spread.offset_db = body + t * (clear - body);
  // Lowered by a measurable amount, not by the rounding of a straight line.
  spread.lowered = spread.offset_db < clear - 0.05;
  size_t over_threshold = 0;
  for (double e : band) over_threshold += e > spread.offset_db;
  spread.noise_over_share =
      static_cast<double>(over_threshold) / static_cast<double>(std::max<size_t>(1, band.size()));
  return spread;
}

}  // namespace levelhawk_denoise
