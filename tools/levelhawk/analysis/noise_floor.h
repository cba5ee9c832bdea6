// The noise floor of a recording, estimated from the distribution of its
// levels over short frames, and the threshold a margin above it.
//
// Each channel is cut into frames of kNoiseFrameMs; each frame's level is
// measured as the gate measures it (peak, average absolute value or RMS) and
// counted in a histogram of 0.05 dB steps, so memory stays fixed at any
// length. The floor is the 10th percentile of the frame levels: in speech
// and music with pauses at least a tenth of the frames are pauses, and the
// percentile ignores the loud ones whatever their share.
//
// There is no floor to find (the input should pass unchanged) when
//  - every frame is digital silence, or the 10th percentile is (the gaps are
//    already silent), or
//  - the 90th percentile lies less than the margin plus kNoFloorSpreadDb
//    above the 10th: the level hardly varies, as in a steady tone or
//    continuous music, so a threshold a margin above the quietest frames
//    would not stay clear of the loud ones. (The 90th rather than the median,
//    so that speech with more pauses than words still has its floor.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace levelhawk_tool {

constexpr double kNoiseFrameMs = 50.0;
constexpr double kNoFloorSpreadDb = 6.0;
constexpr double kDefaultMarginDb = 10.0;
constexpr double kFloorPercentile = 10.0;
constexpr double kLoudPercentile = 90.0;

// The estimator's own level measures, 0 peak, 1 avgabs, 2 rms, named as the
// module names the same measures in its Math list. ParseMeasureName throws
// ToolError(kUsage) naming `option` for another name; MeasureName gives "?"
// for another value.
int32_t ParseMeasureName(const std::string& option, const std::string& name);
const char* MeasureName(int32_t measure);

struct NoiseFloorEstimate {
  bool found = false;
  std::string why_not;        // when not found: what the levels showed
  double floor_db = 0.0;      // dBFS, the frames' 10th percentile
  double median_db = 0.0;     // dBFS; -inf when most frames are silent
  double loud_db = 0.0;       // dBFS, the frames' 90th percentile
  double threshold_db = 0.0;  // floor + margin, when found
  float threshold = 0.0f;     // the same as a linear pin value
  double margin_db = 0.0;
  double below_share = 0.0;  // of the frames, below the threshold
  uint64_t frames = 0;       // counted, all channels
  uint64_t silent_frames = 0;
};

class NoiseFloorEstimator {
 public:
  // `math`: the module's Math list value (0 peak, 1 avgabs, 2 rms).
  NoiseFloorEstimator(int sample_rate, int channels, int32_t math);

  // Adds `frames` interleaved frames of `channels` samples.
  void Add(const float* interleaved, size_t frames);

  // The estimate from everything added; a last partial frame counts when it
  // holds at least half a frame.
  NoiseFloorEstimate Estimate(double margin_db) const;

 private:
  struct Accumulator {
    double peak = 0.0;
    double sum = 0.0;  // of |x| or of x^2
    size_t count = 0;
  };
  double LevelOf(const Accumulator& accumulator) const;
  void Count(double level, std::vector<uint64_t>* bins, uint64_t* silent) const;
  double Percentile(const std::vector<uint64_t>& bins, uint64_t silent, double percent) const;

  int m_channels;
  int32_t m_math;
  size_t m_frame_samples;
  std::vector<Accumulator> m_open;  // per channel, the frame being filled
  std::vector<uint64_t> m_bins;
  uint64_t m_silent = 0;
};

}  // namespace levelhawk_tool
