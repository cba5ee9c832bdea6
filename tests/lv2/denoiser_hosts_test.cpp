// The Denoiser in lv2apply, lv2file and ecasound, none of which compensates
// latency: mono equals `levelhawk denoise --raw` with the same settings,
// stereo with L = R equals mono on both channels, and stereo in general
// equals the harness gating both channels on max(|L|, |R|).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "external_hosts.h"
#include "external_programs.h"
#include "harness_reference.h"
#include "pin_values.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

constexpr int kRate = 48000;

struct DenoiserCase {
  const char* name;
  float threshold_db, width_ms, hold_ms;
  int32_t measure;
  const char* measure_name;
  float floor_db;  // -120: off
};
// Values exact in float, so that the tool's options and the ports agree.
constexpr DenoiserCase kCases[] = {
    {"peak_40dB_10ms_100ms", -40.0f, 10.0f, 100.0f, 0, "peak", -120.0f},
    {"rms_30dB_5ms_50ms", -30.0f, 5.0f, 50.0f, 2, "rms", -120.0f},
    {"avgabs_44dB_2ms_0ms_floor_20dB", -44.0f, 2.0f, 0.0f, 1, "avgabs", -20.0f},
};

PluginSettings DenoiserSettings(const char* uri, const DenoiserCase& settings, int outputs) {
  PluginSettings plugin;
  plugin.uri = uri;
  plugin.controls = {{"threshold", settings.threshold_db},
                     {"width", settings.width_ms},
                     {"hold", settings.hold_ms},
                     {"measure", static_cast<float>(settings.measure)},
                     {"floor", settings.floor_db}};
  plugin.outputs = outputs;
  return plugin;
}

