// The drop-in is the only file `levelhawk live` writes, and it must never
// take a file it did not write for its own: what it renders reads back as the
// same settings, and any change by hand, however small, reads as edited.
#include "live/dropin_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// Gives a test its own new folder under /tmp. The two folders inside m_path don't exist after
// SetUp, so the first WriteDropIn of a test has to make them.
class DropInFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/levelhawk-dropin-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_path = m_folder + "/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf";
  }
  // rmdir takes only empty folders, hence the file first and then the innermost folder outwards.
  // The results are ignored because a test that only renders leaves no file or subfolders to
  // remove.
  void TearDown() override {
    std::remove(m_path.c_str());
    rmdir((m_folder + "/pipewire/pipewire.conf.d").c_str());
    rmdir((m_folder + "/pipewire").c_str());
    rmdir(m_folder.c_str());
  }
  // Creates or truncates the file but no folder, so WriteDropIn must have run before. The
  // temporary stream closes at the end of the statement, so the text is in the file before the
  // next read.
  void Overwrite(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }

  std::string m_folder;
  std::string m_path;
};

LiveSettings Unusual() {
  LiveSettings settings;
  settings.threshold_db = -43.7;
  settings.width_ms = 2.5;
  settings.hold_ms = 0.0;
  settings.release_ms = 300.0;
  settings.floor_db = -30.0;
  settings.stereo = true;
  settings.source = "alsa_input.usb-Mic-00.analog-stereo";
  return settings;
}

TEST_F(DropInFileTest, WhatIsWrittenReadsBackAsTheSameSettings) {
  // No file at all is a kind of its own, apart from an empty file, which reads as edited.
  EXPECT_EQ(ReadDropIn(m_path).kind, DropInContents::Kind::kMissing);
  for (const LiveSettings& settings : {LiveSettings{}, Unusual()}) {
    WriteDropIn(m_path, RenderDropIn(settings));
    const DropInContents read = ReadDropIn(m_path);
    ASSERT_EQ(read.kind, DropInContents::Kind::kOurs);
    // -43.7 has no exact binary form, so the threshold is compared after rounding to float; the
    // numbers below must match exactly.
    EXPECT_EQ(static_cast<float>(read.settings.threshold_db),
              static_cast<float>(settings.threshold_db));
    EXPECT_EQ(read.settings.width_ms, settings.width_ms);
    EXPECT_EQ(read.settings.hold_ms, settings.hold_ms);
    EXPECT_EQ(read.settings.release_ms, settings.release_ms);
    EXPECT_EQ(read.settings.floor_db, settings.floor_db);
    EXPECT_EQ(read.settings.stereo, settings.stereo);
    EXPECT_EQ(read.settings.source, settings.source);
  }
}

TEST_F(DropInFileTest, TheFilterChainNamesThePlugInItsControlsAndTheSource) {
  // Only the rendered text is searched and nothing is written. Whole numbers appear without a
  // decimal part: 300.0 as 300, -30.0 as -30.
  const std::string text = RenderDropIn(Unusual());
  for (const char* part :
       {"libpipewire-module-filter-chain", "plugin = \"urn:levelhawk2:denoiser-stereo\"",
        "\"threshold\" = -43.7", "\"release\" = 300", "\"floor\" = -30",
        "audio.position = [ FL FR ]", "target.object = \"alsa_input.usb-Mic-00.analog-stereo\"",
        "media.class = \"Audio/Source\"",
        "node.description = \"Levelhawk2 de-noised microphone\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // Without a source named, the session manager picks the default one.
  EXPECT_EQ(RenderDropIn(LiveSettings{}).find("target.object"), std::string::npos);
}

TEST_F(DropInFileTest, AnyChangeByHandReadsAsEdited) {
  const std::string ours = RenderDropIn(Unusual());
  WriteDropIn(m_path, ours);
  // The untouched file must read as ours first, or the edited results below would prove nothing.
  ASSERT_EQ(ReadDropIn(m_path).kind, DropInContents::Kind::kOurs);
  const size_t threshold = ours.find("\"threshold\" = -43.7");
  const size_t settings = ours.find("threshold=-43.7");
  // Without these checks a failed search would go unnoticed: npos + 17 wraps round to 16, and some
  // unrelated character would be changed.
  ASSERT_NE(threshold, std::string::npos);
  ASSERT_NE(settings, std::string::npos);
  std::string one_digit = ours;
  one_digit[threshold + 17] = '8';
  std::string both_lines = one_digit;
  both_lines[settings + 14] = '8';  // the settings line agrees, the digest does not
  std::string comment_added = ours;
  comment_added.insert(0, "# mine\n");
  const std::string cases[] = {one_digit,
                               both_lines,
                               comment_added,
                               ours + "\n",
                               ours.substr(0, ours.size() - 1),
                               "context.modules = [ ]\n",
                               ""};
  for (const std::string& text : cases) {
    Overwrite(text);
    EXPECT_EQ(ReadDropIn(m_path).kind, DropInContents::Kind::kEdited) << text;
  }
}

TEST_F(DropInFileTest, ARewriteReplacesTheFileWhole) {
  WriteDropIn(m_path, RenderDropIn(LiveSettings{}));
  WriteDropIn(m_path, RenderDropIn(Unusual()));
  std::ifstream file(m_path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, RenderDropIn(Unusual()));
}

TEST(DropInPathTest, FollowsXdgConfigHomeElseHome) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copies are taken because setenv and unsetenv may invalidate what getenv returned; afterwards
  // the pointers only tell whether a variable was set.
  const std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(DropInPath(), "/x/config/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf");
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DropInPath(), "/home/u/.config/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_THROW(DropInPath(), ToolError);
  // Both variables are unset by now, so one that was missing at the start needs no restoring. The
  // checks above are EXPECTs, which don't return on failure, so a failed one still gets here.
  if (saved_xdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (saved_home) setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace levelhawk_tool
