/*
 * Finds an LV2 bundle by scanning folders on disk: each entry of a search folder is tried as a
 * bundle, and its manifest text is searched for the wanted URI. The search stops at the first
 * match, so folder order decides between duplicates. When nothing matches, the message builder
 * walks the same folder list for its text, then tries the folder derived from the running
 * executable to offer a more specific remedy.
 */
#include "live/installed_bundle.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/paths.h"

namespace levelhawk_tool {
namespace {

// A plain text search, not a Turtle parse: the URI must stand in full between angle brackets. The
// closing bracket keeps a URI from matching a longer one that begins with it. An entry without a
// readable manifest simply does not match.
bool ManifestNames(const std::string& bundle, const std::string& uri) {
  std::ifstream manifest(bundle + "/manifest.ttl");
  if (!manifest) return false;
  std::ostringstream text;
  text << manifest.rdbuf();
  return text.str().find("<" + uri + ">") != std::string::npos;
}

std::string FindIn(const std::string& folder, const std::string& uri) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return "";
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string bundle = folder + "/" + name;
    if (ManifestNames(bundle, uri)) return bundle;
  }
  return "";
}

// PREFIX/lib/lv2 for a tool installed as PREFIX/bin/levelhawk.
std::string BesideTool() {
  // readlink does not terminate what it writes, so one byte is held back for the zero added below.
  // Taking the folder twice turns /opt/x/bin/levelhawk into /opt/x.
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  self[length] = '\0';
  return FolderOf(FolderOf(self)) + "/lib/lv2";
}

}  // namespace

std::vector<std::string> Lv2SearchFolders() {
  std::vector<std::string> folders;
  // A non-empty LV2_PATH replaces the default folders rather than adding to them.
  if (const char* path = std::getenv("LV2_PATH"); path != nullptr && path[0] != '\0') {
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, ':')) {
      if (!part.empty()) folders.push_back(part);
    }
    return folders;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folders.push_back(std::string(home) + "/.lv2");
  }
  folders.push_back("/usr/local/lib/lv2");
  folders.push_back("/usr/lib/lv2");
  return folders;
}

std::string FindInstalledBundle(const std::string& uri) {
  for (const std::string& folder : Lv2SearchFolders()) {
    const std::string bundle = FindIn(folder, uri);
    if (!bundle.empty()) return bundle;
  }
  return "";
}

std::string MissingBundleMessage(const std::string& uri) {
  std::string folders;
  for (const std::string& folder : Lv2SearchFolders()) {
    folders += (folders.empty() ? "" : ", ") + folder;
  }
  std::string message =
      "the LV2 Denoiser (" + uri + ") is not installed where PipeWire looks (" + folders + ")";
  const std::string beside = FindIn(BesideTool(), uri);
  if (!beside.empty()) {
    return message + "; it is in " + beside + ": link it into ~/.lv2 (mkdir -p ~/.lv2 && ln -s " +
           beside + " ~/.lv2/), or add " + FolderOf(beside) + " to LV2_PATH for PipeWire too";
  }
  return message + "; install it with ./run install /usr/local, or add its folder to LV2_PATH";
}

}  // namespace levelhawk_tool
