// The parts of a path, as each caller needs them: FolderOf is a folder to
// create a temporary in (never empty), FolderPrefix the text a batch output
// keeps before its name (empty for a bare name, so that messages show the
// path as given), ExtensionOf what names an output's type.
#include "base/paths.h"

#include <gtest/gtest.h>

namespace levelhawk_tool {
namespace {

struct PathCase {
  const char* path;
  const char* folder;
  const char* prefix;
  const char* name;
  const char* extension;
};

const PathCase kPathCases[] = {
    {"a/b/c.wav", "a/b", "a/b/", "c.wav", "wav"},
    {"c.wav", ".", "", "c.wav", "wav"},
    {"/c.wav", "/", "/", "c.wav", "wav"},
    {"./c.FLAC", ".", "./", "c.FLAC", "FLAC"},
    {"a.b/c", "a.b", "a.b/", "c", ""},
    {"c.", ".", "", "c.", ""},
    {"d/.wav", "d", "d/", ".wav", "wav"},
    {"x.tar.gz", ".", "", "x.tar.gz", "gz"},
    {"a/", "a", "a/", "", ""},
    {"", ".", "", "", ""},
};

TEST(PathsTest, EachPartAsItsCallersNeedIt) {
  for (const PathCase& c : kPathCases) {
    EXPECT_EQ(c.folder, FolderOf(c.path)) << c.path;
    EXPECT_EQ(c.prefix, FolderPrefix(c.path)) << c.path;
    EXPECT_EQ(c.name, NameOf(c.path)) << c.path;
    EXPECT_EQ(c.extension, ExtensionOf(c.path)) << c.path;
    EXPECT_EQ(c.path, FolderPrefix(c.path) + NameOf(c.path));
  }
}

}  // namespace
}  // namespace levelhawk_tool
