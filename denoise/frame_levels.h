// The levels of a recording over short frames, as the gate measures them,
// and the noise floor they show.
//
// Each detector (one channel, or the channels linked as max(|x|)) is cut into
// frames of kNoiseFrameMs; each frame's level is measured by the chosen
// measure and counted in a histogram of 0.05 dB steps; the frame's step is
// also kept in order (two bytes a frame, 80 kB an hour), for the floor over
// time. The floor is the 10th percentile of the frame levels: in speech and
// music with pauses at least a tenth of the frames are pauses, and the
// percentile ignores the loud ones whatever their share.
//
// There is no floor to find (the input should pass unchanged) when
//  - every frame is digital silence, or the 10th percentile is (the gaps are
//    already silent), or
//  - the 90th percentile lies less than the margin plus kNoFloorSpreadDb
//    above the 10th: the level hardly varies, as in a steady tone or
//    continuous music. (The 90th rather than the median, so that speech with
//    more pauses than words still has its floor.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pin_table.h"

namespace levelhawk_denoise {

constexpr double kNoiseFrameMs = 50.0;
constexpr double kNoFloorSpreadDb = 6.0;
constexpr double kDefaultMarginDb = 10.0;
constexpr double kFloorPercentile = 10.0;
constexpr double kLoudPercentile = 90.0;

// The level measures the estimate shares with the module.
enum class Measure { kPeak, kAverageAbsolute, kRms };

// The module's Math values of its measures, looked up by their item names
// in its table; a value of none of them is RMS, as the module takes it.
struct MeasureList {
  levelhawk_host::ListPin math;
  int32_t peak = 0;
  int32_t average_absolute = 0;
  Measure Of(int32_t value) const;
};
// Throws levelhawk_host::PinTableError when the list lacks a measure.
MeasureList ReadMeasures(const levelhawk_host::ListPin& math);

struct NoiseFloorEstimate {
  bool found = false;
  std::string why_not;        // when not found: what the levels showed
  double floor_db = 0.0;      // dBFS, the frames' 10th percentile
  double median_db = 0.0;     // dBFS; -inf when most frames are silent
  double loud_db = 0.0;       // dBFS, the frames' 90th percentile
  double threshold_db = 0.0;  // floor + the offset, when found
  float threshold = 0.0f;     // the same as a linear pin value
  double margin_db = 0.0;     // asked for
  double offset_db = 0.0;     // used: the margin, or less when the loud frames lie close
  // The least offset used over time, and the floor it was used over: the
  // whole file's, or a stretch's when the threshold follows the floor.
  double least_offset_db = 0.0;
  double least_offset_floor_db = 0.0;
  double below_share = 0.0;  // of the frames, below the threshold
  uint64_t frames = 0;       // counted, all detectors
  uint64_t silent_frames = 0;
  // The floor over time (FloorTrack): its lowest and highest stretch, and
  // whether the threshold follows it.
  double floor_low_db = 0.0;
  double floor_high_db = 0.0;
  bool follows = false;
};

// How far over the floor the threshold goes: the margin, but never closer
// than kLoudHeadroomDb under the loud frames' level, so that at a low
// signal-to-noise ratio the quiet words stay above it; never under the
// floor itself.
constexpr double kLoudHeadroomDb = 20.0;
double ThresholdOffset(double floor_db, double loud_db, double margin_db);

// A frame's histogram step; kSilentStep for digital silence.
using LevelStep = uint16_t;
constexpr LevelStep kSilentStep = 0xffff;
double StepDb(LevelStep step);

class NoiseFloorEstimator {
 public:
  // `detectors`: the input's channel count, or 1 with `linked`, which
  // measures max(|x|) across the channels.
  NoiseFloorEstimator(int sample_rate, int channels, Measure measure, bool linked = true);

  // Adds `frames` interleaved frames of the input's channels.
  void Add(const float* interleaved, size_t frames);

  int Detectors() const { return static_cast<int>(m_detectors.size()); }
  size_t FrameSamples() const { return m_frame_samples; }
  // The estimate from everything added, of all detectors together (-1) or
  // of one; a last partial frame counts when it holds at least half a frame.
  NoiseFloorEstimate Estimate(double margin_db, int detector = -1) const;
  // The histogram step of a frame's level (linear); kSilentStep for 0.
  static LevelStep StepOf(double level);
  // Detector `d`'s frame steps in order, the last partial one included as
  // Estimate counts it.
  std::vector<LevelStep> Steps(int detector) const;

 private:
  struct Accumulator {
    double peak = 0.0;
    double sum = 0.0;  // of |x| or of x^2
    size_t count = 0;
  };
  struct Detector {
    Accumulator open;  // the frame being filled
    std::vector<uint64_t> bins;
    uint64_t silent = 0;
    std::vector<LevelStep> steps;
  };
  // `count` samples `stride` apart into the detector's frames.
  void AddRow(Detector* detector, const float* row, size_t stride, size_t count);
  template <Measure kMeasure>
  void AddRow(Detector* detector, const float* row, size_t stride, size_t count);
  void CloseFrame(Detector* detector);
  double LevelOf(const Accumulator& accumulator) const;

  int m_channels;
  Measure m_measure;
  bool m_linked;
  size_t m_frame_samples;
  std::vector<Detector> m_detectors;
};

}  // namespace levelhawk_denoise
