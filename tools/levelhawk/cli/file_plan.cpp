/*
 * Works out which output belongs to which input. With neither a folder nor a suffix, two names
 * make a plain IN OUT pair; otherwise each name is an input and BatchOutput builds its output.
 * PlanFiles only looks at the file system and notes a missing folder in the plan, so
 * MakeOutputFolder has to run before the outputs are written.
 */
#include "cli/file_plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "audio/output_formats.h"
#include "base/console.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/tool_error.h"
#include "plot/plot_render.h"

namespace levelhawk_tool {

namespace {

// An extension that names a file the tool writes, as written (in lower
// case): the containers but raw, and the pictures' types. A folder for -o
// named so is a mistake for an output's name.
bool NamesAnOutputType(const std::string& extension) {
  // A capital letter in the extension is enough for the name to pass as a folder.
  if (extension.empty() || extension != Lowercase(extension)) return false;
  if (NamesPictureType(extension)) return true;
  return extension != "raw" && ContainerForName(extension) != 0;
}

}  // namespace

std::string BatchOutput(const std::string& input, const BatchNaming& naming) {
  const std::string name = NameOf(input);
  const size_t dot = name.find_last_of('.');
  // Splits at the last dot: "a.b.wav" has the stem "a.b" and the extension ".wav", while ".hidden"
  // is all stem.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension =
      !naming.extension.empty() ? naming.extension
                                : (dot == std::string::npos || dot == 0 ? "" : name.substr(dot));
  // With the folder "out" and the suffix "-x", "a/b.wav" becomes "out/b-x.wav". The input's own
  // folder is dropped, so "a/b.wav" and "c/b.wav" get the same output; the check at the start of
  // RunBatch refuses such a pair.
  const std::string folder = naming.folder.empty() ? FolderPrefix(input) : naming.folder + "/";
  return folder + stem + naming.suffix + extension;
}

FilePlan PlanFiles(const FileTexts& texts, const std::string& extension) {
  FilePlan plan;
  // Kept apart from the suffix text: an empty suffix that was given still selects the batch form,
  // where two names are two inputs.
  const bool suffix_given = texts.suffix_given;
  if (texts.output_dir.empty() && !suffix_given) {
    if (texts.files.size() != 2) {
      throw ToolError(ExitStatus::kUsage,
                      "give IN OUT, or IN... with --output-dir DIR or --suffix S (got " +
                          std::to_string(texts.files.size()) +
                          (texts.files.size() == 1 ? " file name)" : " file names)"));
    }
    plan.inputs = {texts.files[0]};
    plan.outputs = {texts.files[1]};
    return plan;
  }
  if (!texts.output_dir.empty()) {
    struct stat status;
    const bool exists = stat(texts.output_dir.c_str(), &status) == 0;
    const std::string& dir = texts.output_dir;
    const bool audio_name = NamesAnOutputType(ExtensionOf(dir));
    // A path that exists is judged by its kind, so a real folder may have a name like an output's;
    // only a missing one is judged by its extension.
    if ((exists && !S_ISDIR(status.st_mode)) || (!exists && audio_name)) {
      throw ToolError(ExitStatus::kUsage,
                      "-o: '" + dir + "' " + (exists ? "is a file" : "looks like a file name") +
                          "; -o names the folder a batch writes into (for one output, give IN "
                          "OUT without -o)");
    }
    if (!exists) {
      // Made once every option is known to be right (MakeOutputFolder); its
      // parent must exist, so that a typo in a path makes no tree of folders.
      std::string bare = dir;
      while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
      // Without its trailing slashes "out/new/" is "out/new", so the parent looked up is that of
      // the new folder itself. A lone "/" is left as it is.
      const std::string parent = FolderOf(bare);
      if (stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw ToolError(ExitStatus::kUsage, "--output-dir: '" + dir + "' is missing and so is '" +
                                                parent + "', its parent; make the parent first");
      }
      plan.folder_to_make = dir;
    }
  }
  BatchNaming naming{texts.output_dir, texts.suffix, extension};
  plan.batch = true;
  for (const std::string& input : texts.files) {
    if (input == "-") {
      throw ToolError(ExitStatus::kUsage,
                      "a batch reads files, not standard input ('-'); give IN OUT for a stream");
    }
    plan.inputs.push_back(input);
    // Pushed together with its input, so both lists keep the same order and length.
    plan.outputs.push_back(BatchOutput(input, naming));
  }
  return plan;
}

void MakeOutputFolder(const FilePlan& plan) {
  if (plan.folder_to_make.empty()) return;
  // EEXIST is accepted because the folder may have appeared since PlanFiles looked. The process's
  // umask narrows the 0777.
  if (mkdir(plan.folder_to_make.c_str(), 0777) != 0 && errno != EEXIST) {
    throw ToolError(ExitStatus::kOutputFailed, "--output-dir: cannot make '" + plan.folder_to_make +
                                                   "': " + std::strerror(errno));
  }
  PrintToStderr("made the folder '" + plan.folder_to_make + "' for the outputs\n");
}

}  // namespace levelhawk_tool
