// Which files a processing command reads and writes: IN OUT, or a batch of
// inputs whose outputs go into a folder (-o), take a suffix, or both.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_tool {

// The file names of a command line, and how a batch names its outputs.
struct FileTexts {
  std::vector<std::string> files;  // IN OUT, or IN... with -o or --suffix
  std::string output_dir;          // -o; empty: not given
  std::string suffix;
  bool suffix_given = false;  // even if empty
};

// What every output of a batch gets: a folder, a suffix, or both.
struct BatchNaming {
  std::string folder;  // empty: beside its input
  std::string suffix;
  std::string extension;  // empty: the input's own
};

// The output of `input` in a batch: the folder (or the input's own), then
// the input's name with the suffix before its extension ("a/b.wav" with
// "-x" gives "a/b-x.wav"; a name's leading dot starts no extension).
std::string BatchOutput(const std::string& input, const BatchNaming& naming);

// The inputs and, one for one, their outputs: IN OUT, or a batch.
struct FilePlan {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  bool batch = false;
  std::string folder_to_make;  // -o DIR when DIR is missing (its parent exists)
};

// The inputs and outputs of `texts`; a batch's outputs take `extension`
// when it is not empty, else their input's. Throws ToolError(kUsage) for a
// count of files that fits neither form, for '-' in a batch, and for an -o
// that names a file (or what looks like one) or a missing folder whose
// parent is missing too.
FilePlan PlanFiles(const FileTexts& texts, const std::string& extension);

// Makes the plan's missing -o folder, if any, and says so on stderr; call
// once the options are known to be right. Throws ToolError(kOutputFailed).
void MakeOutputFolder(const FilePlan& plan);

}  // namespace levelhawk_tool
