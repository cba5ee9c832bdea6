// The "Levelhawk2" plug-in in lv2apply, lv2file and ecasound gives Output and
// Preroll bit-identical to the module driven by the harness with the pins'
// defaults: lv2apply feeds the CV ports their declared defaults, lv2file and
// ecasound leave them unconnected, so the plug-in feeds the pins' own.
#include <gtest/gtest.h>

#include <algorithm>

#include "external_hosts.h"
#include "external_programs.h"
#include "harness_reference.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

constexpr int kRate = 48000;

struct ListCase {
  const char* name;
  int32_t math;
  int32_t mode;
};
constexpr ListCase kListCases[] = {
    {"peak_continuous", 0, 0},
    {"avgabs_rectangle", 1, 1},
    {"rms_trapezoid", 2, 2},
};

class ModulePluginInHostTest : public ::testing::TestWithParam<Lv2Host> {};

TEST_P(ModulePluginInHostTest, OutputAndPrerollEqualTheHarnessWithThePinDefaults) {
  const Lv2Host host = GetParam();
  const std::vector<float> in = GatedMaterial(kRate, 11);
  for (const ListCase& lists : kListCases) {
    SCOPED_TRACE(lists.name);
    HarnessInput reference;
    reference.sample_rate = kRate;
    reference.in = in;
    reference.denoise = Steady(in.size(), 0.01f);  // ".01"
    reference.width = Steady(in.size(), 1.0f);     // "1"
    reference.nopump = Steady(in.size(), 100.0f);  // "100"
    reference.changes = {{0, 6, lists.math}, {0, 7, lists.mode}};
    const HarnessStreams expected = RunHarness(BuiltModuleMain(), reference);
    // The material makes the gate open and close.
    ASSERT_NE(std::count(expected.output.begin(), expected.output.end(), 0.0f), 0);
    ASSERT_GT(*std::max_element(expected.output.begin(), expected.output.end()), 0.0f);

    PluginSettings settings;
    settings.uri = levelhawk_lv2::kModulePluginUri;
    settings.controls = {{"math", static_cast<float>(lists.math)},
                         {"mode", static_cast<float>(lists.mode)}};
    settings.outputs = 2;
    const Channels got =
        RunInHost(host, settings, {in}, kRate,
                  ScratchFolder(std::string("module_") + HostName(host) + "_" + lists.name));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(SameSamples(expected.output, got[0])) << "Output";
    EXPECT_TRUE(SameSamples(expected.preroll, got[1])) << "Preroll";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ModulePluginInHostTest,
                         ::testing::Values(Lv2Host::kLv2apply, Lv2Host::kLv2file,
                                           Lv2Host::kEcasound),
                         [](const auto& info) { return std::string(HostName(info.param)); });

}  // namespace
}  // namespace levelhawk_lv2_test
