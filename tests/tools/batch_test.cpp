// Batches: many inputs in one command, into a folder or beside themselves,
// on every core. Collisions are refused before anything runs, and one
// failed file does not stop the others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// Gives each test three short stereo files, two WAV and one FLAC, and an empty folder out. The
// tests count on both: they compare the folder's whole listing, so any extra file left there fails
// them.
class BatchTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    for (const char* name : {"a.wav", "b.flac", "c.wav"}) {
      std::vector<float> x;
      for (uint32_t n = 0; n < 9000; ++n) {
        // Rounding to the 16-bit grid lets the files hold the signal exactly. Even the quiet half
        // survives: 0.001 of 32768 is about 33 codes. The first letter of the name is the seed, so
        // the three signals differ.
        x.push_back(OnPcmGrid((n % 3000 < 1500 ? 0.5 : 0.001) * Noise(name[0], n), 16));
      }
      const bool flac = std::string(name).find(".flac") != std::string::npos;
      WriteAudio(Path(name), (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16, 16000,
                 {x, x});
    }
    mkdir(Path("out").c_str(), 0755);
  }

  // Each error line of a run.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
};

TEST_F(BatchTest, EachResultEqualsItsSingleRunAndTakesItsInputsName) {
  // One thread, one for each file, and more threads than files; the results must not depend on
  // which.
  for (const char* jobs : {"1", "3", "16"}) {
    Succeed(
        {"denoise", "-j", jobs, Path("a.wav"), Path("b.flac"), Path("c.wav"), "-o", Path("out")});
    // Later rounds write over the outputs of earlier ones, and the listing shows that no temporary
    // file remains beside them.
    EXPECT_EQ((std::vector<std::string>{"a.wav", "b.flac", "c.wav"}), FolderEntries(Path("out")))
        << jobs;
    for (const char* name : {"a.wav", "b.flac", "c.wav"}) {
      Succeed({"denoise", Path(name), Path(std::string("single-") + name)});
      // Integer codes are compared, so the samples must agree exactly; the headers are not part of
      // the comparison.
      EXPECT_EQ(ReadAudio(Path(std::string("single-") + name)).codes,
                ReadAudio(Path("out/") + name).codes)
          << name << " with -j " << jobs;
    }
  }
}

TEST_F(BatchTest, SuffixWritesBesideTheInputsAndPlotsGetPngNames) {
  Succeed({"envelope", "--suffix", "-env", Path("a.wav"), Path("b.flac")});
  EXPECT_TRUE(Exists(Path("a-env.wav")));
  // The mask keeps the container type and drops the sample encoding: a FLAC input gives a FLAC
  // output.
  EXPECT_EQ(SF_FORMAT_FLAC, ReadAudio(Path("b-env.flac")).format & SF_FORMAT_TYPEMASK);
  Succeed({"plot", "--size", "400x300", "-o", Path("out"), "--suffix", "-plot", Path("a.wav"),
           Path("c.wav")});
  // With both options the suffix goes before the new extension: a.wav gives out/a-plot.png.
  EXPECT_EQ((std::vector<std::string>{"a-plot.png", "c-plot.png"}), FolderEntries(Path("out")));
}

