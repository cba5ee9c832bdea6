/*
 * Measures an input's noise floor in a pass before the run and puts the result into words and
 * JSON. MeasureInputFloors pulls blocks from the reader through a read-ahead thread into an
 * estimator, then turns what was gathered into the floors it returns. The other functions work on
 * a finished NoiseFloorEstimate, whose `found` flag decides whether threshold figures or a reason
 * are given. Room tone turns that flag round: a stretch of plain noise is one in which no separate
 * floor is found.
 */
#include "analysis/auto_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/audio_reader.h"
#include "audio/read_ahead.h"
#include "base/text.h"

namespace levelhawk_tool {

InputFloors MeasureInputFloors(AudioReader* input, Measure measure, bool linked, double margin_db,
                               bool rewind, const PassProgress& progress) {
  NoiseFloorEstimator estimator(input->SampleRate(), input->Channels(), measure, linked);
  // Large enough that the hand-overs between the threads cost little.
  constexpr size_t kBlock = 65536;
  std::vector<float> interleaved;
  uint64_t frames = 0;
  // The run after this pass reads what it read, without decoding again.
  if (rewind) input->KeepForRewind();
  {
    // Decoded on its own thread, a block ahead of the measuring.
    ReadAhead ahead(input, kBlock);
    // An empty block marks the end of the input, so an input without audio reaches the estimate
    // with nothing added.
    while (true) {
      const size_t count = ahead.Next(&interleaved);
      if (count == 0) break;
      estimator.Add(interleaved.data(), count);
      frames += count;
      // `frames` counts one per sample instant, not one per channel, so 96000 frames at 48 kHz
      // report 2 seconds.
      if (progress) progress(ahead.Fraction(), static_cast<double>(frames) / input->SampleRate());
    }
  }
  // The scope above has ended the ReadAhead by now; the rewind must not come while its thread
  // still reads from `input`.
  if (rewind) input->Rewind();
  return levelhawk_denoise::FloorsOf(estimator, margin_db, input->SampleRate());
}

std::string DescribeEstimate(const NoiseFloorEstimate& estimate, const std::string& measure) {
  char text[512];
  if (!estimate.found) {
    std::snprintf(text, sizeof text, "no noise floor found (%s)", estimate.why_not.c_str());
    return text;
  }
  std::snprintf(
      text, sizeof text,
      "noise floor %.1f dBFS (%s, %g ms frames, the minimum over %g s; %.1f to %.1f "
      "dBFS over time); the noise reaches %.1f dBFS and the loud frames stand %.0f dB "
      "over it; threshold %.1f dBFS, %.3g dB above the floor%s; %.0f%% of the frames "
      "below it",
      estimate.floor_db, measure.c_str(), kReachFrameMs, levelhawk_denoise::kMinimumWindowSeconds,
      estimate.floor_low_db, estimate.floor_high_db, estimate.reach_db, estimate.separation_db,
      estimate.threshold_db, estimate.offset_db,
      estimate.lowered ? ", lowered to keep quiet words" : "", 100.0 * estimate.below_share);
  return text;
}

std::string LowSignalWarning(const NoiseFloorEstimate& estimate) {
  if (!estimate.found || !estimate.lowered) return "";
  char text[512];
  // The third figure is how far the threshold lies under its usual place: a reach of -50 and a
  // margin of 6 would put it at -44, so a threshold of -47 prints 3.0 dB.
  std::snprintf(text, sizeof text,
                "warning: the speech is only %.0f dB above the noise's reach, and quiet words "
                "would be cut %g dB over it: the threshold is %.1f dB under that instead, and "
                "about %.0f%% of the noise's frames pass; --floor -20dB keeps the gaps' noise "
                "down without gaps of silence",
                estimate.separation_db, estimate.margin_db,
                estimate.reach_db + estimate.margin_db - estimate.threshold_db,
                100.0 * estimate.noise_over_share);
  return text;
}

namespace {

std::string JsonDecibels(double value) {
  // JSON has no way to write NaN or an infinity.
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

double RoomToneThresholdDb(const NoiseFloorEstimate& estimate, double margin_db,
                           std::string* why_not) {
  // Silence has to fill more than half the frames: 51 of 100 are refused, 50 of 100 are not. An
  // input with no frames needs its own test, as 0 > 0 is false.
  if (estimate.frames == 0 || estimate.silent_frames * 2 > estimate.frames) {
    *why_not = "digital silence: is the microphone muted or absent?";
    return NAN;
  }
  if (estimate.found) {
    char text[160];
    std::snprintf(text, sizeof text, "sounds stood %.1f dB over the noise",
                  estimate.loud_db - estimate.floor_db);
    *why_not = text;
    return NAN;
  }
  // With no floor found, the loud percentile is itself the top of the noise, so the margin goes on
  // that: -52 dB and a margin of 6 give -46. `why_not` stays untouched here, so callers have to go
  // by NaN.
  return estimate.loud_db + margin_db;
}

std::string EstimateJson(const std::string& path, const NoiseFloorEstimate& estimate,
                         const std::string& measure) {
  char numbers[768];
  // `measure` is written without escaping, unlike `path`, so it must be a plain name.
  std::snprintf(numbers, sizeof numbers,
                "\"measure\": \"%s\", \"frame_ms\": %g, \"percentile\": %.1f, \"frames\": %llu, "
                "\"silent_frames\": %llu, \"floor_dbfs\": %s, \"median_dbfs\": %s, "
                "\"loud_dbfs\": %s, \"floor_low_dbfs\": %s, \"floor_high_dbfs\": %s",
                measure.c_str(), kNoiseFrameMs, estimate.floor_percentile,
                static_cast<unsigned long long>(estimate.frames),
                static_cast<unsigned long long>(estimate.silent_frames),
                JsonDecibels(estimate.floor_db).c_str(), JsonDecibels(estimate.median_db).c_str(),
                JsonDecibels(estimate.loud_db).c_str(), JsonDecibels(estimate.floor_low_db).c_str(),
                JsonDecibels(estimate.floor_high_db).c_str());
  std::string json = "{\"file\": " + JsonString(path) +
                     ", \"found\": " + (estimate.found ? "true" : "false") + ", " + numbers;
  // These figures hang on `measured`, not on `found`, so an input that was measured but gave no
  // threshold still shows them.
  if (estimate.measured) {
    char measured[256];
    std::snprintf(measured, sizeof measured,
                  ", \"floor_frame_ms\": %g, \"floor_window_s\": %g, \"noise_reach_dbfs\": %s, "
                  "\"noise_spread_db\": %.2f, \"separation_db\": %.2f",
                  kReachFrameMs, levelhawk_denoise::kMinimumWindowSeconds,
                  JsonDecibels(estimate.reach_db).c_str(), estimate.spread_db,
                  estimate.separation_db);
    json += measured;
  }
  if (estimate.found) {
    char more[384];
    // Nine significant digits are enough to bring a single-precision threshold back exactly.
    std::snprintf(more, sizeof more,
                  ", \"margin_db\": %g, \"threshold_offset_db\": %.3f, \"threshold_follows\": "
                  "%s, \"threshold_dbfs\": %s, \"threshold\": %.9g, \"below_share\": %.4f",
                  estimate.margin_db, estimate.offset_db, estimate.follows ? "true" : "false",
                  JsonDecibels(estimate.threshold_db).c_str(),
                  static_cast<double>(estimate.threshold), estimate.below_share);
    json += more;
    std::snprintf(more, sizeof more,
                  ", \"threshold_lowered\": %s, \"noise_over_threshold_share\": %.4f",
                  estimate.lowered ? "true" : "false", estimate.noise_over_share);
    json += more;
  } else {
    json += ", \"why_not\": " + JsonString(estimate.why_not);
  }
  std::string room_why_not;
  // The reason for a refusal is dropped here; the JSON shows it only as null.
  const double room = RoomToneThresholdDb(estimate, estimate.margin_db, &room_why_not);
  json += ", \"room_threshold_dbfs\": " + (std::isnan(room) ? "null" : JsonDecibels(room));
  // No newline follows the brace, because ReportNoFloor takes off the last character to add fields
  // of its own.
  return json + "}";
}

}  // namespace levelhawk_tool
