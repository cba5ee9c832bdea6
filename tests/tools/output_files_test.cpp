// How outputs reach the disk: whole or not at all, with the mode that the
// umask allows, and never through an input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

class OutputFileTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    std::vector<float> x;
    for (uint32_t n = 0; n < 3000; ++n) x.push_back(static_cast<float>(0.5 * Noise(4, n)));
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {x});
  }
};

class UmaskTest : public OutputFileTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(UmaskTest, EveryOutputGetsMode0666LessTheUmask) {
  const std::vector<std::vector<std::string>> commands = {
      {"denoise", Path("in.wav"), Path("denoised.wav")},
      {"envelope", Path("in.wav"), Path("envelope.wav"), "--preroll", Path("preroll.flac")},
      {"plot", Path("in.wav"), Path("plot.png"), "--size", "400x300"},
      {"demo", Path("demo")},
  };
  for (const auto& arguments : commands) {
    const ToolRun run = RunTool(arguments, GetParam());
    EXPECT_EQ(0, run.exit_status) << CommandText(arguments) << "\n" << run.err;
  }
  for (const char* name :
       {"denoised.wav", "envelope.wav", "preroll.flac", "plot.png", "demo/input.wav",
        "demo/denoised.wav", "demo/envelope.wav", "demo/plot.png"}) {
    struct stat status;
    ASSERT_EQ(0, stat(Path(name).c_str(), &status)) << name;
    EXPECT_EQ(0666u & ~GetParam(), status.st_mode & 07777u) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Umasks, UmaskTest, ::testing::Values(022, 027, 077, 002, 0),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Umask%04o", info.param);
                           return std::string(name);
                         });

TEST_F(OutputFileTest, ASuccessfulRunReplacesAnExistingOutputAndLeavesNoTemporaryFile) {
  WriteBytes(Path("out.wav"), "an older file");
  Succeed({"denoise", Path("in.wav"), Path("out.wav")});
  EXPECT_EQ(3000u, ReadAudio(Path("out.wav")).channels[0].size());
  EXPECT_EQ((std::vector<std::string>{"in.wav", "out.wav"}), FolderEntries(folder));
}

TEST_F(OutputFileTest, AFailedRunLeavesAnExistingOutputAsItWas) {
  WriteBytes(Path("out.wav"), "an older file");
  const ToolRun run =
      RunTool({"denoise", "--module", LEVELHAWK_NULL_MAIN_MODULE, Path("in.wav"), Path("out.wav")});
  EXPECT_EQ(6, run.exit_status);
  EXPECT_EQ("an older file", ReadBytes(Path("out.wav")));
  EXPECT_EQ((std::vector<std::string>{"in.wav", "out.wav"}), FolderEntries(folder));
}

TEST_F(OutputFileTest, TheOutputsContainerComesFromItsExtension) {
  struct Case {
    const char* name;
    int container;
  };
  for (const Case& c : {Case{"out.wav", SF_FORMAT_WAV}, Case{"out.flac", SF_FORMAT_FLAC},
                        Case{"out.aif", SF_FORMAT_AIFF}, Case{"out.AIFF", SF_FORMAT_AIFF},
                        Case{"out.ogg", SF_FORMAT_OGG}}) {
    Succeed({"denoise", Path("in.wav"), Path(c.name)});
    const AudioRead read = ReadAudio(Path(c.name));
    EXPECT_EQ(c.container, read.format & SF_FORMAT_TYPEMASK) << c.name;
    EXPECT_EQ(8000, read.rate) << c.name;
    EXPECT_EQ(3000u, read.channels[0].size()) << c.name;
  }
}

