// The install rule: the bundle lands in PREFIX/lib/lv2 with its eight files,
// and works from there, finding the Module.sep beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "denoiser_reference.h"
#include "external_hosts.h"
#include "external_programs.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

TEST(InstalledBundleTest, TheInstalledBundleHoldsItsFilesAndRunsFromThere) {
  const std::string folder = ScratchFolder("installed");
  const std::string prefix = folder + "/prefix";
  // Installing the lv2 component alone, under a scratch prefix, keeps the rest of the build out of
  // the folder compared below.
  const ProgramResult install = RunProgram({LEVELHAWK_CMAKE, "--install", LEVELHAWK_BUILD_TREE,
                                            "--prefix", prefix, "--component", "lv2"});
  // Without a successful install the directory may not exist, and the iterator below would throw.
  ASSERT_EQ(install.status, 0) << install.output;
  const std::filesystem::path bundle = prefix + "/lib/lv2/levelhawk2.lv2";
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(bundle)) {
    files.insert(entry.path().filename().string());
  }
  // The sets must be equal, so a surplus file fails the test just as a missing one does.
  EXPECT_EQ(files, (std::set<std::string>{"manifest.ttl", "levelhawk2.ttl", "denoiser-mono.ttl",
                                          "denoiser-stereo.ttl", "levelhawk2.so", "Module.sep",
                                          "module.rules", "pins.digest"}));

  // The installed Denoiser gives what the build tree's gives.
  const std::vector<float> in = GatedMaterial(48000, 81);
  // The same values are spelled out again as lv2file arguments below: threshold -40, width 10,
  // hold 100 and release 0. Change both together, or the two runs no longer compare like with
  // like.
  const DenoiserCase settings = {"peak", -40.0f, 10.0f, 100.0f, 0, "peak", -120.0f};
  const PluginSettings plugin = DenoiserSettings(levelhawk_lv2::kDenoiserMonoUri, settings, 1);
  const Channels built = RunInHost(Lv2Host::kLv2file, plugin, {in}, 48000, folder);
  auto environment = Lv2HostEnvironment();
  // The pair is bound by reference so that the new path lands in the environment handed to
  // lv2file, which then looks for plug-ins under the prefix and not in the build tree.
  for (auto& [name, value] : environment) {
    if (name == "LV2_PATH") value = prefix + "/lib/lv2";
  }
  WriteFloatWav(folder + "/in.wav", 48000, {in});
  const ProgramResult run = RunProgram(
      {"lv2file", "-i", folder + "/in.wav", "-o", folder + "/installed.wav", "-p", "threshold:-40",
       "-p", "width:10", "-p", "hold:100", "-p", "release:0", plugin.uri},
      environment);
  ASSERT_EQ(run.status, 0) << run.output;
  const Channels installed = ReadWav(folder + "/installed.wav");
  ASSERT_EQ(built.size(), 1u);
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_TRUE(SameSamples(built[0], installed[0]));
}

}  // namespace
}  // namespace levelhawk_lv2_test
