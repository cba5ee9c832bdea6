// Control values beyond a port's declared range, given in lv2apply as a user
// gives them (-c SYMBOL VALUE), reach the module held at the range's bound,
// and NaN as the port's default. Each case's material makes the value taken
// as it stands give another output than the bound, so that a missing clamp
// shows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "denoiser_reference.h"
#include "external_hosts.h"
#include "external_programs.h"
#include "harness_reference.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Material { kLoud, kTiny, kSpeechLike, kSilentGaps, kLongSilentGap };

// Bursts at 6 dBFS, above a 0 dBFS threshold; bursts at -140 dBFS, under the
// lowest threshold; the ordinary material; bursts with gaps of exact zeros;
// and one burst, 12 s of zeros, one more.
std::vector<float> MaterialFor(Material material, int rate, uint32_t seed) {
  switch (material) {
    case Material::kLoud:
      return BurstsOverNoise(static_cast<size_t>(rate) * 3, rate, seed, 2.0f);
    case Material::kTiny:
      return BurstsOverNoise(static_cast<size_t>(rate) * 3, rate, seed, 1e-7f, 0.0f);
    case Material::kSpeechLike:
      return GatedMaterial(rate, seed);
    case Material::kSilentGaps:
      return BurstsOverNoise(static_cast<size_t>(rate) * 3, rate, seed, 0.5f, 0.0f);
    case Material::kLongSilentGap: {
      std::vector<float> in = BurstsOverNoise(static_cast<size_t>(rate), rate, seed, 0.5f, 0.0f);
      in.resize(in.size() + static_cast<size_t>(rate) * 12, 0.0f);
      const std::vector<float> more = BurstsOverNoise(static_cast<size_t>(rate), rate, seed + 1);
      in.insert(in.end(), more.begin(), more.end());
      return in;
    }
  }
  return {};
}

struct DenoiserRow {
  const char* what;
  float DenoiserCase::*control;
  float given;  // beyond the range, or NaN
  float taken;  // the bound, or the default
  Material material;
};

TEST(ClampedControlsTest, TheDenoiserHoldsEachControlWithinItsRange) {
  constexpr int kRate = 48000;
  const DenoiserCase base = {"base", -40.0f, 10.0f, 100.0f, 0, "peak", -120.0f};
  const DenoiserRow rows[] = {
      {"threshold above 0 dB", &DenoiserCase::threshold_db, 10.0f, 0.0f, Material::kLoud},
      {"threshold below -120 dB", &DenoiserCase::threshold_db, -200.0f, -120.0f, Material::kTiny},
      {"width below 0.1 ms", &DenoiserCase::width_ms, 0.01f, 0.1f, Material::kSpeechLike},
      {"floor above 0 dB", &DenoiserCase::floor_db, 10.0f, 0.0f, Material::kSpeechLike},
      {"threshold NaN: the default", &DenoiserCase::threshold_db, kNaN, -35.0f,
       Material::kSpeechLike},
  };
  for (const DenoiserRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = ScratchFolder("clamped_denoiser_" + std::to_string(&row - rows));
    const std::vector<float> in = MaterialFor(row.material, kRate, 31);
    DenoiserCase taken = base;
    taken.*row.control = row.taken;
    DenoiserCase given = base;
    given.*row.control = row.given;
    const std::vector<float> expected = HarnessDenoised(in, in, kRate, taken);
    if (!std::isnan(row.given)) {
      ASSERT_FALSE(SameSamples(expected, HarnessDenoised(in, in, kRate, given)))
          << "the value as given must make a difference";
    } else {
      DenoiserCase lowest = base;
      lowest.*row.control = -120.0f;
      ASSERT_FALSE(SameSamples(expected, HarnessDenoised(in, in, kRate, lowest)))
          << "the default must differ from the bound";
    }
    const Channels got =
        RunInHost(Lv2Host::kLv2apply, DenoiserSettings(levelhawk_lv2::kDenoiserMonoUri, given, 1),
                  {in}, kRate, folder);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(SameSamples(expected, got[0]));
  }
}

struct CvRow {
  const char* what;
  int cv;  // 0 Denoise, 1 Width ms, 2 Nopump ms
  float given;
  float taken;
  Material material;
};

// lv2apply feeds a CV port the value given for it on every sample.
TEST(ClampedControlsTest, TheLevelhawk2PlugInHoldsItsCvPortsWithinTheirRanges) {
  constexpr int kRate = 8000;  // the 10 s hold's material stays small
  const char* const symbols[3] = {"denoise", "width_ms", "nopump_ms"};
  // The pins' defaults, but a hold of 10 ms, which the gaps outlast.
  const float held[3] = {0.01f, 1.0f, 1.0f};
  const CvRow rows[] = {
      {"Denoise above 1", 0, 5.0f, 1.0f, Material::kLoud},
      {"Denoise below 0", 0, -1.0f, 0.0f, Material::kSilentGaps},
      {"Nopump ms above 1000", 2, 5000.0f, 1000.0f, Material::kLongSilentGap},
      {"Denoise NaN: the default", 0, kNaN, 0.01f, Material::kSpeechLike},
  };
  for (const CvRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = ScratchFolder("clamped_levelhawk2_" + std::to_string(&row - rows));
    const std::vector<float> in = MaterialFor(row.material, kRate, 32);
    const auto reference = [&](float value) {
      HarnessInput input;
      input.sample_rate = kRate;
      input.in = in;
      std::vector<float>* cv[3] = {&input.denoise, &input.width, &input.nopump};
      for (int i = 0; i < 3; ++i) *cv[i] = Steady(in.size(), i == row.cv ? value : held[i]);
      input.changes = {{0, 6, 0}, {0, 7, 1}};  // peak, rectangle
      return RunHarness(BuiltModuleMain(), input);
    };
    const HarnessStreams expected = reference(row.taken);
    const float other = std::isnan(row.given) ? 0.0f : row.given;  // NaN: against the bound
    ASSERT_FALSE(SameSamples(expected.output, reference(other).output))
        << "the value as given must make a difference";

    PluginSettings settings;
    settings.uri = levelhawk_lv2::kModulePluginUri;
    for (int i = 0; i < 3; ++i) {
      settings.controls.emplace_back(symbols[i], i == row.cv ? row.given : held[i]);
    }
    settings.controls.emplace_back("math", 0.0f);
    settings.controls.emplace_back("mode", 1.0f);
    settings.outputs = 2;
    const Channels got = RunInHost(Lv2Host::kLv2apply, settings, {in}, kRate, folder);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(SameSamples(expected.output, got[0])) << "Output";
    EXPECT_TRUE(SameSamples(expected.preroll, got[1])) << "Preroll";
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