// Preroll of `preroll_in` x (r + (1 - r) x Output of `gate_in`), both through
// the harness with the same settings: the raw, unaligned stream.
std::vector<float> HarnessDenoised(const std::vector<float>& gate_in,
                                   const std::vector<float>& preroll_in,
                                   const DenoiserCase& settings) {
  using namespace levelhawk_host;
  HarnessInput run;
  run.sample_rate = kRate;
  run.denoise = Steady(gate_in.size(), DecibelsToLinear(settings.threshold_db));
  run.width = Steady(gate_in.size(), MillisecondsToPinValue(settings.width_ms));
  run.nopump = Steady(gate_in.size(), MillisecondsToPinValue(settings.hold_ms));
  run.changes = {{0, 6, settings.measure}, {0, 7, 2}};
  run.in = gate_in;
  const std::vector<float> gate = RunHarness(BuiltModuleMain(), run).output;
  run.in = preroll_in;
  const std::vector<float> delayed = RunHarness(BuiltModuleMain(), run).preroll;
  const float ratio = settings.floor_db <= -120.0f ? 0.0f : FloorRatio(settings.floor_db);
  std::vector<float> out(gate.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = ApplyFloor(delayed[i], gate[i], ratio);
  return out;
}

// `levelhawk denoise --raw` with every setting given.
std::vector<float> ToolDenoised(const std::vector<float>& in, const DenoiserCase& settings,
                                const std::string& folder) {
  const std::string in_path = folder + "/tool_in.wav";
  const std::string out_path = folder + "/tool_out.wav";
  WriteFloatWav(in_path, kRate, {in});
  char threshold[32], width[32], hold[32];
  std::snprintf(threshold, sizeof threshold, "%gdB", static_cast<double>(settings.threshold_db));
  std::snprintf(width, sizeof width, "%g", static_cast<double>(settings.width_ms));
  std::snprintf(hold, sizeof hold, "%g", static_cast<double>(settings.hold_ms));
  const ProgramResult result =
      RunProgram({LEVELHAWK_TOOL, "denoise", "--threshold", threshold, "--width-ms", width,
                  "--hold-ms", hold, "--math", settings.measure_name, "--raw", "--format", "float",
                  "--quiet", in_path, out_path});
  EXPECT_EQ(result.status, 0) << result.output;
  if (result.status != 0) return {};
  return ReadWav(out_path).at(0);
}

class DenoiserInHostTest : public ::testing::TestWithParam<Lv2Host> {
 protected:
  std::string Folder(const char* what, const DenoiserCase& settings) const {
    return ScratchFolder(std::string("denoiser_") + what + "_" + HostName(GetParam()) + "_" +
                         settings.name);
  }
};

TEST_P(DenoiserInHostTest, MonoEqualsTheRawDenoiseOfTheToolOrTheHarnessWithAFloor) {
  const std::vector<float> in = GatedMaterial(kRate, 21);
  for (const DenoiserCase& settings : kCases) {
    SCOPED_TRACE(settings.name);
    const std::string folder = Folder("mono", settings);
    // The tool has no floor of its own yet: with one, the harness decides.
    const std::vector<float> expected = settings.floor_db <= -120.0f
                                            ? ToolDenoised(in, settings, folder)
                                            : HarnessDenoised(in, in, settings);
    ASSERT_EQ(expected.size(), in.size());
    // The gate closes somewhere: the gaps fall to zero or to the floor.
    ASSERT_LT(std::fabs(expected[in.size() * 2 / 5]), std::fabs(in[in.size() * 2 / 5]));
    const Channels got =
        RunInHost(GetParam(), DenoiserSettings(levelhawk_lv2::kDenoiserMonoUri, settings, 1), {in},
                  kRate, folder);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(SameSamples(expected, got[0]));
  }
}

TEST_P(DenoiserInHostTest, StereoWithEqualChannelsEqualsMonoOnBoth) {
  const std::vector<float> in = GatedMaterial(kRate, 22);
  for (const DenoiserCase& settings : kCases) {
    SCOPED_TRACE(settings.name);
    const std::string folder = Folder("stereo_equal", settings);
    const Channels mono =
        RunInHost(GetParam(), DenoiserSettings(levelhawk_lv2::kDenoiserMonoUri, settings, 1), {in},
                  kRate, folder);
    const Channels stereo =
        RunInHost(GetParam(), DenoiserSettings(levelhawk_lv2::kDenoiserStereoUri, settings, 2),
                  {in, in}, kRate, folder);
    ASSERT_EQ(mono.size(), 1u);
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_TRUE(SameSamples(mono[0], stereo[0])) << "left";
    EXPECT_TRUE(SameSamples(mono[0], stereo[1])) << "right";
  }
}

TEST_P(DenoiserInHostTest, StereoGatesBothChannelsOnTheLargerMagnitude) {
  // Different material on each side, the right one inverted and quieter, so
  // that the larger magnitude switches sides.
  const std::vector<float> left = GatedMaterial(kRate, 23);
  std::vector<float> right = BurstsOverNoise(left.size(), kRate, 24, 0.3f);
  for (float& x : right) x = -x;
  for (const DenoiserCase& settings : kCases) {
    SCOPED_TRACE(settings.name);
    std::vector<float> linked(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
      linked[i] = std::max(std::fabs(left[i]), std::fabs(right[i]));
    }
    const Channels got =
        RunInHost(GetParam(), DenoiserSettings(levelhawk_lv2::kDenoiserStereoUri, settings, 2),
                  {left, right}, kRate, Folder("stereo", settings));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(SameSamples(HarnessDenoised(linked, left, settings), got[0])) << "left";
    EXPECT_TRUE(SameSamples(HarnessDenoised(linked, right, settings), got[1])) << "right";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, DenoiserInHostTest,
                         ::testing::Values(Lv2Host::kLv2apply, Lv2Host::kLv2file,
                                           Lv2Host::kEcasound),
                         [](const auto& info) { return std::string(HostName(info.param)); });

}  // namespace
}  // namespace levelhawk_lv2_test
