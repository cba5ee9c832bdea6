/*
 * Gathers the levels of short frames in a histogram of decibel steps and reads the noise floor,
 * and a threshold over it, off the percentiles. Add splits each channel into frames and counts a
 * level for each full one, so memory does not grow with the input's length. The frames of all
 * channels share one histogram and give one estimate. Estimate works on a copy of the counts, so
 * it can be called between calls to Add without disturbing them.
 */
#include "analysis/noise_floor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/tool_error.h"
#include "pin_values.h"

namespace levelhawk_tool {
namespace {

// The histogram's range and step, in dB. Levels beyond it count in its
// first or last bin; digital silence counts apart.
constexpr double kLowestDb = -300.0;
constexpr double kHighestDb = 100.0;
constexpr double kStepDb = 0.05;
// 400 dB in steps of 0.05 dB makes 8000 bins.
constexpr size_t kBins = static_cast<size_t>((kHighestDb - kLowestDb) / kStepDb);

// These values are indexes into kMeasureNames, and index 0, the peak, is what LevelOf falls back
// to. kMeasures has to match the table's length, since it bounds the loops over it.
constexpr int32_t kAverageAbsolute = 1;
constexpr int32_t kRms = 2;
constexpr const char* kMeasureNames[] = {"peak", "avgabs", "rms"};
constexpr int32_t kMeasures = 3;

}  // namespace

int32_t ParseMeasureName(const std::string& option, const std::string& name) {
  for (int32_t i = 0; i < kMeasures; ++i) {
    if (name == kMeasureNames[i]) return i;
  }
  std::string choices;
  for (int32_t i = 0; i < kMeasures; ++i)
    choices += std::string(i == 0 ? "" : "|") + kMeasureNames[i];
  throw ToolError(ExitStatus::kUsage, option + ": '" + name + "' is not one of " + choices);
}

const char* MeasureName(int32_t measure) {
  return measure >= 0 && measure < kMeasures ? kMeasureNames[measure] : "?";
}

// A frame holds at least one sample: with zero, the count test in Add would never match and no
// frame would end. m_open takes its size from m_channels, which therefore has to be declared
// before it.
NoiseFloorEstimator::NoiseFloorEstimator(int sample_rate, int channels, int32_t math)
    : m_channels(std::max(1, channels)),
      m_math(math),
      m_frame_samples(std::max<size_t>(
          1, static_cast<size_t>(static_cast<double>(sample_rate) * kNoiseFrameMs / 1000.0))),
      m_open(static_cast<size_t>(m_channels)),
      m_bins(kBins, 0) {}

void NoiseFloorEstimator::Add(const float* interleaved, size_t frames) {
  const size_t channels = static_cast<size_t>(m_channels);
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      const double x = interleaved[i * channels + c];
      if (!std::isfinite(x)) continue;  // NaN and infinities say nothing of the floor
      Accumulator& open = m_open[c];
      const double magnitude = std::fabs(x);
      open.peak = std::max(open.peak, magnitude);
      open.sum += m_math == kRms ? x * x : magnitude;
      // A part-filled frame stays in m_open between calls, so the size of the blocks does not
      // change the result. Skipped samples do not count toward its length.
      if (++open.count == m_frame_samples) {
        Count(LevelOf(open), &m_bins, &m_silent);
        open = Accumulator{};
      }
    }
  }
}

double NoiseFloorEstimator::LevelOf(const Accumulator& accumulator) const {
  if (accumulator.count == 0) return 0.0;
  const double mean = accumulator.sum / static_cast<double>(accumulator.count);
  if (m_math == kRms) return std::sqrt(mean);
  if (m_math == kAverageAbsolute) return mean;
  return accumulator.peak;
}

