// What the Denoiser must give: the levelhawk tool's denoise, or the harness
// running the module once for the gate and once for the delayed signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "external_hosts.h"

namespace levelhawk_lv2_test {

struct DenoiserCase {
  const char* name;
  float threshold_db, width_ms, hold_ms;
  int32_t measure;
  const char* measure_name;
  float floor_db;  // -120: off
};

// The Denoiser's controls in port order, for a host; the release at 0.
PluginSettings DenoiserSettings(const char* uri, const DenoiserCase& settings, int outputs);

// Preroll of `preroll_in` x (r + (1 - r) x Output of `gate_in`), each through
// the harness with the same settings, with the Denoiser's look-ahead: the
// raw stream, delayed by W - 1 and the look-ahead.
std::vector<float> HarnessDenoised(const std::vector<float>& gate_in,
                                   const std::vector<float>& preroll_in, int sample_rate,
                                   const DenoiserCase& settings);

// `levelhawk denoise` with every setting given, the floor included (-120 dB
// as off), without a release and with the opening as it comes (as a live
// host gives it); with `raw` the stream as the module gives it, else aligned
// with the input.
std::vector<float> ToolDenoised(const std::vector<float>& in, int sample_rate,
                                const DenoiserCase& settings, const std::string& folder, bool raw);

}  // namespace levelhawk_lv2_test
