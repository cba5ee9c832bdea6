// Ardour 7 headless: a session with one mono track holding the mono
// Denoiser, bounced through the track's processors. Ardour compensates the
// reported latency, so the bounce lines up with the input as the tool's
// aligned output does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "denoiser_reference.h"
#include "external_programs.h"
#include "float_wav.h"
#include "pin_units.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

constexpr int kRate = 48000;

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

TEST(ArdourTest, ABouncedTrackEqualsTheToolsAlignedDenoiseOfWhatThePlugInSaw) {
  if (!ProgramOnPath("ardour7-lua")) {
    if (InCi()) FAIL() << "ardour7-lua (Debian package ardour) is missing, and CI needs it";
    GTEST_SKIP() << "SKIPPED: ardour7-lua (Debian package ardour) is not installed";
  }
  const DenoiserCase settings = {"peak_40dB_10ms_100ms", -40.0f, 10.0f, 100.0f, 0, "peak", -120.0f};
  const std::vector<float> in = GatedMaterial(kRate, 31);
  const std::string folder = ScratchFolder("ardour_bounce");
  const std::string in_path = folder + "/in.wav";
  const std::string out_path = folder + "/bounced.wav";
  WriteFloatWav(in_path, kRate, {in});

  std::vector<std::string> command = {
      LEVELHAWK_ARDOUR_BOUNCE,        LEVELHAWK_ARDOUR_LUA,      in_path,
      std::to_string(kRate),          std::to_string(in.size()), out_path,
      levelhawk_lv2::kDenoiserMonoUri};
  for (const auto& control :
       DenoiserSettings(levelhawk_lv2::kDenoiserMonoUri, settings, 1).controls) {
    command.push_back(std::to_string(control.second));
  }
  const ProgramResult result = RunProgram(command, {{"LV2_PATH", LEVELHAWK_ARDOUR_LV2_PATH}});
  ASSERT_EQ(result.status, 0) << result.output;
  const Channels bounced = ReadWav(out_path);
  ASSERT_EQ(bounced.size(), 1u);

  // A running Ardour keeps its plug-ins processing between activation and
  // the bounce, so the plug-in has seen silence before the track's first
  // sample, at least a window of it (the script waits for engine cycles).
  // With the peak measure, any silence of a window or more leaves the module
  // in one and the same state: the tool's aligned denoise of a window of
  // zeros and then the input, with those zeros' outputs dropped.
  const size_t window = static_cast<size_t>(
      levelhawk::WindowSamples(kRate, levelhawk::MillisecondsToPinValue(settings.width_ms)));
  std::vector<float> seen(window, 0.0f);
  seen.insert(seen.end(), in.begin(), in.end());
  std::vector<float> expected = ToolDenoised(seen, kRate, settings, folder, false);
  ASSERT_EQ(expected.size(), seen.size());
  expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(window));
  EXPECT_TRUE(SameSamples(expected, bounced[0]));
}

}  // namespace
}  // namespace levelhawk_lv2_test