TEST_F(OutputFileTest, FormatOverridesTheInputsSampleFormat) {
  struct Case {
    const char* format;
    const char* name;
    int expected;
  };
  for (const Case& c : {Case{nullptr, "keep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                        Case{"float", "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                        Case{"pcm24", "pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                        Case{"pcm16", "pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}}) {
    std::vector<std::string> arguments{"envelope", Path("in.wav"), Path(c.name)};
    if (c.format != nullptr) arguments.insert(arguments.end(), {"--format", c.format});
    Succeed(arguments);
    EXPECT_EQ(c.expected, ReadAudio(Path(c.name)).format) << c.name;
  }
}

TEST_F(OutputFileTest, FullScaleIsTheLargestCodeAndOversClipInsteadOfWrapping) {
  // A rectangle is exactly 1.0 while open, one step above the largest code:
  // it is written as that code, with one note and no warning; values beyond
  // 1.0 clip, and one warning counts them.
  const ToolRun run = RunTool({"envelope", Path("in.wav"), Path("gate.wav"), "--mode", "rectangle",
                               "--threshold", "-infdB", "--raw"});
  EXPECT_EQ(0, run.exit_status) << run.err;
  const AudioRead gate = ReadAudio(Path("gate.wav"));
  EXPECT_EQ(SF_FORMAT_WAV | SF_FORMAT_PCM_16, gate.format);
  EXPECT_EQ(32767 << 16, gate.codes[0][2000]);
  const auto full = std::count(gate.codes[0].begin(), gate.codes[0].end(), 32767 << 16);
  EXPECT_GT(full, 0);
  EXPECT_EQ("note: '" + Path("gate.wav") + "': " + std::to_string(full) +
                " samples of exactly 1.0 written as the largest PCM code, which PCM has for full "
                "scale; --format float keeps them exact\n",
            run.err);
  // Twice full scale, as a threshold file can carry it into Output: overs.
  Channels loud(1, std::vector<float>(4000, 2.0f));
  WriteAudio(Path("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, loud);
  const ToolRun over = RunTool({"run", Path("loud.wav"), Path("over.wav"), "--format", "pcm16"});
  EXPECT_EQ(0, over.exit_status) << over.err;
  EXPECT_NE(std::string::npos, over.err.find("samples clipped at full scale")) << over.err;
}

// envelope --preroll writes two files as one: when either rename fails
// (injected through LD_PRELOAD), both names hold what they held before, or
// nothing where there was nothing, and no temporary file is left.
TEST_F(OutputFileTest, PrerollAndOutputTakeTheirNamesTogetherOrNotAtAll) {
  const struct {
    const char* fail_rename_to;  // empty: no failure
    bool existed;
  } cases[] = {{"pre.wav", true}, {"env.wav", true}, {"pre.wav", false}, {"", true}};
  const std::string asan =
      std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  for (const auto& c : cases) {
    const std::string what = std::string("failing ") + c.fail_rename_to +
                             (c.existed ? " over older files" : " with no files before");
    std::remove(Path("env.wav").c_str());
    std::remove(Path("pre.wav").c_str());
    if (c.existed) {
      WriteBytes(Path("env.wav"), "older env");
      WriteBytes(Path("pre.wav"), "older pre");
    }
    setenv("LD_PRELOAD", LEVELHAWK_RENAME_FAILURE_SHIM, 1);
    setenv("LEVELHAWK_TEST_FAIL_RENAME_TO", c.fail_rename_to, 1);
    // The shim comes before the sanitizers' runtime in the library list.
    setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
    const ToolRun run =
        RunTool({"envelope", "-q", Path("in.wav"), Path("env.wav"), "--preroll", Path("pre.wav")});
    unsetenv("LD_PRELOAD");
    unsetenv("LEVELHAWK_TEST_FAIL_RENAME_TO");
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    if (*c.fail_rename_to == '\0') {
      EXPECT_EQ(0, run.exit_status) << what << "\n" << run.err;
      EXPECT_EQ(3000u, ReadAudio(Path("env.wav")).channels[0].size()) << what;
      EXPECT_EQ(3000u, ReadAudio(Path("pre.wav")).channels[0].size()) << what;
    } else {
      EXPECT_EQ(5, run.exit_status) << what << "\n" << run.err;
      EXPECT_EQ(
          "error: cannot write '" + Path(c.fail_rename_to) + "': " + std::strerror(EIO) + "\n",
          run.err)
          << what;
      if (c.existed) {
        EXPECT_EQ("older env", ReadBytes(Path("env.wav"))) << what;
        EXPECT_EQ("older pre", ReadBytes(Path("pre.wav"))) << what;
      } else {
        EXPECT_FALSE(Exists(Path("env.wav"))) << what;
        EXPECT_FALSE(Exists(Path("pre.wav"))) << what;
      }
    }
    for (const std::string& name : FolderEntries(folder)) {
      EXPECT_EQ(std::string::npos, name.find(".levelhawk-tmp-")) << what << ": " << name;
    }
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
