/*
 * Turns samples into quantized frame levels and derives a noise floor and a gate threshold from
 * them. Add hands each detector a row of samples, and each finite sample goes into a long and a
 * short frame filled side by side; a full frame becomes one histogram step. Open frames carry over
 * between calls, so the input may come in blocks but must come in order. Estimate only reads this
 * state: the short frames' levels give the floor and the threshold through MeasureNoiseSpread,
 * while the long frames' histogram gives the percentiles and shares.
 */
#include "denoise/frame_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "denoise/denoise_math.h"
#include "denoise/frame_sums.h"

namespace levelhawk_denoise {
namespace {

// The histogram's range and step, in dB. Levels beyond it count in its
// first or last bin; digital silence counts apart.
constexpr double kLowestDb = -300.0;
constexpr double kHighestDb = 100.0;
constexpr double kStepDb = 0.05;
// 400 dB in steps of 0.05 dB make 8000 bins, so the highest step is 7999 and kSilentStep can never
// be a bin's index.
constexpr size_t kBins = static_cast<size_t>((kHighestDb - kLowestDb) / kStepDb);
static_assert(kBins < kSilentStep, "a step fits its two bytes");

// The level below which `percent` of the frames lie, in dB; -inf when that
// share is digital silence.
double Percentile(const std::vector<uint64_t>& bins, uint64_t silent, double percent) {
  // Silent frames rank below the first bin. With 10 silent frames of 100, the 10th percentile has
  // rank 10 and is -inf, while the 11th percentile already falls into the bins.
  uint64_t total = silent;
  for (uint64_t count : bins) total += count;
  if (total == 0) return -std::numeric_limits<double>::infinity();
  // The rank of the frame at the percentile, counting from 1.
  const uint64_t rank = std::max<uint64_t>(
      1, static_cast<uint64_t>(std::ceil(percent / 100.0 * static_cast<double>(total))));
  if (rank <= silent) return -std::numeric_limits<double>::infinity();
  uint64_t seen = silent;
  for (size_t i = 0; i < bins.size(); ++i) {
    seen += bins[i];
    // The answer is the middle of the bin that holds the ranked frame, so it is exact to half a
    // step, 0.025 dB.
    if (seen >= rank) return StepDb(static_cast<LevelStep>(i));
  }
  return kHighestDb;
}

}  // namespace

Measure MeasureList::Of(int32_t value) const {
  if (value == peak) return Measure::kPeak;
  if (value == average_absolute) return Measure::kAverageAbsolute;
  return Measure::kRms;
}

MeasureList ReadMeasures(const levelhawk_host::ListPin& math) {
  MeasureList measures;
  measures.math = math;
  measures.peak = math.Item("peak");
  measures.average_absolute = math.Item("avgabs");
  // The item's value is not kept, as Of takes whatever is neither peak nor average for RMS; the
  // call is there for the exception when the item is missing.
  math.Item("rms");  // the third must be there too
  return measures;
}

// Gives the middle of the step's bin, so StepOf and StepDb together move a level by up to half a
// step: step 6000, where a level of 1.0 falls, reads back as 0.025 dB.
double StepDb(LevelStep step) {
  if (step == kSilentStep) return -std::numeric_limits<double>::infinity();
  return kLowestDb + (static_cast<double>(step) + 0.5) * kStepDb;
}

// At 48000 Hz a long frame is 2400 samples. Both lengths are at least 1, since a frame closes when
// its count reaches its length and the lengths are divisors later. The detectors are sized from
// the clamped m_channels, which must therefore stay declared before them.
NoiseFloorEstimator::NoiseFloorEstimator(int sample_rate, int channels, Measure measure,
                                         bool linked)
    : m_sample_rate(std::max(1, sample_rate)),
      m_channels(std::max(1, channels)),
      m_measure(measure),
      m_linked(linked),
      m_frame_samples(std::max<size_t>(
          1, static_cast<size_t>(static_cast<double>(sample_rate) * kNoiseFrameMs / 1000.0))),
      m_reach_samples(std::max<size_t>(
          1, static_cast<size_t>(static_cast<double>(sample_rate) * kReachFrameMs / 1000.0))),
      m_detectors(linked ? 1 : static_cast<size_t>(m_channels)) {
  for (Detector& detector : m_detectors) detector.bins.assign(kBins, 0);
}

void NoiseFloorEstimator::CloseFrame(Detector* detector) {
  const LevelStep step = StepOf(LevelOf(detector->open));
  if (step == kSilentStep) {
    ++detector->silent;
  } else {
    ++detector->bins[step];
  }
  // Silent frames are kept here too, so that a step's index remains the frame's place in time.
  detector->steps.push_back(step);
  detector->open = Accumulator{};
}

template <Measure kMeasure>
void NoiseFloorEstimator::AddRow(Detector* detector, const float* row, size_t stride,
                                 size_t count) {
  // AddStretch reads adjacent samples only, so the channels of an unlinked multichannel input go
  // sample by sample.
  if (stride != 1) {
    AddRowInOrder<kMeasure>(detector, row, stride, count);
    return;
  }
  // Stretches that end with either frame at the latest, in lanes where that
  // gives the chain's result (denoise/frame_sums.h), else in order.
  constexpr SumKind kKind = kMeasure == Measure::kPeak              ? SumKind::kPeak
                            : kMeasure == Measure::kAverageAbsolute ? SumKind::kMagnitudes
                                                                    : SumKind::kSquares;
  Accumulator& open = detector->open;
  Accumulator& reach = detector->reach_open;
  for (size_t i = 0; i < count;) {
    // No stretch crosses the end of either frame: with 100 samples to go in the long frame, 400 in
    // the short one and 1000 in the row, n is 100. It is at least 1, because full frames are reset
    // at once, and so the loop advances.
    const size_t n =
        std::min({count - i, m_frame_samples - open.count, m_reach_samples - reach.count});
    // The sums go through copies, and the frames take them over only once the stretch was
    // accepted.
    StretchSums frame{open.peak, open.sum};
    StretchSums short_frame{reach.peak, reach.sum};
    if (!AddStretch(kKind, row + i, n, &frame, &short_frame)) {
      // The chain may count fewer than n samples, as it skips those that are not finite. The
      // counts are therefore read again from the detector for the next stretch.
      AddRowInOrder<kMeasure>(detector, row + i, 1, n);
      i += n;
      continue;
    }
    i += n;
    open.peak = frame.peak;
    open.sum = frame.sum;
    open.count += n;
    reach.peak = short_frame.peak;
    reach.sum = short_frame.sum;
    reach.count += n;
    if (reach.count == m_reach_samples) {
      detector->reach_steps.push_back(StepOf(LevelOf(reach)));
      reach = Accumulator{};
    }
    if (open.count == m_frame_samples) CloseFrame(detector);
  }
}

template <Measure kMeasure>
void NoiseFloorEstimator::AddRowInOrder(Detector* detector, const float* row, size_t stride,
                                        size_t count) {
  // Each frame's sum is one chain in sample order, as the level's rounding
  // depends on it; the peak alone has none. NaN and infinities say nothing
  // of the floor and do not count.
  Accumulator& open = detector->open;
  Accumulator& reach = detector->reach_open;
  // The running values live in locals during the loop. They must be stored back before a frame is
  // measured and again at the end, or the next call would resume from stale sums.
  double peak = open.peak, reach_peak = reach.peak;
  double sum = open.sum, reach_sum = reach.sum;
  size_t filled = open.count, reach_filled = reach.count;
  for (size_t i = 0; i < count; ++i) {
    const double x = row[i * stride];
    // Skipping before the counters means that a frame holds a fixed number of finite samples, and
    // spans more time where some were skipped.
    if (!std::isfinite(x)) continue;
    const double magnitude = std::fabs(x);
    if (kMeasure == Measure::kPeak) {
      peak = std::max(peak, magnitude);
      reach_peak = std::max(reach_peak, magnitude);
    } else {
      const double term = kMeasure == Measure::kRms ? x * x : magnitude;
      sum += term;
      reach_sum += term;
    }
    if (++reach_filled == m_reach_samples) {
      reach.peak = reach_peak;
      reach.sum = reach_sum;
      reach.count = reach_filled;
      detector->reach_steps.push_back(StepOf(LevelOf(reach)));
      reach_peak = reach_sum = 0.0;
      reach_filled = 0;
    }
    if (++filled == m_frame_samples) {
      open.peak = peak;
      open.sum = sum;
      open.count = filled;
      CloseFrame(detector);
      // CloseFrame clears the detector's accumulator but not these locals, which would otherwise
      // carry the closed frame into the next.
      peak = sum = 0.0;
      filled = 0;
    }
  }
  open.peak = peak;
  open.sum = sum;
  open.count = filled;
  reach.peak = reach_peak;
  reach.sum = reach_sum;
  reach.count = reach_filled;
}

void NoiseFloorEstimator::AddRow(Detector* detector, const float* row, size_t stride,
                                 size_t count) {
  // The measure is chosen once per row, so the sample loops have it as a constant. The explicit
  // template argument matters: a plain call would come back to this overload.
  switch (m_measure) {
    case Measure::kPeak:
      AddRow<Measure::kPeak>(detector, row, stride, count);
      break;
    case Measure::kAverageAbsolute:
      AddRow<Measure::kAverageAbsolute>(detector, row, stride, count);
      break;
    case Measure::kRms:
      AddRow<Measure::kRms>(detector, row, stride, count);
      break;
  }
}

void NoiseFloorEstimator::Add(const float* interleaved, size_t frames) {
  const size_t channels = static_cast<size_t>(m_channels);
  if (channels == 1 || !m_linked) {
    // |x| and x^2 are the same of x and of |x|: a mono input is one row
    // either way.
    for (size_t c = 0; c < m_detectors.size(); ++c) {
      // Detector c starts at channel c and steps over the others.
      AddRow(&m_detectors[c], interleaved + c, channels, frames);
    }
    return;
  }
  // Linked: max(|x|) over the finite samples of each frame, NaN where none
  // is finite (not counted), a stretch at a time. The largest magnitude of
  // floats is one of them, so a float holds it exactly.
  constexpr size_t kStretch = 4096;
  float linked[kStretch];
  for (size_t start = 0; start < frames; start += kStretch) {
    const size_t count = std::min(kStretch, frames - start);
    // For two channels, -0.5 and 0.25 give 0.5, NaN and 0.25 give 0.25, and two NaNs give NaN,
    // which does not advance the detector's frames.
    for (size_t i = 0; i < count; ++i) {
      const float* frame = interleaved + (start + i) * channels;
      bool any = false;
      float largest = 0.0f;
      for (size_t c = 0; c < channels; ++c) {
        const float x = frame[c];
        if (!std::isfinite(x)) continue;
        largest = any ? std::max(largest, std::fabs(x)) : std::fabs(x);
        any = true;
      }
      linked[i] = any ? largest : std::numeric_limits<float>::quiet_NaN();
    }
    AddRow(&m_detectors[0], linked, 1, count);
  }
}

double NoiseFloorEstimator::LevelOf(const Accumulator& accumulator) const {
  // An empty frame has no mean; 0 makes it digital silence in StepOf.
  if (accumulator.count == 0) return 0.0;
  const double mean = accumulator.sum / static_cast<double>(accumulator.count);
  if (m_measure == Measure::kRms) return std::sqrt(mean);
  if (m_measure == Measure::kAverageAbsolute) return mean;
  return accumulator.peak;
}

LevelStep NoiseFloorEstimator::StepOf(double level) {
  // Written as a negation so that NaN also ends here, before the logarithm.
  if (!(level > 0.0)) return kSilentStep;
  const double db = 20.0 * std::log10(level);
  const double position = std::floor((db - kLowestDb) / kStepDb);
  // A level of 0.5 is -6.02 dB, at position 5879.6, so step 5879. Levels beyond the range go to
  // the end bins, and the cap at 1e9 comes before the cast because converting an infinite value to
  // an integer is undefined.
  return static_cast<LevelStep>(
      position < 0.0 ? 0 : std::min(kBins - 1, static_cast<size_t>(std::min(position, 1e9))));
}

std::vector<LevelStep> NoiseFloorEstimator::Steps(int detector) const {
  const Detector& d = m_detectors.at(static_cast<size_t>(detector));
  std::vector<LevelStep> steps = d.steps;
  // With frames of 2400 samples, an open frame counts from 1200 on. It is added to the copy only,
  // so Add can go on filling it.
  if (d.open.count * 2 >= m_frame_samples) steps.push_back(StepOf(LevelOf(d.open)));
  return steps;
}

std::vector<LevelStep> NoiseFloorEstimator::ReachSteps(int detector) const {
  const Detector& d = m_detectors.at(static_cast<size_t>(detector));
  std::vector<LevelStep> steps = d.reach_steps;
  if (d.reach_open.count * 2 >= m_reach_samples) steps.push_back(StepOf(LevelOf(d.reach_open)));
  return steps;
}

NoiseFloorEstimate NoiseFloorEstimator::Estimate(double margin_db, int detector,
                                                 NoiseSpread* spread_out) const {
  std::vector<uint64_t> bins(kBins, 0);
  uint64_t silent = 0;
  std::vector<FrameLevels> sequences;
  for (size_t d = 0; d < m_detectors.size(); ++d) {
    // A negative index takes all detectors; one beyond the last matches none and ends in the
    // estimate for no frames.
    if (detector >= 0 && static_cast<size_t>(detector) != d) continue;
    const Detector& source = m_detectors[d];
    for (size_t i = 0; i < kBins; ++i) bins[i] += source.bins[i];
    silent += source.silent;
    // The stored bins hold closed frames only, so the open one is added by the same half-frame
    // rule as in Steps.
    if (source.open.count * 2 >= m_frame_samples) {
      const LevelStep step = StepOf(LevelOf(source.open));
      if (step == kSilentStep) {
        ++silent;
      } else {
        ++bins[step];
      }
    }
    FrameLevels levels;
    // Each detector keeps its own sequence, as the floor is followed in time and joining two
    // channels would make a false neighbourhood. Silent frames enter as -inf.
    for (LevelStep step : ReachSteps(static_cast<int>(d))) levels.push_back(StepDb(step));
    sequences.push_back(std::move(levels));
  }
  NoiseFloorEstimate estimate;
  estimate.margin_db = margin_db;
  estimate.silent_frames = silent;
  estimate.frames = silent;
  for (uint64_t count : bins) estimate.frames += count;
  estimate.median_db = Percentile(bins, silent, 50.0);
  estimate.loud_db = Percentile(bins, silent, kLoudPercentile);
  if (estimate.frames == 0) {
    estimate.why_not = "the input is too short to measure";
    estimate.floor_db = -std::numeric_limits<double>::infinity();
    estimate.floor_low_db = estimate.floor_high_db = estimate.floor_db;
    if (spread_out != nullptr) *spread_out = NoiseSpread{};
    return estimate;
  }
  const double frames_per_second =
      static_cast<double>(m_sample_rate) / static_cast<double>(m_reach_samples);
  NoiseSpread spread = MeasureNoiseSpread(sequences, frames_per_second, margin_db);
  // Overrides whatever the short frames gave, so that the reason reads as silence; the floor then
  // falls to the percentile below, which is -inf.
  if (estimate.silent_frames == estimate.frames) {
    spread.found = spread.measured = false;
    spread.why_not = "the input is digital silence";
  }
  estimate.measured = spread.measured;
  if (spread.measured) {
    estimate.floor_db = spread.floor_median_db + spread.mode_db;
    estimate.reach_db = spread.floor_median_db + spread.reach_db;
    estimate.spread_db = spread.spread_db;
    estimate.separation_db = spread.separation_db;
  } else {
    estimate.floor_db = Percentile(bins, silent, 10.0);
  }
  if (!spread.found) {
    estimate.why_not = spread.why_not;
  } else {
    estimate.found = true;
    // The spread counts its offset from the median floor, the estimate from the mode. With a
    // median floor of -62 dB, a mode of 2 and an offset of 9, the floor is -60, the offset 7 and
    // the threshold -53.
    estimate.offset_db = spread.offset_db - spread.mode_db;
    estimate.lowered = spread.lowered;
    estimate.noise_over_share = spread.noise_over_share;
    estimate.least_offset_db = estimate.offset_db;
    estimate.least_offset_floor_db = estimate.floor_db;
    estimate.threshold_db = estimate.floor_db + estimate.offset_db;
    estimate.threshold = DecibelsToLinear(estimate.threshold_db);
    uint64_t below = silent;
    for (size_t i = 0; i < bins.size(); ++i) {
      // A bin counts only when its upper edge is within the threshold, so the bin that the
      // threshold cuts through is left out.
      if (kLowestDb + (static_cast<double>(i) + 1.0) * kStepDb <= estimate.threshold_db) {
        below += bins[i];
      }
    }
    estimate.below_share = static_cast<double>(below) / static_cast<double>(estimate.frames);
  }
  uint64_t at_or_below = silent;
  for (size_t i = 0; i < bins.size(); ++i) {
    // Compares bin middles, by the same expression as StepDb, so that a floor taken from
    // Percentile includes its own bin.
    if (kLowestDb + (static_cast<double>(i) + 0.5) * kStepDb <= estimate.floor_db) {
      at_or_below += bins[i];
    }
  }
  estimate.floor_percentile =
      100.0 * static_cast<double>(at_or_below) / static_cast<double>(estimate.frames);
  estimate.floor_low_db = estimate.floor_high_db = estimate.floor_db;
  // Moved out last, since the fields above are read from it.
  if (spread_out != nullptr) *spread_out = std::move(spread);
  return estimate;
}

}  // namespace levelhawk_denoise
