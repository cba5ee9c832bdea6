// Which files a command line reads and writes, in-process: the names of a
// batch's outputs, and the forms of IN OUT, -o and --suffix that are
// refused before anything runs.
#include "cli/file_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "audio_files.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

TEST(FilePlanTest, ABatchOutputTakesTheFolderTheSuffixAndTheExtension) {
  const struct {
    const char* input;
    BatchNaming naming;
    const char* output;
  } cases[] = {
      {"a/b.wav", {"", "-x", ""}, "a/b-x.wav"},
      {"b.wav", {"", "-x", ""}, "b-x.wav"},  // no "./" added
      {"b.wav", {"out", "", ""}, "out/b.wav"},
      {"a/b.wav", {"out", "-x", ""}, "out/b-x.wav"},
      {"/b.flac", {"", "-p", ".png"}, "/b-p.png"},
      {"a/b.flac", {"o", "", ".png"}, "o/b.png"},
      {"x.tar.gz", {"", "-s", ""}, "x.tar-s.gz"},
      {"a.b/c", {"", "-x", ""}, "a.b/c-x"},
      {"d/.hidden", {"", "-x", ""}, "d/.hidden-x"},  // a leading dot starts no extension
      {"d/.hidden", {"", "", ".png"}, "d/.hidden.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.output, BatchOutput(c.input, c.naming)) << c.input;
}

class FilePlanFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = levelhawk_tool_tests::ScratchFolder();
    mkdir((folder + "/out").c_str(), 0755);
    std::ofstream(folder + "/file.txt") << "a file\n";
  }
  std::string folder;
};

TEST_F(FilePlanFolderTest, InOutOrABatch) {
  const FilePlan single = PlanFiles(FileTexts{{"a.wav", "b.wav"}, "", "", false}, "");
  EXPECT_FALSE(single.batch);
  EXPECT_EQ((std::vector<std::string>{"a.wav"}), single.inputs);
  EXPECT_EQ((std::vector<std::string>{"b.wav"}), single.outputs);

  const FilePlan into = PlanFiles(FileTexts{{"x/a.wav", "b.flac"}, folder + "/out", "", false}, "");
  EXPECT_TRUE(into.batch);
  EXPECT_EQ((std::vector<std::string>{folder + "/out/a.wav", folder + "/out/b.flac"}),
            into.outputs);

  // An empty suffix given is a batch beside the inputs.
  const FilePlan beside = PlanFiles(FileTexts{{"a.wav"}, "", "", true}, ".png");
  EXPECT_TRUE(beside.batch);
  EXPECT_EQ((std::vector<std::string>{"a.png"}), beside.outputs);
}

TEST_F(FilePlanFolderTest, FormsThatAreNoCommandAreRefused) {
  const struct {
    FileTexts texts;
    std::string message;
  } cases[] = {
      {{{"a.wav"}, "", "", false},
       "give IN OUT, or IN... with --output-dir DIR or --suffix S (got 1 file name)"},
      {{{"a.wav", "b.wav", "c.wav"}, "", "", false},
       "give IN OUT, or IN... with --output-dir DIR or --suffix S (got 3 file names)"},
      {{{"-", "a.wav"}, "", "-x", true},
       "a batch reads files, not standard input ('-'); give IN OUT for a stream"},
      {{{"a.wav"}, folder + "/file.txt", "", false},
       "-o: '" + folder +
           "/file.txt' is a file; -o names the folder a batch writes into (for one output, give "
           "IN OUT without -o)"},
      {{{"a.wav"}, folder + "/new.wav", "", false},
       "-o: '" + folder +
           "/new.wav' looks like a file name; -o names the folder a batch writes into (for one "
           "output, give IN OUT without -o)"},
      {{{"a.wav"}, folder + "/new.png", "", false},
       "-o: '" + folder +
           "/new.png' looks like a file name; -o names the folder a batch writes into (for one "
           "output, give IN OUT without -o)"},
      {{{"a.wav"}, folder + "/new.d/x", "", false},
       "--output-dir: '" + folder + "/new.d/x' is missing and so is '" + folder +
           "/new.d', its parent; make the parent first"},
  };
  for (const auto& c : cases) {
    try {
      PlanFiles(c.texts, "");
      ADD_FAILURE() << c.message;
    } catch (const ToolError& error) {
      EXPECT_EQ(ExitStatus::kUsage, error.Status());
      EXPECT_EQ(c.message, error.what());
    }
  }
}

}  // namespace
// A missing -o folder whose parent exists is made, once the options are
// known to be right: planning alone makes nothing. Only the names as the tool
// writes them look like a file: raw and names in capitals are folders.
TEST_F(FilePlanFolderTest, AMissingFolderIsMadeOnlyWhenAsked) {
  for (const std::string name : {"new", "new.raw", "new.WAV", "trailing/"}) {
    const FilePlan plan = PlanFiles({{"a.wav"}, folder + "/" + name, "", false}, "");
    EXPECT_EQ(folder + "/" + name, plan.folder_to_make) << name;
    struct stat status;
    EXPECT_NE(0, stat((folder + "/" + name).c_str(), &status)) << name;
    MakeOutputFolder(plan);
    EXPECT_EQ(0, stat((folder + "/" + name).c_str(), &status)) << name;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << name;
    // Made now, it is an existing folder.
    EXPECT_EQ("", PlanFiles({{"a.wav"}, folder + "/" + name, "", false}, "").folder_to_make);
  }
}

}  // namespace levelhawk_tool
