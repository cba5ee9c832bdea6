#include "analysis/auto_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/audio_reader.h"
#include "base/text.h"

namespace levelhawk_tool {

NoiseFloorEstimate EstimateInputNoiseFloor(AudioReader* input, int32_t math, double margin_db,
                                           bool rewind, const PassProgress& progress) {
  NoiseFloorEstimator estimator(input->SampleRate(), input->Channels(), math);
  constexpr size_t kBlock = 8192;
  std::vector<float> interleaved(kBlock * static_cast<size_t>(input->Channels()));
  uint64_t frames = 0;
  while (true) {
    const size_t count = input->Read(interleaved.data(), kBlock);
    if (count == 0) break;
    estimator.Add(interleaved.data(), count);
    frames += count;
    if (progress) progress(input->Fraction(), static_cast<double>(frames) / input->SampleRate());
  }
  if (rewind) input->Rewind();
  return estimator.Estimate(margin_db);
}

std::string DescribeEstimate(const NoiseFloorEstimate& estimate, int32_t math) {
  char text[256];
  if (!estimate.found) {
    std::snprintf(text, sizeof text, "no noise floor found (%s)", estimate.why_not.c_str());
    return text;
  }
  std::snprintf(text, sizeof text,
                "noise floor %.1f dBFS (%s, %g%%ile of %g ms frames); threshold %.1f dBFS, %g dB "
                "above; %.0f%% of the frames below it",
                estimate.floor_db, MeasureName(math), kFloorPercentile, kNoiseFrameMs,
                estimate.threshold_db, estimate.margin_db, 100.0 * estimate.below_share);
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

std::string EstimateJson(const std::string& path, const NoiseFloorEstimate& estimate,
                         int32_t math) {
  char numbers[512];
  std::snprintf(numbers, sizeof numbers,
                "\"measure\": \"%s\", \"frame_ms\": %g, \"percentile\": %g, \"frames\": %llu, "
                "\"silent_frames\": %llu, \"floor_dbfs\": %s, \"median_dbfs\": %s",
                MeasureName(math), kNoiseFrameMs, kFloorPercentile,
                static_cast<unsigned long long>(estimate.frames),
                static_cast<unsigned long long>(estimate.silent_frames),
                JsonDecibels(estimate.floor_db).c_str(), JsonDecibels(estimate.median_db).c_str());
  std::string json = "{\"file\": " + JsonString(path) +
                     ", \"found\": " + (estimate.found ? "true" : "false") + ", " + numbers;
  if (estimate.found) {
    char more[256];
    std::snprintf(more, sizeof more,
                  ", \"margin_db\": %g, \"threshold_dbfs\": %s, \"threshold\": %.9g, "
                  "\"below_share\": %.4f",
                  estimate.margin_db, JsonDecibels(estimate.threshold_db).c_str(),
                  static_cast<double>(estimate.threshold), estimate.below_share);
    json += more;
  } else {
    json += ", \"why_not\": " + JsonString(estimate.why_not);
  }
  return json + "}";
}

}  // namespace levelhawk_tool
