// How outputs reach the disk: whole or not at all, with the mode that the
// umask allows, and never through an input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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
  // it is written as that code, with one note and no warning, in u-law and
  // A-law too (libsndfile's own conversion reads past its table); values
  // beyond 1.0 clip, and one warning counts them.
  struct Case {
    const char* name;
    int format;
  };
  for (const Case& c :
       {Case{"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        Case{"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW}, Case{"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW},
        Case{"ulaw-au", SF_FORMAT_AU | SF_FORMAT_ULAW}}) {
    const bool au = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AU;
    const std::string in = Path(std::string(c.name) + (au ? ".au" : ".wav"));
    const std::string gate_path = Path(std::string("gate-") + c.name + (au ? ".au" : ".wav"));
    WriteAudio(in, c.format, 8000, {ReadAudio(Path("in.wav")).channels[0]});
    const ToolRun run = RunTool(
        {"envelope", in, gate_path, "--mode", "rectangle", "--threshold", "-infdB", "--raw"});
    EXPECT_EQ(0, run.exit_status) << c.name << "\n" << run.err;
    const AudioRead gate = ReadAudio(gate_path);
    EXPECT_EQ(c.format, gate.format) << c.name;
    ASSERT_EQ(3000u, gate.codes[0].size()) << c.name;
    const int32_t top = *std::max_element(gate.codes[0].begin(), gate.codes[0].end());
    if (c.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
      EXPECT_EQ(32767 << 16, top);
    }
    EXPECT_EQ(top, gate.codes[0][2000]) << c.name;
    const auto full = std::count(gate.codes[0].begin(), gate.codes[0].end(), top);
    EXPECT_EQ("note: '" + gate_path + "': " + std::to_string(full) +
                  " samples of exactly 1.0 written as the largest PCM code, which PCM has for "
                  "full scale; --format float keeps them exact\n",
              run.err)
        << c.name;
  }
  // Twice full scale, as a threshold file can carry it into Output: overs.
  Channels loud(1, std::vector<float>(4000, 2.0f));
  WriteAudio(Path("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, loud);
  const ToolRun over = RunTool({"run", Path("loud.wav"), Path("over.wav"), "--format", "pcm16"});
  EXPECT_EQ(0, over.exit_status) << over.err;
  EXPECT_NE(std::string::npos, over.err.find("samples clipped at full scale")) << over.err;
}

// Output names up to the longest a file system takes (255 bytes here): the
// temporary name beside them, and the previous file's kept name, are
// shortened to fit, never between the bytes of one UTF-8 character.
TEST_F(OutputFileTest, TheLongestNamesAFileSystemTakesCanBeWritten) {
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += "\xc3\xa9";
  const std::string names[] = {
      std::string(251, 'a') + ".wav", std::string(228, 'b') + ".wav", accented + ".wav",
      std::string(200, 'c') + "\xe6\x97\xa5" + std::string(48, 'c') + ".wav"};
  for (const std::string& name : names) {
    ASSERT_LE(name.size(), 255u);
    // The same length, for the second output of envelope.
    const std::string preroll = name.substr(0, name.size() - 6) + "x.flac";
    std::filesystem::create_directories(Path("env"));
    // Twice: over no file, then over the previous one.
    for (int round = 0; round < 2; ++round) {
      Succeed({"denoise", Path("in.wav"), Path(name)});
      Succeed({"envelope", "-q", Path("in.wav"), Path("env/" + name), "--preroll",
               Path("env/" + preroll)});
    }
    EXPECT_EQ(3000u, ReadAudio(Path(name)).channels.at(0).size()) << name.size();
    EXPECT_EQ(3000u, ReadAudio(Path("env/" + preroll)).channels.at(0).size()) << name.size();
    for (const std::string& where : {folder, Path("env")}) {
      for (const std::string& entry : FolderEntries(where)) {
        EXPECT_EQ(std::string::npos, entry.find(".levelhawk-tmp-")) << entry;
      }
    }
  }
}

// A symbolic link to a regular file is written through: the file it leads
// to takes the new contents, atomically, and the link stays a link. One to
// a file yet to be made makes that file.
TEST_F(OutputFileTest, ALinkToAFileIsWrittenThroughAndStaysALink) {
  std::filesystem::create_directories(Path("real"));
  struct Case {
    const char* link;
    const char* points_to;  // as written in the link
    const char* target;     // the file it leads to, from the test's folder
    bool target_exists;
  };
  const Case cases[] = {
      {"absolute.wav", nullptr, "real/a.wav", true},
      {"relative.wav", "real/b.wav", "real/b.wav", true},
      {"dangling.wav", "real/new.wav", "real/new.wav", false},
      {"chain.wav", "relative.wav", "real/b.wav", true},
  };
  for (const Case& c : cases) {
    if (c.target_exists) WriteBytes(Path(c.target), "older");
    const std::string points_to = c.points_to != nullptr ? c.points_to : Path(c.target);
    std::filesystem::remove(Path(c.link));
    std::filesystem::create_symlink(points_to, Path(c.link));
    Succeed({"denoise", Path("in.wav"), Path(c.link)});
    EXPECT_TRUE(std::filesystem::is_symlink(Path(c.link))) << c.link;
    EXPECT_EQ(points_to, std::filesystem::read_symlink(Path(c.link)).string()) << c.link;
    EXPECT_EQ(3000u, ReadAudio(Path(c.target)).channels.at(0).size()) << c.link;
    for (const std::string& where : {folder, Path("real")}) {
      for (const std::string& name : FolderEntries(where)) {
        EXPECT_EQ(std::string::npos, name.find(".levelhawk-tmp-")) << c.link << ": " << name;
      }
    }
  }
}

// A path that leads to the tool's own standard output (a link to
// /proc/self/fd/1, as /dev/stdout is) is written there, as "-" would be,
// and the link is left alone.
TEST_F(OutputFileTest, ALinkToStandardOutputIsWrittenAsAStream) {
  std::filesystem::create_symlink("/proc/self/fd/1", Path("stdout-link"));
  // Standard output redirected to a file by the shell, not a pipe.
  const int status =
      std::system(("'" + std::string(LEVELHAWK_TOOL_PATH) + "' denoise -q --type wav '" +
                   Path("in.wav") + "' '" + Path("stdout-link") + "' > '" + Path("out.wav") +
                   "' 2> '" + Path("err.txt") + "' < /dev/null")
                      .c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadBytes(Path("err.txt"));
  EXPECT_EQ("", ReadBytes(Path("err.txt")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("stdout-link")));
  EXPECT_EQ(3000u, ReadAudio(Path("out.wav")).channels.at(0).size());
}

// /dev/stdout itself, redirected to a file, as root and as nobody. It runs
// in a private mount namespace whose /dev is a folder of the test's, so
// that a tool that replaced the link could never harm the real one.
TEST_F(OutputFileTest, DevStdoutRedirectedToAFileGetsTheAudioAsRootAndAsAnotherUser) {
  if (geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "needs root and a private mount namespace (unshare -m)";
  }
  // nobody runs copies of the tool and the module on a copy of the input,
  // in a folder of its own under the temporary folder: the build tree may
  // lie where nobody cannot reach (under /root) or be made under any umask.
  std::string shared =
      (std::filesystem::temp_directory_path() / "levelhawk-nobody-XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(shared.data()));
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::filesystem::remove_all(path); }
  } removed{shared};
  chmod(shared.c_str(), 0755);
  const std::string tool = shared + "/levelhawk";
  const std::string module = shared + "/Module.sep";
  const std::string input = shared + "/in.wav";
  std::filesystem::copy_file(LEVELHAWK_TOOL_PATH, tool);
  std::filesystem::copy_file(LEVELHAWK_MODULE_PATH, module);
  std::filesystem::copy_file(Path("in.wav"), input);
  chmod(tool.c_str(), 0755);
  chmod(module.c_str(), 0755);
  chmod(input.c_str(), 0644);
  const std::string dev = Path("dev");
  std::filesystem::create_directories(dev);
  std::filesystem::create_symlink("/proc/self/fd/1", dev + "/stdout");
  for (const char* as : {"", "setpriv --reuid=65534 --regid=65534 --clear-groups "}) {
    const std::string out = Path(*as == '\0' ? "root.wav" : "nobody.wav");
    WriteBytes(Path("run.sh"), "set -e\nfor n in null zero urandom random; do\n  : > '" + dev +
                                   "'/$n\n  mount --bind /dev/$n '" + dev + "'/$n\ndone\n" +
                                   "mount --rbind '" + dev + "' /dev\nexec " + as + "'" + tool +
                                   "' denoise -q --module '" + module + "' --type wav '" + input +
                                   "' /dev/stdout > '" + out + "' 2> '" + out + ".err'\n");
    const int status = std::system(
        ("unshare -m --propagation private sh '" + Path("run.sh") + "' < /dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (*as == '\0' ? "as root: " : "as nobody: ") << ReadBytes(out + ".err");
    EXPECT_EQ("", ReadBytes(out + ".err"));
    EXPECT_TRUE(std::filesystem::is_symlink(dev + "/stdout")) << out;
    EXPECT_EQ(3000u, ReadAudio(out).channels.at(0).size()) << out;
    for (const std::string& name : FolderEntries(dev)) {
      EXPECT_EQ(std::string::npos, name.find(".levelhawk-tmp-")) << out << ": " << name;
    }
  }
}

// Runs levelhawk with `shim` preloaded and `variable`=`value` in its
// environment.
ToolRun RunWithShim(const std::vector<std::string>& arguments, const char* shim,
                    const char* variable, const std::string& value) {
  const std::string asan =
      std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  setenv("LD_PRELOAD", shim, 1);
  setenv(variable, value.c_str(), 1);
  // The shim comes before the sanitizers' runtime in the library list.
  setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
  const ToolRun run = RunTool(arguments);
  unsetenv("LD_PRELOAD");
  unsetenv(variable);
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  return run;
}

// The commands that write two files as one: envelope's OUT and --preroll,
// run's OUT and an --out file. Each writes env.wav and pre.wav.
std::vector<std::vector<std::string>> TwoFileCommands(const std::string& folder) {
  const std::string in = folder + "/in.wav";
  const std::string env = folder + "/env.wav";
  const std::string pre = folder + "/pre.wav";
  return {{"envelope", "-q", in, env, "--preroll", pre},
          {"run", "--module", LEVELHAWK_MODULE_PATH, "--out", "Preroll=" + pre, in, env}};
}

// When either rename fails (injected through LD_PRELOAD), both names hold
// what they held before, or nothing where there was nothing, and no
// temporary file is left.
TEST_F(OutputFileTest, TwoOutputsTakeTheirNamesTogetherOrNotAtAll) {
  const struct {
    const char* fail_rename_to;  // empty: no failure
    bool existed;
  } cases[] = {{"pre.wav", true}, {"env.wav", true}, {"pre.wav", false}, {"", true}};
  for (const std::vector<std::string>& arguments : TwoFileCommands(folder)) {
    for (const auto& c : cases) {
      const std::string what = arguments[0] + ", failing " + c.fail_rename_to +
                               (c.existed ? " over older files" : " with no files before");
      std::remove(Path("env.wav").c_str());
      std::remove(Path("pre.wav").c_str());
      if (c.existed) {
        WriteBytes(Path("env.wav"), "older env");
        WriteBytes(Path("pre.wav"), "older pre");
      }
      const ToolRun run = RunWithShim(arguments, LEVELHAWK_RENAME_FAILURE_SHIM,
                                      "LEVELHAWK_TEST_FAIL_RENAME_TO", c.fail_rename_to);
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
}

// A file that cannot be flushed to the disk (fsync failing with EIO,
// through LD_PRELOAD) is never renamed over the previous one: the run fails
// with the output's status, and the older file stays.
TEST_F(OutputFileTest, AnOutputThatCannotBeFlushedLeavesTheOlderFile) {
  // Each command with the output it flushes first, which the error names.
  std::vector<std::pair<std::vector<std::string>, std::string>> commands;
  const std::vector<std::vector<std::string>> two = TwoFileCommands(folder);
  commands.emplace_back(two[0], "env.wav");
  commands.emplace_back(two[1], "pre.wav");  // run's --out files come before OUT
  commands.emplace_back(std::vector<std::string>{"denoise", Path("in.wav"), Path("env.wav")},
                        "env.wav");
  commands.emplace_back(
      std::vector<std::string>{"plot", Path("in.wav"), Path("env.png"), "--size", "400x300"},
      "env.png");
  for (const auto& [arguments, named] : commands) {
    const std::string first = arguments[0] == "plot" ? "env.png" : "env.wav";
    WriteBytes(Path(first), "older env");
    WriteBytes(Path("pre.wav"), "older pre");
    const ToolRun run =
        RunWithShim(arguments, LEVELHAWK_FSYNC_FAILURE_SHIM, "LEVELHAWK_TEST_FAIL_FSYNC", "1");
    EXPECT_EQ(5, run.exit_status) << CommandText(arguments) << "\n" << run.err;
    EXPECT_EQ("error: cannot write '" + Path(named) + "': " + std::strerror(EIO) + "\n", run.err)
        << CommandText(arguments);
    EXPECT_EQ("older env", ReadBytes(Path(first))) << CommandText(arguments);
    EXPECT_EQ("older pre", ReadBytes(Path("pre.wav"))) << CommandText(arguments);
    for (const std::string& name : FolderEntries(folder)) {
      EXPECT_EQ(std::string::npos, name.find(".levelhawk-tmp-")) << arguments[0] << ": " << name;
    }
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
