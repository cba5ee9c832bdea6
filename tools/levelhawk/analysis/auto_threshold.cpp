#include "analysis/auto_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/audio_reader.h"
#include "audio/read_ahead.h"
#include "base/text.h"

namespace levelhawk_tool {

std::vector<NoiseFloorEstimate> InputFloors::PerChannel() const {
  std::vector<NoiseFloorEstimate> estimates;
  for (const FloorTrack& track : tracks) estimates.push_back(track.estimate);
  return estimates;
}

InputFloors MeasureInputFloors(AudioReader* input, Measure measure, bool linked, double margin_db,
                               bool rewind, const PassProgress& progress) {
  NoiseFloorEstimator estimator(input->SampleRate(), input->Channels(), measure, linked);
  constexpr size_t kBlock = 8192;
  std::vector<float> interleaved(kBlock * static_cast<size_t>(input->Channels()));
  uint64_t frames = 0;
  {
    // Decoded on its own thread, a block ahead of the measuring.
    ReadAhead ahead(input, kBlock);
    while (true) {
      const size_t count = ahead.Next(interleaved.data());
      if (count == 0) break;
      estimator.Add(interleaved.data(), count);
      frames += count;
      if (progress) progress(ahead.Fraction(), static_cast<double>(frames) / input->SampleRate());
    }
  }
  if (rewind) input->Rewind();
  InputFloors floors;
  for (int d = 0; d < estimator.Detectors(); ++d) {
    floors.tracks.push_back(
        levelhawk_denoise::TrackFloor(estimator, d, margin_db, input->SampleRate()));
  }
  if (floors.tracks.size() == 1) {
    floors.whole = floors.tracks[0].estimate;
  } else {
    floors.whole = estimator.Estimate(margin_db);
    for (const FloorTrack& track : floors.tracks) {
      if (!track.estimate.found) continue;
      floors.whole.floor_low_db = std::min(floors.whole.floor_low_db, track.estimate.floor_low_db);
      floors.whole.floor_high_db =
          std::max(floors.whole.floor_high_db, track.estimate.floor_high_db);
      floors.whole.follows = floors.whole.follows || track.estimate.follows;
    }
  }
  return floors;
}

std::string DescribeEstimate(const NoiseFloorEstimate& estimate, const std::string& measure) {
  char text[384];
  if (!estimate.found) {
    std::snprintf(text, sizeof text, "no noise floor found (%s)", estimate.why_not.c_str());
    return text;
  }
  std::snprintf(text, sizeof text,
                "noise floor %.1f dBFS (%s, %g%%ile of %g ms frames; %.1f to %.1f dBFS over "
                "time); threshold %.1f dBFS, %.3g dB above; %.0f%% of the frames below it",
                estimate.floor_db, measure.c_str(), kFloorPercentile, kNoiseFrameMs,
                estimate.floor_low_db, estimate.floor_high_db, estimate.threshold_db,
                estimate.offset_db, 100.0 * estimate.below_share);
  return text;
}

std::string LowSignalWarning(const NoiseFloorEstimate& estimate) {
  if (!estimate.found || !(estimate.least_offset_db < estimate.margin_db)) return "";
  // Where the threshold follows the floor, the stretch with the least room
  // speaks for the file: its words are the ones at risk.
  const bool whole = !(estimate.least_offset_db < estimate.offset_db);
  char text[448];
  std::snprintf(text, sizeof text,
                "warning: the speech is only %.0f dB above the noise%s, and quiet words would be "
                "cut %g dB over the floor: the threshold is %.1f dB over it instead, and more "
                "noise passes; --floor -20dB keeps the gaps' noise down without gaps of silence",
                estimate.loud_db - estimate.least_offset_floor_db,
                whole ? "" : " where the noise is loudest", estimate.margin_db,
                estimate.least_offset_db);
  return text;
}

namespace {

std::string JsonDecibels(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

double RoomToneThresholdDb(const NoiseFloorEstimate& estimate, double margin_db,
                           std::string* why_not) {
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
  return estimate.loud_db + margin_db;
}

std::string EstimateJson(const std::string& path, const NoiseFloorEstimate& estimate,
                         const std::string& measure) {
  char numbers[768];
  std::snprintf(numbers, sizeof numbers,
                "\"measure\": \"%s\", \"frame_ms\": %g, \"percentile\": %g, \"frames\": %llu, "
                "\"silent_frames\": %llu, \"floor_dbfs\": %s, \"median_dbfs\": %s, "
                "\"loud_dbfs\": %s, \"floor_low_dbfs\": %s, \"floor_high_dbfs\": %s",
                measure.c_str(), kNoiseFrameMs, kFloorPercentile,
                static_cast<unsigned long long>(estimate.frames),
                static_cast<unsigned long long>(estimate.silent_frames),
                JsonDecibels(estimate.floor_db).c_str(), JsonDecibels(estimate.median_db).c_str(),
                JsonDecibels(estimate.loud_db).c_str(), JsonDecibels(estimate.floor_low_db).c_str(),
                JsonDecibels(estimate.floor_high_db).c_str());
  std::string json = "{\"file\": " + JsonString(path) +
                     ", \"found\": " + (estimate.found ? "true" : "false") + ", " + numbers;
  if (estimate.found) {
    char more[256];
    std::snprintf(more, sizeof more,
                  ", \"margin_db\": %g, \"threshold_offset_db\": %.3f, \"threshold_follows\": "
                  "%s, \"threshold_dbfs\": %s, \"threshold\": %.9g, \"below_share\": %.4f",
                  estimate.margin_db, estimate.offset_db, estimate.follows ? "true" : "false",
                  JsonDecibels(estimate.threshold_db).c_str(),
                  static_cast<double>(estimate.threshold), estimate.below_share);
    json += more;
  } else {
    json += ", \"why_not\": " + JsonString(estimate.why_not);
  }
  std::string room_why_not;
  const double room = RoomToneThresholdDb(estimate, estimate.margin_db, &room_why_not);
  json += ", \"room_threshold_dbfs\": " + (std::isnan(room) ? "null" : JsonDecibels(room));
  return json + "}";
}

}  // namespace levelhawk_tool