TEST_F(BatchTest, OneFailedFileDoesNotStopTheOthersAndTheWorstStatusWins) {
  WriteBytes(Path("text.wav"), "not audio at all, but long enough to be read as a header....");
  // One thread runs the files in the order given: the worse failure comes
  // first in one order and last in the other; every core, in any order.
  const std::vector<std::vector<std::string>> orders = {
      {"-j", "1", Path("a.wav"), Path("text.wav"), Path("missing.wav"), Path("c.wav")},
      {"-j", "1", Path("c.wav"), Path("missing.wav"), Path("text.wav"), Path("a.wav")},
      {Path("a.wav"), Path("text.wav"), Path("missing.wav"), Path("c.wav")},
  };
  for (const std::vector<std::string>& order : orders) {
    // Outputs left from the previous order would otherwise hide a file that was not written in
    // this one.
    std::filesystem::remove_all(Path("out"));
    mkdir(Path("out").c_str(), 0755);
    std::vector<std::string> arguments{"denoise", "-o", Path("out")};
    arguments.insert(arguments.end(), order.begin(), order.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(4, run.exit_status) << CommandText(arguments);  // unsupported (4) beats missing (3)
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(2u, lines.size()) << run.err;
    // Counts the lines that both start as an error and hold the file's full path, so each failure
    // must be reported once and by name.
    auto names = [&](const std::string& name) {
      return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.rfind("error: ", 0) == 0 && line.find(Path(name)) != std::string::npos;
      });
    };
    EXPECT_EQ(1, names("text.wav")) << run.err;
    EXPECT_EQ(1, names("missing.wav")) << run.err;
    // Only the two good inputs leave a file; the failed ones leave no partial output, and c.wav is
    // complete although failures came before it in some orders.
    EXPECT_EQ((std::vector<std::string>{"a.wav", "c.wav"}), FolderEntries(Path("out")));
    EXPECT_EQ(9000u, ReadAudio(Path("out/c.wav")).channels[0].size());
  }
}

TEST_F(BatchTest, CollisionsAreRefusedBeforeAnythingRuns) {
  mkdir(Path("x").c_str(), 0755);
  mkdir(Path("y").c_str(), 0755);
  // The copies share the name in.wav but differ in content, so two inputs would both map to
  // out/in.wav. With -o x, the output of x/in.wav would be that input itself.
  WriteBytes(Path("x/in.wav"), ReadBytes(Path("a.wav")));
  WriteBytes(Path("y/in.wav"), ReadBytes(Path("c.wav")));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {"TwoInputsOneName",
       {"denoise", Path("a.wav"), Path("x/in.wav"), Path("y/in.wav"), "-o", Path("out")},
       "is the same file as another output"},
      {"AnOutputThatIsAnInput",
       {"denoise", Path("a.wav"), Path("x/in.wav"), "-o", Path("x")},
       "is the same file as an input"},
      {"AnEmptySuffixInPlace", {"envelope", "--suffix", "", Path("c.wav")}, "is the same file"},
  };
  for (const Case& c : cases) {
    // Taken before the run, so that any file added to or removed from the folder shows up, whether
    // an output or a temporary.
    const std::vector<std::string> before = FolderEntries(folder);
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(2, run.exit_status) << c.name << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.name << "\n" << run.err;
    EXPECT_TRUE(FolderEntries(Path("out")).empty()) << c.name;
    EXPECT_EQ(before, FolderEntries(folder)) << c.name;
    // x/in.wav began as a copy of a.wav, so equal bytes mean that neither was written to by the
    // refused run.
    EXPECT_EQ(ReadBytes(Path("a.wav")), ReadBytes(Path("x/in.wav"))) << c.name;
  }
}

TEST_F(BatchTest, FileCountsThatAreNoCommandAreUsageErrors) {
  // In order: one file with no place for its output, three names without an output folder, the
  // standard input within a folder run, one preroll for two inputs, and a folder whose parent does
  // not exist either. A missing last folder alone would be made.
  const std::vector<std::vector<std::string>> cases = {
      {"denoise", Path("a.wav")},
      {"denoise", Path("a.wav"), Path("c.wav"), Path("out/x.wav")},
      {"denoise", "-", Path("a.wav"), "-o", Path("out")},
      {"envelope", Path("a.wav"), Path("c.wav"), "-o", Path("out"), "--preroll", Path("p.wav")},
      {"denoise", Path("a.wav"), "-o", Path("nowhere/deeper")},
  };
  for (const auto& arguments : cases) {
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(2, run.exit_status) << CommandText(arguments) << "\n" << run.err;
    // Each misuse gets a single line, not one for each input.
    EXPECT_EQ(1u, Lines(run.err).size()) << CommandText(arguments) << "\n" << run.err;
    EXPECT_TRUE(FolderEntries(Path("out")).empty()) << CommandText(arguments);
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
