// Where the noise lies under speech and music, and how far its own frames
// reach: the automatic threshold's analysis, on short frame levels alone.
//
// The floor over time is a minimum statistic. Over a window of
// kMinimumWindowSeconds the lowest frame level is taken, the largest of
// those minima over the same window then follows it back up (so that a
// single low frame does not pull the floor down, and a step in the noise
// stays where it is), and the result is
// averaged over kSmoothingSeconds, short enough that a step in the noise
// stays nearly a step. The noise needs only a few frames of
// its own in every window, as the pauses between words give it; a
// percentile of the frames would need a share of them.
//
// Taking a minimum biases the floor low by an amount that depends on the
// noise. The bias is not assumed but measured: the frames' levels over the
// floor gather, for noise, around a most common level (the mode); below
// the mode lies noise alone, since speech and music only add to it, so the
// width of that lower side measures the noise's own spread. The window is
// as long as a phrase of dense speech between two breaths, so that it
// holds a pause. The frames
// within kNoiseBandSpreads of those widths over the mode are the noise's
// band; how far the noise reaches is a high percentile of the band's frames
// in sure gaps, where their neighbours lie in the band too.
// The threshold goes the margin over that reach.
//
// The separation is how far the loud frames stand over the noise's reach.
// Where it is small (a low signal-to-noise ratio), speech onsets overlap the
// noise's top, and a threshold over all of the noise would cut words: the
// threshold moves down toward the noise's body, and the share of the noise
// band over it is what that costs. Where the loud frames hardly stand over
// the noise at all, it cannot tell speech from noise and says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace levelhawk_denoise {

// The frames the floor and the reach are measured on: as long as the
// de-noiser's default window, so that the noise's reach is the level the
// gate's own window sees.
constexpr double kReachFrameMs = 10.0;
constexpr double kMinimumWindowSeconds = 3.0;
constexpr double kSmoothingSeconds = 0.5;
// The noise's band: the mode plus this many lower-side widths.
constexpr double kNoiseBandSpreads = 4.0;
// How far the noise reaches: this percentile of its band, but no further
// than the mode plus this many lower-side widths (noise of many kinds,
// sox's, room tones and hum, reaches 2.3 to 3.2 of them).
constexpr double kReachPercentile = 99.9;
constexpr double kReachSpreads = 3.0;
// Sure gaps: the frames this many frames either side lie in the band; at
// least kLeastSureFrames of them for the reach to be measured on them.
constexpr size_t kSureGapFrames = 5;
constexpr size_t kLeastSureFrames = 200;
// The loud frames: this percentile of all frames.
constexpr double kLoudFramePercentile = 95.0;
// Separations over which the threshold stays over all of the noise, under
// which it sits at the noise's body (mode + kBodySpreads widths), and under
// which nothing can be told apart.
constexpr double kClearSeparationDb = 30.0;
constexpr double kOverlapSeparationDb = 10.0;
constexpr double kBodySpreads = 2.0;
constexpr double kNoSeparationDb = 3.0;
// The least lower-side width: a steady hum's frames hardly spread at all.
constexpr double kLeastSpreadDb = 0.25;
// The most: this many half widths of the noise's peak under the mode (its
// percentile lies about 1.7 of them down for noise of many kinds). A short
// clip's few noise frames reach that percentile at a frame or two that dip
// far under the rest, and would widen the noise's reach into the words.
constexpr double kMostSpreadHalfWidths = 2.5;
// A share of digitally silent frames at or above which the gaps are
// silent already; counted between a sequence's first and last sounding
// frames, so that silence padding a file at its ends does not count.
constexpr double kSilentGapShare = 0.10;
// Frames at or under this level count as digital silence: 2 LSB of 16-bit
// samples, where the dither of 16-bit silence peaks. Such frames say nothing
// of the noise under the sound.
constexpr double kNearSilenceDb = -84.29;

// A sequence of frame levels, dB; -inf for digital silence.
using FrameLevels = std::vector<double>;

struct NoiseSpread {
  bool found = false;
  std::string why_not;
  bool measured = false;  // the figures below hold, found or not
  // Per sequence given, per frame: the floor (the minimum statistic), dB.
  std::vector<std::vector<double>> floors;
  // Over the floor, dB:
  double mode_db = 0.0;    // the noise frames' most common level
  double spread_db = 0.0;  // the width of the noise's lower side
  double reach_db = 0.0;   // how far the noise's own frames reach
  double loud_db = 0.0;    // the loud frames' level
  double offset_db = 0.0;  // the threshold
  // loud - reach: how far the loud frames stand over the noise.
  double separation_db = 0.0;
  // The threshold lies under reach + margin to keep words; the noise band's
  // share over it is the cost.
  bool lowered = false;
  double noise_over_share = 0.0;
  double floor_median_db = 0.0;  // the floor's median over time, dB
};

// The analysis of `sequences` (one per channel measured), each of
// `frames_per_second` frames a second, with the threshold `margin_db` over
// the noise's reach. The sequences are tracked each on its own and their
// levels over the floor pooled.
NoiseSpread MeasureNoiseSpread(const std::vector<FrameLevels>& sequences, double frames_per_second,
                               double margin_db);

// The value under which `percent` of `values` lie (nearest rank); NaN when
// there are none. Reorders `values`.
double PercentileOf(std::vector<double>* values, double percent);

}  // namespace levelhawk_denoise