void NoiseFloorEstimator::Count(double level, std::vector<uint64_t>* bins, uint64_t* silent) const {
  // The negated test sends NaN here as well as zero, so neither reaches the logarithm.
  if (!(level > 0.0)) {
    ++*silent;
    return;
  }
  const double db = 20.0 * std::log10(level);
  // A level of 0.5 is -6.02 dB, which gives 5879.6 and so bin 5879. The position is capped before
  // the cast because converting an infinite or huge double to size_t is undefined.
  const double position = std::floor((db - kLowestDb) / kStepDb);
  const size_t bin =
      position < 0.0 ? 0 : std::min(kBins - 1, static_cast<size_t>(std::min(position, 1e9)));
  ++(*bins)[bin];
}

// The level below which `percent` of the frames lie, in dB; -inf when that
// share is digital silence.
double NoiseFloorEstimator::Percentile(const std::vector<uint64_t>& bins, uint64_t silent,
                                       double percent) const {
  uint64_t total = silent;
  for (uint64_t count : bins) total += count;
  if (total == 0) return -std::numeric_limits<double>::infinity();
  // The rank of the frame at the percentile, counting from 1.
  const uint64_t rank = std::max<uint64_t>(
      1, static_cast<uint64_t>(std::ceil(percent / 100.0 * static_cast<double>(total))));
  // Silent frames rank below every bin. With 3 silent among 10, the 25th percentile has rank 3 and
  // gives -inf, while the 50th has rank 5 and is looked for in the bins.
  if (rank <= silent) return -std::numeric_limits<double>::infinity();
  uint64_t seen = silent;
  for (size_t i = 0; i < bins.size(); ++i) {
    seen += bins[i];
    // The middle of the bin stands for all its frames, which puts the answer within half a step,
    // 0.025 dB, of the frame's level.
    if (seen >= rank) return kLowestDb + (static_cast<double>(i) + 0.5) * kStepDb;
  }
  return kHighestDb;
}

NoiseFloorEstimate NoiseFloorEstimator::Estimate(double margin_db) const {
  std::vector<uint64_t> bins = m_bins;
  uint64_t silent = m_silent;
  for (const Accumulator& open : m_open) {
    // An unfinished frame counts once it is at least half full: with frames of 480 samples, 240
    // are enough and 239 are not.
    if (open.count * 2 >= m_frame_samples) Count(LevelOf(open), &bins, &silent);
  }
  NoiseFloorEstimate estimate;
  estimate.margin_db = margin_db;
  estimate.silent_frames = silent;
  estimate.frames = silent;
  for (uint64_t count : bins) estimate.frames += count;
  estimate.floor_db = Percentile(bins, silent, kFloorPercentile);
  estimate.median_db = Percentile(bins, silent, 50.0);
  estimate.loud_db = Percentile(bins, silent, kLoudPercentile);
  // The order matters. Silence makes percentiles of -inf, whose differences are infinite or NaN
  // and would not fall under the limit in the last test, so silence would pass for a floor.
  if (estimate.frames == 0) {
    estimate.why_not = "the input is too short to measure";
  } else if (estimate.silent_frames == estimate.frames) {
    estimate.why_not = "the input is digital silence";
  } else if (std::isinf(estimate.floor_db)) {
    estimate.why_not = "the gaps are digital silence already";
  } else if (estimate.loud_db - estimate.floor_db < margin_db + kNoFloorSpreadDb) {
    estimate.why_not = "the level hardly varies: no gaps to tell apart";
  } else {
    estimate.found = true;
    estimate.threshold_db = estimate.floor_db + margin_db;
    estimate.threshold = levelhawk_host::DecibelsToLinear(estimate.threshold_db);
    uint64_t below = silent;
    for (size_t i = 0; i < bins.size(); ++i) {
      // Only bins lying wholly at or below the threshold count: at -39.98 dB the bin from -40.00
      // to -39.95 is left out.
      if (kLowestDb + (static_cast<double>(i) + 1.0) * kStepDb <= estimate.threshold_db) {
        below += bins[i];
      }
    }
    estimate.below_share = static_cast<double>(below) / static_cast<double>(estimate.frames);
  }
  return estimate;
}

}  // namespace levelhawk_tool
