/*
 * Feeds a whole input through a noise floor estimator block by block, then puts the result into
 * words. Estimating uses up the input and rewinds it afterwards, so a stream has to be made
 * seekable before it comes here.
 */
#include "auto_threshold.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio_file.h"
#include "option_values.h"

namespace levelhawk_tool {

NoiseFloorEstimate EstimateInputNoiseFloor(AudioReader* input, int32_t math, double margin_db) {
  NoiseFloorEstimator estimator(input->SampleRate(), input->Channels(), math);
  constexpr size_t kBlock = 8192;
  // Read counts frames, not samples, so the buffer needs room for every channel: 8192 frames of
  // stereo take 16384 floats.
  std::vector<float> interleaved(kBlock * static_cast<size_t>(input->Channels()));
  while (true) {
    const size_t count = input->Read(interleaved.data(), kBlock);
    if (count == 0) break;
    estimator.Add(interleaved.data(), count);
  }
  input->Rewind();
  return estimator.Estimate(margin_db);
}

std::string DescribeEstimate(const NoiseFloorEstimate& estimate, int32_t math) {
  char text[256];
  if (!estimate.found) {
    std::snprintf(text, sizeof text, "no noise floor found (%s)", estimate.why_not.c_str());
    return text;
  }
  // The share is a fraction, so 0.25 prints as 25%.
  std::snprintf(text, sizeof text,
                "noise floor %.1f dBFS (%s, %g%%ile of %g ms frames); threshold %.1f dBFS, %g dB "
                "above; %.0f%% of the frames below it",
                estimate.floor_db, MathName(math), kFloorPercentile, kNoiseFrameMs,
                estimate.threshold_db, estimate.margin_db, 100.0 * estimate.below_share);
  return text;
}

}  // namespace levelhawk_tool
