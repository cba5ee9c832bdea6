/*
 * Computes what a denoised signal should be by two routes: in process, from two runs of the module
 * harness combined sample by sample, or out of process, by the command-line tool working on float
 * WAV files. One DenoiserCase drives both routes and the settings for a plug-in host, so the same
 * case can be compared across them. The floor needs care in each route, because -120 dB or less
 * means no floor at all and not a very small one.
 */
#include "denoiser_reference.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "denoise/denoise_math.h"
#include "denoise/look_ahead.h"
#include "external_programs.h"
#include "float_wav.h"
#include "harness_reference.h"
#include "look_ahead_reference.h"
#include "pin_units.h"

namespace levelhawk_lv2_test {

// The list order matters as well as the symbols, since a host such as ecasound takes the values by
// position.
PluginSettings DenoiserSettings(const char* uri, const DenoiserCase& settings, int outputs) {
  PluginSettings plugin;
  plugin.uri = uri;
  plugin.controls = {{"threshold", settings.threshold_db},
                     {"width", settings.width_ms},
                     {"hold", settings.hold_ms},
                     {"measure", static_cast<float>(settings.measure)},
                     {"floor", settings.floor_db},
                     // The tool and the harness here gate without a release.
                     {"release", 0.0f}};
  plugin.outputs = outputs;
  return plugin;
}

std::vector<float> HarnessDenoised(const std::vector<float>& gate_in,
                                   const std::vector<float>& preroll_in, int sample_rate,
                                   const DenoiserCase& settings) {
  using namespace levelhawk;
  using namespace levelhawk_denoise;
  HarnessInput run;
  run.sample_rate = static_cast<float>(sample_rate);
  run.denoise = Steady(gate_in.size(), DecibelsToLinear(settings.threshold_db));
  run.width = Steady(gate_in.size(), MillisecondsToPinValue(settings.width_ms));
  run.nopump = Steady(gate_in.size(), MillisecondsToPinValue(settings.hold_ms));
  run.changes = {{0, 6, settings.measure}, {0, 7, 2}};  // Mode: trapezoid
  run.in = gate_in;
  // Only the input differs between the two runs, so gate and delayed signal come from identical
  // settings and can be combined index by index.
  std::vector<float> gate = RunHarness(BuiltModuleMain(), run).output;
  run.in = preroll_in;
  std::vector<float> delayed = RunHarness(BuiltModuleMain(), run).preroll;
  levelhawk_test_support::LookAhead(
      static_cast<size_t>(LookaheadSamples(kLookaheadMs, static_cast<double>(sample_rate))),
      &delayed, &gate);
  // A ratio of exactly 0 lets a closed gate give silence, where converting -120 dB would still
  // leave a millionth of the signal.
  const float ratio = settings.floor_db <= -120.0f ? 0.0f : FloorRatio(settings.floor_db);
  std::vector<float> out(gate.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = ApplyFloor(delayed[i], gate[i], ratio);
  return out;
}

std::vector<float> ToolDenoised(const std::vector<float>& in, int sample_rate,
                                const DenoiserCase& settings, const std::string& folder, bool raw) {
  const std::string in_path = folder + "/tool_in.wav";
  const std::string out_path = folder + "/tool_out.wav";
  WriteFloatWav(in_path, sample_rate, {in});
  char threshold[32], width[32], hold[32];
  // %g keeps six significant digits, so a setting with more would reach the tool rounded while the
  // harness gets it in full.
  std::snprintf(threshold, sizeof threshold, "%gdB", static_cast<double>(settings.threshold_db));
  std::snprintf(width, sizeof width, "%g", static_cast<double>(settings.width_ms));
  std::snprintf(hold, sizeof hold, "%g", static_cast<double>(settings.hold_ms));
  char floor[32] = "off";
  if (settings.floor_db > -120.0f) {
    std::snprintf(floor, sizeof floor, "%gdB", static_cast<double>(settings.floor_db));
  }
  std::vector<std::string> command = {
      LEVELHAWK_TOOL, "denoise", "--threshold", threshold, "--width-ms", width, "--hold-ms", hold,
      "--math", settings.measure_name, "--floor", floor, "--format", "float", "--quiet",
      // As a live host runs it: no release, and the opening as it comes.
      "--release", "0", "--keep-start", "off"};
  if (raw) command.push_back("--raw");
  command.insert(command.end(), {in_path, out_path});
  const ProgramResult result = RunProgram(command);
  EXPECT_EQ(result.status, 0) << result.output;
  // Stops here with an empty result, because reading a file the tool may not have written would
  // throw.
  if (result.status != 0) return {};
  return ReadWav(out_path).at(0);
}

}  // namespace levelhawk_lv2_test
