// The levels of a recording over short frames, as the gate measures them,
// and the noise floor they show.
//
// Each detector (one channel, or the channels linked as max(|x|)) is cut into
// frames of kNoiseFrameMs, each measured by the chosen measure and counted in
// a histogram of 0.05 dB steps (for the summary's figures, the quiet frames
// and the median and loud levels), and into frames of kReachFrameMs, whose
// levels in order give the floor over time, the noise's reach and the
// threshold (denoise/noise_spread.h). Each frame's step is kept in order,
// two bytes a frame: 80 kB an hour of the long frames, 720 kB of the short.
//
// There is no floor to find (the input should pass unchanged) when every
// frame is digital silence, when a tenth of the short frames or more are
// (the gaps are already silent), or when the loud frames hardly stand over
// the noise's reach (a steady tone, continuous music, or noise louder than
// the speech): the estimate says which, with the separation it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "denoise/noise_spread.h"
#include "pin_table.h"

namespace levelhawk_denoise {

constexpr double kNoiseFrameMs = 50.0;
// dB over how far the noise's own frames reach.
constexpr double kDefaultMarginDb = 3.0;
// The loud level that the summary and analyze give: this percentile of
// the long frames.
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
  double floor_db = 0.0;      // dBFS, the noise's most common short-frame level
  double median_db = 0.0;     // dBFS, of the long frames; -inf when most are silent
  double loud_db = 0.0;       // dBFS, the long frames' 90th percentile
  double threshold_db = 0.0;  // floor + the offset, when found
  float threshold = 0.0f;     // the same as a linear pin value
  double margin_db = 0.0;     // asked for: over the noise's reach
  double offset_db = 0.0;     // used: the threshold over the floor
  // The least offset used over time, and the floor it was used over (the
  // offset holds over time, so these are the whole file's).
  double least_offset_db = 0.0;
  double least_offset_floor_db = 0.0;
  double below_share = 0.0;  // of the long frames, below the threshold
  uint64_t frames = 0;       // long frames counted, all detectors
  uint64_t silent_frames = 0;
  // The share of the long frames at or below the floor, in percent.
  double floor_percentile = 0.0;
  // The floor over time (FloorTrack): its lowest and highest stretch, and
  // whether the threshold follows it.
  double floor_low_db = 0.0;
  double floor_high_db = 0.0;
  bool follows = false;
  // The noise's own frames: how far they reach (dBFS), the width of their
  // lower side (dB), and how far the loud short frames stand over that
  // reach (dB); also given when no floor was found, once measured.
  double reach_db = 0.0;
  double spread_db = 0.0;
  double separation_db = 0.0;
  bool measured = false;  // reach, spread and separation hold figures
  // The threshold lies under reach + margin, to keep the words where the
  // speech overlaps the noise's top; this share of the noise's frames lies
  // over it.
  bool lowered = false;
  double noise_over_share = 0.0;
};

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
  size_t ReachSamples() const { return m_reach_samples; }
  // The estimate from everything added, of all detectors together (-1) or
  // of one; a last partial frame counts when it holds at least half a frame.
  // `spread`, when given, receives the analysis, with the floor per short
  // frame of each detector counted.
  NoiseFloorEstimate Estimate(double margin_db, int detector = -1,
                              NoiseSpread* spread = nullptr) const;
  // The histogram step of a frame's level (linear); kSilentStep for 0.
  static LevelStep StepOf(double level);
  // Detector `d`'s frame steps in order, the last partial one included as
  // Estimate counts it.
  std::vector<LevelStep> Steps(int detector) const;
  // The same of the short frames.
  std::vector<LevelStep> ReachSteps(int detector) const;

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
    Accumulator reach_open;  // the short frame being filled
    std::vector<LevelStep> reach_steps;
  };
  // `count` samples `stride` apart into the detector's frames.
  void AddRow(Detector* detector, const float* row, size_t stride, size_t count);
  template <Measure kMeasure>
  void AddRow(Detector* detector, const float* row, size_t stride, size_t count);
  // The same, sample after sample.
  template <Measure kMeasure>
  void AddRowInOrder(Detector* detector, const float* row, size_t stride, size_t count);
  void CloseFrame(Detector* detector);
  double LevelOf(const Accumulator& accumulator) const;

  int m_sample_rate;
  int m_channels;
  Measure m_measure;
  bool m_linked;
  size_t m_frame_samples;
  size_t m_reach_samples;
  std::vector<Detector> m_detectors;
};

}  // namespace levelhawk_denoise
