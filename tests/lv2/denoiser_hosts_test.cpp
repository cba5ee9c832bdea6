// The Denoiser in lv2apply, lv2file and ecasound, none of which compensates
// latency: mono equals `levelhawk denoise --raw` with the same settings,
// stereo with L = R equals mono on both channels, and stereo in general
// equals the harness gating both channels on max(|L|, |R|).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "denoiser_reference.h"
#include "external_hosts.h"
#include "external_programs.h"
#include "harness_reference.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

constexpr int kRate = 48000;

// Values exact in float, so that the tool's options and the ports agree.
constexpr DenoiserCase kCases[] = {
    {"peak_40dB_10ms_100ms", -40.0f, 10.0f, 100.0f, 0, "peak", -120.0f},
    {"rms_30dB_5ms_50ms", -30.0f, 5.0f, 50.0f, 2, "rms", -120.0f},
    {"avgabs_44dB_2ms_0ms_floor_20dB", -44.0f, 2.0f, 0.0f, 1, "avgabs", -20.0f},
};

class DenoiserInHostTest : public ::testing::TestWithParam<Lv2Host> {
 protected:
  std::string Folder(const char* what, const DenoiserCase& settings) const {
    return ScratchFolder(std::string("denoiser_") + what + "_" + HostName(GetParam()) + "_" +
                         settings.name);
  }
};

TEST_P(DenoiserInHostTest, MonoEqualsTheRawDenoiseOfTheTool) {
  const std::vector<float> in = GatedMaterial(kRate, 21);
  for (const DenoiserCase& settings : kCases) {
    SCOPED_TRACE(settings.name);
    const std::string folder = Folder("mono", settings);
    const std::vector<float> expected = ToolDenoised(in, kRate, settings, folder, true);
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
      linked[i] = LargerMagnitude(left[i], right[i]);
    }
    const Channels got =
        RunInHost(GetParam(), DenoiserSettings(levelhawk_lv2::kDenoiserStereoUri, settings, 2),
                  {left, right}, kRate, Folder("stereo", settings));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(SameSamples(HarnessDenoised(linked, left, kRate, settings), got[0])) << "left";
    EXPECT_TRUE(SameSamples(HarnessDenoised(linked, right, kRate, settings), got[1])) << "right";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, DenoiserInHostTest,
                         ::testing::Values(Lv2Host::kLv2apply, Lv2Host::kLv2file,
                                           Lv2Host::kEcasound),
                         [](const auto& info) { return std::string(HostName(info.param)); });

}  // namespace
}  // namespace levelhawk_lv2_test
